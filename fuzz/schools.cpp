// School names from the server's school list: read into records, transliterated to pinyin,
// sorted and grouped by initial as the chooser does, given their search keys and searched.
// The input is the list's JSON; a name that is not JSON text comes in as lines instead.
// Checked: every school lands in exactly one group, the byte sort keys order names as the
// file browser's comparison does, and the plain transliteration is the marked one stripped.

#include "fuzz/FuzzSupport.h"
#include "login/ChooseSchoolViewController.h"
#include "login/SchoolModel.h"
#include "platform/kits/sort/ChineseSort.h"
#include "platform/text/Transliteration.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    const std::string input = fuzz::text(data, size);
    std::vector<nlohmann::json> list;
    std::string search;
    if (auto value = fuzz::parse(input, 64); value && value->is_object() && value->contains("list") && (*value)["list"].is_array()) {
        for (const auto& entry : (*value)["list"]) list.push_back(entry);
        if (auto it = value->find("search"); it != value->end() && it->is_string()) search = it->get<std::string>();
    } else {
        // Lines: the first is the search text, each other a school's name.
        std::size_t at = 0;
        bool first = true;
        while (at <= input.size()) {
            const std::size_t end = std::min(input.find('\n', at), input.size());
            const std::string line = input.substr(at, end - at);
            if (first) {
                search = line;
            } else {
                list.push_back({{"full_name", line}, {"site_code", "s"}});
            }
            first = false;
            at = end + 1;
        }
    }

    std::vector<DataModelRef> rows;
    std::vector<std::optional<std::string>> names;
    for (const auto& entry : list) {
        auto school = SchoolModel::initWithDictionary(entry);
        auto row = std::make_shared<DataModel>();
        row->aName = school->full_name();
        row->aSiteCode = school->site_code();
        rows.push_back(row);
        names.push_back(SchoolModel::textOf(row->aName));
    }

    sortkit::SortSettings settings;
    settings.pinyinMode = true;
    settings.polyphones = {{"重庆", "CQ"}, {"厦门", "XM"}, {"长", "C"}, {"沈", "S"}};
    const auto grouping = sortkit::ChineseSort::group(names, settings);
    if (grouping.sorted.size() != rows.size() || grouping.titles.size() != grouping.groups.size()) __builtin_trap();
    std::vector<int> seen(rows.size(), 0);
    std::size_t inGroups = 0;
    ChooseSchoolViewController::Groups groups;
    for (const auto& group : grouping.groups) {
        if (group.empty()) __builtin_trap();
        std::vector<DataModelRef> members;
        for (auto i : group) {
            if (i >= rows.size() || seen[i]++) __builtin_trap();
            members.push_back(rows[i]);
        }
        inGroups += group.size();
        groups.push_back(std::move(members));
    }
    if (inGroups != rows.size()) __builtin_trap();
    // The byte keys order texts as the file browser's comparison does.
    for (std::size_t k = 1; k < names.size(); ++k) {
        const std::string a = names[k - 1].value_or(""), b = names[k].value_or("");
        if (sign(text::localizedStandardCompare(a, b)) !=
            sign(text::localizedStandardSortKey(a).compare(text::localizedStandardSortKey(b))))
            __builtin_trap();
    }
    for (const auto& name : names) {
        const std::string n = name.value_or("");
        if (text::mandarinToPlainLatin(n) != text::stripDiacritics(text::mandarinToLatin(n))) __builtin_trap();
        (void)text::firstPlainLatinUnit(n);
        (void)ChooseSchoolViewController::transformToPinyin(name, true);
        (void)ChooseSchoolViewController::transformToPinyin(name, false);
    }
    const auto keys = ChooseSchoolViewController::searchKeys(groups);
    const auto [found, titles] = ChooseSchoolViewController::filterGroups(groups, keys, grouping.titles, search);
    if (found.size() != titles.size() || found.size() > groups.size()) __builtin_trap();
    return 0;
}

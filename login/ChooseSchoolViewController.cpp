/*
 * Presents a school picker filled from the server's school list, with a search bar that filters it
 * by initial letter or by name. handleSchoolList stores the CDN bases in LoginModel, turns each
 * list entry into a row and hands the rows to ChineseSort, which returns the sections and their
 * index titles; a SearchIndex of per-row keys is then built in the background. Each keystroke
 * starts a background filter pass over a snapshot of the sections, and only the pass whose
 * generation still matches passGeneration_ may replace the results that are shown. The table's
 * data source methods read either the full sections or the search results through shownGroups and
 * shownTitles, and choosing a row calls selectedCellBlock_ and closes the picker.
 */
#include "login/ChooseSchoolViewController.h"

#include "common/ui/OMToast.h"
#include "common/ui/UIColorExtension.h"
#include "common/ui/UIViewControllerRCExtend.h"
#include "login/SchoolModel.h"
#include "network/RequestInterface.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/sort/ChineseSort.h"
#include "platform/text/Transliteration.h"
#include "platform/text/Unicode.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "session/LoginModel.h"

namespace {
const ui::ClassName kClassName("ChooseSchoolViewController");
}

namespace {

using Groups = std::vector<std::vector<DataModelRef>>;

// Every name shown, sorted or searched goes through this, so a name that is not text becomes
// nullopt and is shown as an empty string.
std::optional<std::string> nameOf(const DataModel& row) { return SchoolModel::textOf(row.aName); }

// The local flag as the login screen reads it: "0" for a hosted school, whatever form
// the list gave that in.
std::optional<std::string> localFlagText(const std::optional<nlohmann::json>& v) {
    // When SchoolModel::isLocalFlag rejects the value the answer is always "0"; otherwise it is
    // the value's own text, or "1" when textOf yields nothing.
    if (!SchoolModel::isLocalFlag(v)) return std::string("0");
    return SchoolModel::textOf(v).value_or("1");
}

// Design points are scaled to the key window's width against a 375-point design, for example
// scaled(200) is 220.8 on a 414-point window.
double scaled(double d) { return d * ui::Application::shared().keyWindowWidth() / 375; }

}  // namespace

ChooseSchoolViewController::ChooseSchoolViewController() = default;

ChooseSchoolViewController::~ChooseSchoolViewController() = default;

void ChooseSchoolViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setStatusBarColor(*this, colorWithHexString("#3dd187"));

    auto titleLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, scaled(200), 44));
    titleLabel->setText("选择学校");
    titleLabel->setFont(ui::Font::systemFont(20));
    titleLabel->setTextColor(ui::Color::white());
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    navigationItem().setTitleView(titleLabel);

    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    setLeftItemWithImage(*this, "icon_back_btn_normal", [weakSelf] {
        // The back button holds the controller weakly and calls back(), which also drops any
        // search pass still running.
        if (auto self = std::static_pointer_cast<ChooseSchoolViewController>(weakSelf.lock())) self->back();
    });

    // The overlay is laid when the chooser appears: laid now, it would lie under the
    // chooser, which the presentation puts into the window after this.
    listPending_ = true;
    auto self = std::static_pointer_cast<ChooseSchoolViewController>(shared_from_this());
    // The request's handler holds a strong reference, so the controller lives until the school
    // list has been handled.
    RequestInterface::requestSchoolInfo(
        [self](std::int32_t status, const nlohmann::json& data, const std::shared_ptr<ResponseErrorInfo>&) {
            self->handleSchoolList(status, data);
        });

    const auto& screen = ui::mainScreenProfile();
    // The table spans the screen's width, and its height is the screen's height less 64 scaled
    // points.
    tableView_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, screen.width, screen.height - scaled(64)),
                                                 ui::TableViewStyle::Plain);
    // The data source, delegate and search-bar delegate are aliasing pointers that share the
    // controller's ownership and point at the matching base class.
    tableView_->setDataSource(std::shared_ptr<ui::TableViewDataSource>(self, static_cast<ui::TableViewDataSource*>(this)));
    tableView_->setDelegate(std::shared_ptr<ui::TableViewDelegate>(self, static_cast<ui::TableViewDelegate*>(this)));
    tableView_->setShowsSeparators(false);

    searchBar_ = std::make_shared<ui::SearchBar>();
    searchBar_->setFrame(ui::Rect(0, 0, tableView_->frame().width(), 0));
    searchBar_->sizeToFit();
    searchBar_->setPlaceholder("请输入学校首字母或名称");
    searchBar_->setDelegate(std::shared_ptr<ui::SearchBarDelegate>(self, static_cast<ui::SearchBarDelegate*>(this)));
    searchBar_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    tableView_->setTableHeaderView(searchBar_);

    view()->addSubview(tableView_);
    tableView_->reloadData();
}

void ChooseSchoolViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The loading toast is laid at most once, and not at all if the list has already arrived
    // before the picker appears.
    if (!listPending_ || overlayLaid_) return;
    overlayLaid_ = true;
    OMToast::loading(std::string("请稍后"));
}

void ChooseSchoolViewController::handleSchoolList(int status, const std::optional<nlohmann::json>& data) {
    // The pending flag is cleared and the toast dismissed even when the answer is unusable; in
    // that case the table stays as it was.
    listPending_ = false;
    OMToast::dismiss();
    if (status != 200 || !data || !data->is_object()) return;
    // A missing or non-string base yields nullopt, so each CDN setter below also clears a value
    // left by an earlier answer.
    auto base = [&](const char* key) -> std::optional<std::string> {
        auto it = data->find(key);
        if (it == data->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto& login = LoginModel::sharedInstance();
    login.setTerminalCDN(base("terminal_cdn"));
    login.setJqCDN(base("jq_cdn"));
    login.setBaseCDN(base("base_cdn"));
    login.setRegisterCDN(base("register_cdn"));
    login.setZzjqCDN(base("zzjq_cdn"));
    login.setVwCDN(base("vw_cdn"));

    totalDataArr_.clear();
    auto list = data->find("list");
    // An absent or non-array "list" leaves totalDataArr_ empty, and the table then shows no
    // sections.
    if (list != data->end() && list->is_array()) totalDataArr_.assign(list->begin(), list->end());

    std::vector<DataModelRef> rows;
    rows.reserve(totalDataArr_.size());
    for (const auto& entry : totalDataArr_) {
        auto school = SchoolModel::initWithDictionary(entry);
        auto row = std::make_shared<DataModel>();
        row->aName = school->full_name();
        row->aSiteCode = school->site_code();
        row->isLocal = school->is_local();
        row->url = school->url();
        row->url_vw = school->url_vw();
        row->site_id = school->site_id();
        rows.push_back(std::move(row));
    }

    sortkit::SortSettings settings;
    settings.pinyinMode = true;
    settings.specialTitle = "#";
    settings.specialFirst = true;
    settings.polyphones = {{"重庆", "CQ"}, {"厦门", "XM"}, {"长", "C"}, {"沈", "S"}};
    // The settings are given to the sorter before sortAndGroup, so the city names and characters
    // with several readings sort under the letters listed here, and names that start with no
    // letter go in a "#" section placed first.
    sortkit::ChineseSort::setSettings(settings);

    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    sortkit::ChineseSort::sortAndGroup<DataModelRef>(
        std::move(rows), [](const DataModelRef& r) { return nameOf(*r); },
        [weakSelf](bool ok, std::vector<DataModelRef>, std::vector<std::string> titles, Groups groups) {
            auto self = std::static_pointer_cast<ChooseSchoolViewController>(weakSelf.lock());
            // When sorting fails, the earlier sections, titles and index are kept.
            if (!self || !ok) return;
            self->firstLetterArray_ = std::move(titles);
            self->sortedModelArr_ = std::make_shared<const Groups>(std::move(groups));
            // A fresh index goes with each new set of sections; passes already running keep the
            // index and sections they were started with.
            self->searchIndex_ = std::make_shared<SearchIndex>();
            // The keys are made now, off the main thread, so the first keystroke finds them.
            foundation::globalAsync([groups = self->sortedModelArr_, index = self->searchIndex_] {
                // The same once-flag guards the build in startFilterPass, so the keys are built
                // exactly once, and whichever side comes second waits for them.
                std::call_once(index->made, [&] { index->keys = searchKeys(*groups); });
            });
            self->tableView_->reloadData();
        });
}

std::string ChooseSchoolViewController::transformToPinyin(const std::optional<std::string>& nameIn, bool isQuanPin) {
    // With isQuanPin, pinyin "ab cd" for a name N gives "#abcd,ab#cd,#a,#N": one entry per
    // syllable with "#" before it, then the first letter, then the name. Without it the key is
    // just "#a,#N".
    const std::string name = nameIn.value_or("");
    // The short key needs only the converted first letter, so only the whole-pinyin form
    // converts the whole name.
    const std::string pinyin = isQuanPin ? text::mandarinToPlainLatin(name) : std::string();
    const std::string firstUnit = isQuanPin ? text::utf16Substring(pinyin, 0, 1) : text::firstPlainLatinUnit(name);
    std::string first;
    if (!firstUnit.empty()) {
        // Names starting with these two characters are forced to "c" and "x", the same readings
        // the polyphone table gives the sorter.
        if (name.rfind("长", 0) == 0) first = "c";
        else if (name.rfind("厦", 0) == 0) first = "x";
        else first = firstUnit;
    }
    std::string key;
    if (isQuanPin) {
        std::vector<std::string> syllables;
        std::size_t start = 0;
        // The loop runs while start equals the length, so empty pinyin still gives one empty
        // syllable, and the key part becomes "#,".
        while (start <= pinyin.size()) {
            auto end = pinyin.find(' ', start);
            if (end == std::string::npos) end = pinyin.size();
            syllables.push_back(pinyin.substr(start, end - start));
            start = end + 1;
        }
        for (std::size_t i = 0; i < syllables.size(); ++i) {
            for (std::size_t j = 0; j < syllables.size(); ++j) {
                if (j == i) key += "#";
                key += syllables[j];
            }
            key += ",";
        }
    }
    return key + "#" + first + ",#" + name;
}

void ChooseSchoolViewController::searchBarTextDidChange(ui::SearchBar&, const std::string& searchText) {
    // Each change bumps the generation, so a pass started for earlier text is thrown away when it
    // finishes.
    ++passGeneration_;
    // Clearing the text returns to the full list at once, without a background pass.
    if (searchText.empty()) {
        searchActive_ = false;
        showingResults_ = false;
        tableView_->reloadData();
        return;
    }
    searchActive_ = true;
    startFilterPass(searchText);
}

void ChooseSchoolViewController::startFilterPass(const std::string& searchText) {
    // The pass reads a snapshot of the groups; the main thread may replace them meanwhile.
    auto groups = sortedModelArr_;
    auto index = searchIndex_;
    // The titles are copied, because firstLetterArray_ is replaced on the main thread when a new
    // list is sorted.
    auto titles = std::make_shared<const std::vector<std::string>>(firstLetterArray_);
    const auto generation = passGeneration_;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    foundation::globalAsync([weakSelf, groups, index, titles, searchText, generation] {
        std::call_once(index->made, [&] { index->keys = searchKeys(*groups); });
        auto [results, resultTitles] = filterGroups(*groups, index->keys, *titles, searchText);
        foundation::post([weakSelf, generation, results = std::move(results),
                          resultTitles = std::move(resultTitles)]() mutable {
            auto self = std::static_pointer_cast<ChooseSchoolViewController>(weakSelf.lock());
            // A pass for an older text that finishes late changes nothing.
            if (!self || generation != self->passGeneration_) return;
            self->resultData_ = std::move(results);
            self->resultIndexData_ = std::move(resultTitles);
            self->showingResults_ = true;
            self->tableView_->reloadData();
        });
    });
}

ChooseSchoolViewController::SearchKeys ChooseSchoolViewController::searchKeys(const Groups& groups) {
    SearchKeys keys;
    keys.reserve(groups.size());
    for (const auto& group : groups) {
        auto& out = keys.emplace_back();
        out.reserve(group.size());
        for (const auto& row : group)
            out.push_back(text::caseFoldedCharacters(text::toUtf16(transformToPinyin(nameOf(*row), false))));
    }
    return keys;
}

std::pair<ChooseSchoolViewController::Groups, std::vector<std::string>> ChooseSchoolViewController::filterGroups(
    const Groups& groups, const std::vector<std::string>& titles, const std::string& searchText) {
    // With no keys supplied, they are built here from the groups.
    return filterGroups(groups, searchKeys(groups), titles, searchText);
}

std::pair<ChooseSchoolViewController::Groups, std::vector<std::string>> ChooseSchoolViewController::filterGroups(
    const Groups& groups, const SearchKeys& keys, const std::vector<std::string>& titles,
    const std::string& searchText) {
    // Keys that do not line up with the groups are rebuilt from the groups before filtering.
    if (keys.size() != groups.size()) return filterGroups(groups, titles, searchText);
    const auto needle = text::caseFoldedCharacters(text::toUtf16(searchText));
    Groups results;
    std::vector<std::string> resultTitles;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // An empty result group is reused for the next group, so results only hold groups with
        // matches. For example, groups A[x,y], B[z] and C[w] with y and w matching give [[y],[w]]
        // with titles ["A","C"].
        if (results.empty() || !results.back().empty()) results.emplace_back();
        bool matched = false;
        for (std::size_t r = 0; r < groups[g].size(); ++r) {
            // An empty text matches nothing, as the platform's search answers.
            if (needle.empty() || r >= keys[g].size() || keys[g][r].find(needle) == std::u32string::npos) continue;
            results.back().push_back(groups[g][r]);
            // A group's title is added at its first match only, so there is one title per result
            // group.
            if (!matched && g < titles.size()) resultTitles.push_back(titles[g]);
            matched = true;
        }
    }
    // Drops the trailing empty group that the last group without a match leaves behind.
    if (!results.empty() && results.back().empty()) results.pop_back();
    return {std::move(results), std::move(resultTitles)};
}

const Groups& ChooseSchoolViewController::shownGroups() const {
    // While search results are shown, the sections and the index titles both come from the
    // results, so the two stay matched.
    return showingResults_ ? resultData_ : *sortedModelArr_;
}

const std::vector<std::string>& ChooseSchoolViewController::shownTitles() const {
    return showingResults_ ? resultIndexData_ : firstLetterArray_;
}

DataModelRef ChooseSchoolViewController::rowAt(ui::IndexPath p) const {
    const auto& groups = shownGroups();
    // A section or row outside the sections shown gives nullptr rather than an out-of-range
    // access.
    if (p.section < 0 || std::size_t(p.section) >= groups.size()) return nullptr;
    const auto& rows = groups[std::size_t(p.section)];
    if (p.row < 0 || std::size_t(p.row) >= rows.size()) return nullptr;
    return rows[std::size_t(p.row)];
}

long ChooseSchoolViewController::numberOfSectionsInTableView(ui::TableView&) { return long(shownGroups().size()); }

long ChooseSchoolViewController::numberOfRowsInSection(ui::TableView&, long section) {
    const auto& groups = shownGroups();
    return section >= 0 && std::size_t(section) < groups.size() ? long(groups[std::size_t(section)].size()) : 0;
}

std::optional<std::string> ChooseSchoolViewController::titleForHeaderInSection(ui::TableView&, long section) {
    const auto& titles = shownTitles();
    if (section < 0 || std::size_t(section) >= titles.size()) return std::nullopt;
    return titles[std::size_t(section)];
}

std::shared_ptr<ui::TableViewCell> ChooseSchoolViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                    ui::IndexPath p) {
    // Cells are reused under the identifier "CELL"; a path with no row gets an empty title.
    auto cell = table.dequeueReusableCell("CELL");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "CELL");
    auto row = rowAt(p);
    cell->textLabel()->setText(row ? nameOf(*row).value_or("") : "");
    return cell;
}

std::vector<std::string> ChooseSchoolViewController::sectionIndexTitlesForTableView(ui::TableView&) {
    return shownTitles();
}

long ChooseSchoolViewController::sectionForSectionIndexTitle(ui::TableView&, const std::string&, long index) {
    // The n-th index title is the n-th section's title.
    return index;
}

std::shared_ptr<ui::View> ChooseSchoolViewController::viewForHeaderInSection(ui::TableView&, long section) {
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, view()->frame().width(), 20));
    const auto& titles = shownTitles();
    // A section without a title still gets its grey header label, with no text.
    if (section >= 0 && std::size_t(section) < titles.size()) label->setText(titles[std::size_t(section)]);
    label->setBackgroundColor(ui::Color::rgb255(243, 243, 243, 1));
    return label;
}

void ChooseSchoolViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath p) {
    auto row = rowAt(p);
    if (!row || !selectedCellBlock_) return;
    // A local copy is called, so the call does not depend on selectedCellBlock_ staying unchanged
    // while it runs. The picker closes only after the callback returns.
    auto block = selectedCellBlock_;
    block(SchoolModel::textOf(row->aName), SchoolModel::textOf(row->aSiteCode), localFlagText(row->isLocal),
          SchoolModel::textOf(row->url), SchoolModel::textOf(row->url_vw), SchoolModel::textOf(row->site_id));
    dismissViewController(false);
}

void ChooseSchoolViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    // Ends editing on the key window when a scroll starts, which takes the keyboard away.
    if (auto w = ui::Application::shared().keyWindow()) ui::endEditing(*w);
}

void ChooseSchoolViewController::back() {
    if (searchBar_) ui::endEditing(*searchBar_);
    // Bumping the generation makes a filter pass still running change nothing once it ends.
    ++passGeneration_;
    dismissViewController(false);
}

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "bench/support/Rounds.h"
#include "login/ChooseSchoolViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/sort/ChineseSort.h"
#include "tools/platform-server/SchoolList.h"

// The chooser's work on a long school list: sort-and-group, the search keys made once per
// list, and one keystroke's search pass over them. The anchor, run first, is bare ICU
// converting every name with the same transforms (Han-Latin, marks stripped), the work a
// pass did when it converted every name on every keystroke. Since the anchor's time is
// ICU's own, the absolute figures are printed against their goals too: grouping 10,000
// names within 100 ms, one keystroke's pass on 10,000 names within 2 ms, both linear.
//
// Each side runs in a process of its own (this program again, `--time SIDE NAMES`), timed
// once after its set-up and one untimed run: in one process, ICU's tables and the chooser's
// would share the caches and slow each other as neither does alone.
//
// `bench_chooser --only icu|group|search|keys NAMES REPEAT` runs one side alone, REPEAT
// times after its set-up, so the sides can be timed from outside as whole processes.

namespace {

// n names: the platform server's real list repeated with a number, so every row
// needs its own conversion.
std::vector<std::optional<std::string>> names(std::size_t n) {
    static const auto base = platformserver::schoolList();
    std::vector<std::optional<std::string>> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(base[i % base.size()].fullName + std::to_string(i / base.size()));
    return out;
}

sortkit::SortSettings chooserSettings() {
    sortkit::SortSettings s;
    s.pinyinMode = true;
    s.polyphones = {{"重庆", "CQ"}, {"厦门", "XM"}, {"长", "C"}, {"沈", "S"}};
    return s;
}

// Anchor: bare ICU, Mandarin to Latin and marks stripped, once per name; seconds.
double bareIcu(const std::vector<std::optional<std::string>>& texts) {
    static std::unique_ptr<icu::Transliterator> t = [] {
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            "Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, err));
        if (U_FAILURE(err)) std::abort();
        return made;
    }();
    std::int64_t sum = 0;
    double seconds = benchsupport::timed([&] {
        for (const auto& n : texts) {
            auto u = icu::UnicodeString::fromUTF8(*n);
            t->transliterate(u);
            sum += u.length();
        }
    });
    return sum > 0 ? seconds : 0;
}

constexpr int kWarmPasses = 200;

ChooseSchoolViewController::Groups groupsOf(const std::vector<std::optional<std::string>>& texts,
                                            const sortkit::Grouping& g) {
    ChooseSchoolViewController::Groups groups;
    for (const auto& grp : g.groups) {
        groups.emplace_back();
        for (auto i : grp) groups.back().push_back(std::make_shared<DataModel>(DataModel{texts[i], {}, {}, {}, {}, {}}));
    }
    return groups;
}

// One side alone, for a timer outside the process.
int runOne(const std::string& side, std::size_t n, int repeat) {
    const auto texts = names(n);
    const auto settings = chooserSettings();
    if (side == "icu") {
        bareIcu(texts);
        for (int i = 0; i < repeat; ++i) bareIcu(texts);
        return 0;
    }
    if (side == "group") {
        for (int i = 0; i < repeat; ++i) sortkit::ChineseSort::group(texts, settings);
        return 0;
    }
    const auto grouping = sortkit::ChineseSort::group(texts, settings);
    const auto groups = groupsOf(texts, grouping);
    const auto keys = ChooseSchoolViewController::searchKeys(groups);
    if (side == "search") {
        for (int i = 0; i < repeat; ++i) ChooseSchoolViewController::filterGroups(groups, keys, grouping.titles, "长");
        return 0;
    }
    if (side == "keys") {
        for (int i = 0; i < repeat; ++i) ChooseSchoolViewController::searchKeys(groups);
        return 0;
    }
    return 2;
}

// One side in this process, after its set-up and one untimed run: its seconds; a search
// pass prints the first pass's seconds and then the mean of kWarmPasses more.
int timeOne(const std::string& side, std::size_t n) {
    const auto texts = names(n);
    const auto settings = chooserSettings();
    if (side == "icu") {
        bareIcu(texts);
        std::printf("%.9f\n", bareIcu(texts));
        return 0;
    }
    if (side == "group") {
        sortkit::ChineseSort::group(texts, settings);
        std::printf("%.9f\n", benchsupport::timed([&] { sortkit::ChineseSort::group(texts, settings); }));
        return 0;
    }
    const auto grouping = sortkit::ChineseSort::group(texts, settings);
    const auto groups = groupsOf(texts, grouping);
    const auto keys = ChooseSchoolViewController::searchKeys(groups);
    if (side == "keys") {
        std::printf("%.9f\n", benchsupport::timed([&] { ChooseSchoolViewController::searchKeys(groups); }));
        return 0;
    }
    if (side == "search") {
        auto pass = [&] { ChooseSchoolViewController::filterGroups(groups, keys, grouping.titles, "长"); };
        const double first = benchsupport::timed(pass);
        const double warm = benchsupport::timed([&] {
                                for (int i = 0; i < kWarmPasses; ++i) pass();
                            }) /
                            kWarmPasses;
        std::printf("%.9f %.9f\n", first, warm);
        return 0;
    }
    return 2;
}

// One side in a fresh process of this program: its seconds (0: it failed).
double inChild(const std::string& side, std::size_t n, std::vector<double>* warm = nullptr) {
    int status = -1;
    const std::string out =
        benchsupport::runProgram({benchsupport::ownPath(), "--time", side, std::to_string(n)}, &status);
    double first = 0, more = 0;
    const int got = std::sscanf(out.c_str(), "%lf %lf", &first, &more);
    if (status != 0 || got < 1) return 0;
    if (warm && got == 2) warm->push_back(more);
    return first;
}

}  // namespace

int main(int argc, char** argv) {
    foundation::MainLoop::shared();
    if (argc == 5 && std::string(argv[1]) == "--only")
        return runOne(argv[2], std::size_t(std::atol(argv[3])), std::atoi(argv[4]));
    if (argc == 4 && std::string(argv[1]) == "--time") return timeOne(argv[2], std::size_t(std::atol(argv[3])));
    const int rounds = benchsupport::rounds();
    std::printf("anchor: bare ICU, Han-Latin then marks stripped, once per name (one transliterator, this thread),\n"
                "the work a pass did when it converted every name on every keystroke; %d rounds, anchor then project,\n"
                "each side a process of its own. The anchor's time is ICU's own: the absolute figures are printed\n"
                "against their goals too.\n\n",
                rounds);
    std::map<std::string, std::map<std::size_t, double>> medians;
    for (std::size_t n : {std::size_t(1000), std::size_t(10000)}) {
        auto icu = [n] { return inChild("icu", n); };
        auto group = benchsupport::alternate(rounds, icu, [n] { return inChild("group", n); });
        // A keystroke's first pass after the list's set-up, and the mean of kWarmPasses
        // passes in a row after it (as a timer from outside sees many passes).
        std::vector<double> warm;
        auto search = benchsupport::alternate(rounds, icu, [n, &warm] { return inChild("search", n, &warm); });
        auto keying = benchsupport::alternate(rounds, icu, [n] { return inChild("keys", n); });
        const std::string rows = std::to_string(n) + " names";
        // As speed: the project's times are a small fraction of the anchor's.
        benchsupport::printSpeed(rows + ", group / bare ICU      ", group, "no goal on the ratio", 1e3, "ms");
        benchsupport::printSpeed(rows + ", search pass / bare ICU", search, "no goal on the ratio", 1e3, "ms");
        benchsupport::printSpeed(rows + ", search keys / bare ICU", keying, "no goal on the ratio", 1e3, "ms");
        medians["group"][n] = benchsupport::spread(group.project).median;
        medians["search"][n] = benchsupport::spread(search.project).median;
        medians["search, warm"][n] = benchsupport::spread(warm).median;
        medians["keys"][n] = benchsupport::spread(keying.project).median;
        medians["icu"][n] = benchsupport::spread(group.anchor).median;
    }
    std::printf("group 10,000 names: %.2f ms (goal: at most 100 ms)\n", medians["group"][10000] * 1e3);
    std::printf("one keystroke's pass on 10,000 names: %.3f ms first, %.3f ms warm (goal: at most 2 ms)\n",
                medians["search"][10000] * 1e3, medians["search, warm"][10000] * 1e3);
    std::printf("search keys of a 10,000-name list, once per list: %.2f ms\n", medians["keys"][10000] * 1e3);
    for (const auto& [what, bySize] : medians) {
        std::printf("%s growth 1,000 -> 10,000 names: x%.1f (linear: x10)\n", what.c_str(),
                    bySize.at(10000) / bySize.at(1000));
    }
    return 0;
}

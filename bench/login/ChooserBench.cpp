#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unicode/translit.h>
#include <unicode/unistr.h>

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

// Anchor: bare ICU, Mandarin to Latin and marks stripped, once per name.
void BM_BareIcuTransliteration(benchmark::State& state) {
    auto texts = names(std::size_t(state.range(0)));
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
        "Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, err));
    if (U_FAILURE(err)) {
        state.SkipWithError("no Han-Latin transform");
        return;
    }
    for (auto _ : state) {
        for (const auto& n : texts) {
            auto u = icu::UnicodeString::fromUTF8(*n);
            t->transliterate(u);
            benchmark::DoNotOptimize(u.length());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareIcuTransliteration)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_GroupSchools(benchmark::State& state) {
    auto texts = names(std::size_t(state.range(0)));
    auto settings = chooserSettings();
    for (auto _ : state) {
        auto g = sortkit::ChineseSort::group(texts, settings);
        benchmark::DoNotOptimize(g.groups.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GroupSchools)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SearchPass(benchmark::State& state) {
    auto texts = names(std::size_t(state.range(0)));
    auto g = sortkit::ChineseSort::group(texts, chooserSettings());
    ChooseSchoolViewController::Groups groups;
    for (const auto& grp : g.groups) {
        groups.emplace_back();
        for (auto i : grp) groups.back().push_back(std::make_shared<DataModel>(DataModel{texts[i], {}, {}, {}, {}, {}}));
    }
    const auto keys = ChooseSchoolViewController::searchKeys(groups);
    for (auto _ : state) {
        auto r = ChooseSchoolViewController::filterGroups(groups, keys, g.titles, "长");
        benchmark::DoNotOptimize(r.first.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The keys a list's first pass makes, once per list.
void BM_SearchKeys(benchmark::State& state) {
    auto texts = names(std::size_t(state.range(0)));
    auto g = sortkit::ChineseSort::group(texts, chooserSettings());
    ChooseSchoolViewController::Groups groups;
    for (const auto& grp : g.groups) {
        groups.emplace_back();
        for (auto i : grp) groups.back().push_back(std::make_shared<DataModel>(DataModel{texts[i], {}, {}, {}, {}, {}}));
    }
    for (auto _ : state) {
        auto keys = ChooseSchoolViewController::searchKeys(groups);
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchKeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Prints the usual table, then each pass against the anchor and the growth 1,000 -> 10,000.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Seconds per iteration, whatever unit the table shows.
        for (const auto& r : runs)
            if (r.iterations > 0) times_[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("anchor: bare ICU, Han-Latin then marks stripped, once per name (one transliterator, this thread)\n");
        for (const char* n : {"1000", "10000"}) {
            double anchor = at("BM_BareIcuTransliteration", n);
            if (anchor <= 0) continue;
            std::printf("rows %-6s group / bare ICU %.3f   search pass / bare ICU %.4f   list's search keys / bare ICU %.3f\n",
                        n, at("BM_GroupSchools", n) / anchor, at("BM_SearchPass", n) / anchor,
                        at("BM_SearchKeys", n) / anchor);
        }
        std::printf("group 10,000 names: %.2f ms (goal: at most 100 ms)\n", at("BM_GroupSchools", "10000") * 1e3);
        std::printf("one keystroke's pass on 10,000 names: %.3f ms (goal: at most 2 ms)\n", at("BM_SearchPass", "10000") * 1e3);
        std::printf("search keys of a 10,000-name list, once per list: %.2f ms\n", at("BM_SearchKeys", "10000") * 1e3);
        for (const char* b : {"BM_GroupSchools", "BM_SearchPass", "BM_SearchKeys", "BM_BareIcuTransliteration"}) {
            double small = at(b, "1000");
            if (small > 0) std::printf("%s growth 1,000 -> 10,000 rows: x%.1f (linear: x10)\n", b, at(b, "10000") / small);
        }
    }

private:
    double at(const std::string& bench, const std::string& arg) const {
        auto it = times_.find(bench + "/" + arg);
        return it == times_.end() ? 0 : it->second;
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    foundation::MainLoop::shared();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}

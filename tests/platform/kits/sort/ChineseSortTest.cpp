/*
 * Checks how the sort kit turns names into pinyin-initial keys and groups rows by the first letter
 * of the key. sortKey trims whitespace, uppercases Latin letters and takes the initial of each
 * Chinese character. The polyphone table overrides readings wherever a mapped string occurs. A
 * name that is blank, missing, or starts with a digit or a full-width bracket gets "#". group
 * returns titles, index groups and the sorted order, keeping rows with equal keys in input order;
 * sortAndGroup reports the same result once, on the main thread.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/sort/ChineseSort.h"

using sortkit::ChineseSort;
using sortkit::Grouping;
using sortkit::SortSettings;

namespace {

SortSettings chooserSettings() {
    SortSettings s;
    s.pinyinMode = true;
    // A multi-character entry such as 重庆 maps a whole string, while a single character such as 长
    // overrides that character's reading.
    s.polyphones = {{"重庆", "CQ"}, {"厦门", "XM"}, {"长", "C"}, {"沈", "S"}};
    return s;
}

std::vector<std::string> names(const std::vector<std::optional<std::string>>& texts, const Grouping& g,
                                std::size_t group) {
    std::vector<std::string> out;
    for (auto i : g.groups.at(group)) out.push_back(texts[i].value_or("<none>"));
    return out;
}

}  // namespace

TEST(ChineseSortKey, ChooserRules) {
    struct Case {
        std::optional<std::string> name;
        const char* key;
    } cases[] = {
        {"北京一中", "BJYZ"},
        {"  北京一中\n", "BJYZ"},
        {"ABC学校", "ABCXX"},
        {"abc学校", "ABCXX"},
        {"1中学", "#"},
        {"（实验）中学", "#"},
        {"重庆一中", "CQYZ"},
        {"长沙市一中", "CSSYZ"},
        {"厦门大学", "XMDX"},
        {"沈阳二中", "SYEZ"},
        {"行长学校", "XCXX"},  // every occurrence, not only the first character
        {"", "#"},
        {" \t", "#"},
        {std::nullopt, "#"},
    };
    auto s = chooserSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("<none>"));
        EXPECT_EQ(ChineseSort::sortKey(c.name, s), c.key);
    }
    // Without the mapping the platform reads 长 as zhang.
    s.polyphones.clear();
    EXPECT_EQ(ChineseSort::sortKey(std::string("长沙"), s), "ZS");
}

TEST(ChineseSortGroup, SpecialGroupFirstLettersInOrderEqualKeysStable) {
    std::vector<std::optional<std::string>> texts = {
        "北京十中", "A10中学", "（实验）中学", "厦门一中", "北京十中", "长沙一中", "A2中学", "1中学",
        std::nullopt, "重庆八中", "a3学校", "沈阳二中", "北京四中",
    };
    // Two rows with the same name: the first given comes first.
    texts[4] = "北京十中 ";
    auto g = ChineseSort::group(texts, chooserSettings());
    EXPECT_EQ(g.titles, (std::vector<std::string>{"#", "A", "B", "C", "S", "X"}));
    ASSERT_EQ(g.groups.size(), g.titles.size());
    EXPECT_EQ(names(texts, g, 0), (std::vector<std::string>{"（实验）中学", "1中学", "<none>"}));
    // The expected order A2, a3, A10 means 10 sorts after 3, not after 1 as plain text comparison
    // would place it.
    EXPECT_EQ(names(texts, g, 1), (std::vector<std::string>{"A2中学", "a3学校", "A10中学"}));
    // 十 and 四 both give S, so all three rows share the key BJSZ and stay in the order given; the
    // trailing space on the second is trimmed.
    EXPECT_EQ(names(texts, g, 2), (std::vector<std::string>{"北京十中", "北京十中 ", "北京四中"}));
    // 重庆 maps to CQ and 长沙 to CS, so CQ sorts first inside group C.
    EXPECT_EQ(names(texts, g, 3), (std::vector<std::string>{"重庆八中", "长沙一中"}));
    EXPECT_EQ(names(texts, g, 4), (std::vector<std::string>{"沈阳二中"}));
    EXPECT_EQ(names(texts, g, 5), (std::vector<std::string>{"厦门一中"}));
    std::size_t total = 0;
    for (const auto& grp : g.groups) total += grp.size();
    // Every row lands in exactly one group.
    EXPECT_EQ(total, texts.size());
    EXPECT_EQ(g.sorted.size(), texts.size());

    auto last = chooserSettings();
    last.specialFirst = false;
    // With specialFirst off, the # group moves to the end.
    EXPECT_EQ(ChineseSort::group(texts, last).titles, (std::vector<std::string>{"A", "B", "C", "S", "X", "#"}));
}

TEST(ChineseSortGroup, AsyncReportsOnceOnTheMainQueueWithTheRowsGrouped) {
    auto& loop = foundation::MainLoop::shared();
    // sortAndGroup takes its settings from setSettings, not from an argument.
    ChineseSort::setSettings(chooserSettings());
    struct Row {
        int id;
        std::string name;
    };
    // Enough rows for several slices.
    std::vector<Row> rows;
    // Even ids are 1中学 (key #) and odd ids are 北京N, giving 1000 rows in each of two groups.
    for (int i = 0; i < 2000; ++i) rows.push_back({i, i % 2 ? "北京" + std::to_string(i) : "1中学"});
    int reports = 0;
    bool onMain = false;
    std::vector<std::string> titles;
    std::vector<std::vector<Row>> groups;
    ChineseSort::sortAndGroup<Row>(
        rows, [](const Row& r) { return std::optional<std::string>(r.name); },
        [&](bool ok, std::vector<Row> sorted, std::vector<std::string> t, std::vector<std::vector<Row>> g) {
            ++reports;
            onMain = foundation::isMainThread();
            EXPECT_TRUE(ok);
            EXPECT_EQ(sorted.size(), 2000u);
            titles = std::move(t);
            groups = std::move(g);
        });
    ASSERT_TRUE(loop.runUntil([&] { return reports > 0; }, 30));
    // Draining the queue once more would surface a second report if one had been posted.
    loop.runPending();
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(titles, (std::vector<std::string>{"#", "B"}));
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0].size(), 1000u);
    // Equal keys keep their given order.
    for (std::size_t i = 1; i < groups[0].size(); ++i) EXPECT_LT(groups[0][i - 1].id, groups[0][i].id);
    // Every 北京N has the key BJ: they keep their given order too.
    EXPECT_EQ(groups[1].front().name, "北京1");
    EXPECT_EQ(groups[1][1].name, "北京3");
    EXPECT_EQ(groups[1].back().name, "北京1999");

    int emptyReports = 0;
    // An empty input still reports once, after a single runPending.
    ChineseSort::sortAndGroup<Row>(
        {}, [](const Row& r) { return std::optional<std::string>(r.name); },
        [&](bool ok, std::vector<Row> sorted, std::vector<std::string> t, std::vector<std::vector<Row>> g) {
            ++emptyReports;
            EXPECT_TRUE(ok);
            EXPECT_TRUE(sorted.empty() && t.empty() && g.empty());
        });
    loop.runPending();
    EXPECT_EQ(emptyReports, 1);
}

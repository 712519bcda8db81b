/*
 * Drives MOFSAddressPickerView through a test UI. The fixture makes a picker per test, shows it on
 * the regions() tree with callbacks that record each commit's address and zip code and count
 * cancels, and advances the main loop so the sheet settles. The tests check how the wheel count is
 * clamped, what a commit reports for each depth of tree, and how turning a wheel resets the wheels
 * below. They also check which actions take the sheet down, how a smaller tree clamps the
 * selection, and how searches wait on a semaphore until data arrive.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "login/picker/MOFSAddressPickerView.h"
#include "tests/login/picker/PickerTestSupport.h"

using namespace ui;
using namespace pickertest;

namespace {

class AddressPicker : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        picker = MOFSAddressPickerView::create();
    }
    // The picker is released first and the global queue drained, so searches still queued finish
    // before the windows are dismantled.
    void TearDown() override {
        picker.reset();
        foundation::GlobalQueue::shared().waitIdle();
        dismantleWindows();
        UiTest::TearDown();
    }
    // Shows with `levels` wheels on the fixture tree and lets the sheet come to rest.
    void showWith(long levels, bool hides = true) {
        picker->setNumberOfSection(levels);
        picker->setDataArr(tree(regions()));
        auto commit = [this](const std::string& a, const std::string& z) { commits.push_back({a, z}); };
        auto cancel = [this] { ++cancels; };
        // The hiding variant slides the sheet out after a commit; the other one stays up, as
        // CommitCancelAndTheDimLayer checks.
        if (hides) {
            picker->showMOFSAddressPickerCommitBlock(commit, cancel);
        } else {
            picker->showNotAnimationHiddenMOFSAddressPickerCommitBlock(commit, cancel);
        }
        advance(0.3);
    }
    // True while the sheet is on screen: the picker has a superview and its container is in a
    // window.
    bool attached() const { return picker->superview() && picker->containerView()->window(); }

    std::shared_ptr<MOFSAddressPickerView> picker;
    std::vector<std::pair<std::string, std::string>> commits;
    int cancels = 0;
};

TEST_F(AddressPicker, LevelCountIsOneToThreeElseThree) {
    struct Case {
        long given, stored;
    } cases[] = {{0, 3}, {-1, 3}, {4, 3}, {1, 1}, {2, 2}, {3, 3}};
    for (auto c : cases) {
        SCOPED_TRACE(c.given);
        picker->setNumberOfSection(c.given);
        EXPECT_EQ(picker->numberOfSection(), c.stored);
        advance(0);  // the wheels reload on the main loop
        EXPECT_EQ(picker->numberOfComponents(), c.stored);
    }
    // Never set: showing gives three wheels.
    auto fresh = MOFSAddressPickerView::create();
    fresh->showMOFSAddressPickerCommitBlock(nullptr, nullptr);
    advance(0.3);
    EXPECT_EQ(fresh->numberOfSection(), 3);
    EXPECT_EQ(fresh->numberOfComponents(), 3);
}

TEST_F(AddressPicker, CommitReportsTheChosenLevels) {
    struct Case {
        const char* name;
        long levels;
        std::vector<long> turns;  // rows turned by the user, level by level
        const char* address;
        const char* zipcode;
    } cases[] = {
        {"untouched wheels", 3, {}, "北京-北京-东城区", "100000-100000-100010"},
        {"three levels", 3, {1, 0, 1}, "浙江省-杭州市-上城区", "310000-310000-310002"},
        {"province without cities", 3, {2}, "台湾省", "710000"},
        {"city without areas", 3, {1, 1}, "浙江省-宁波市", "310000-315000"},
        {"two levels of a three-level tree", 2, {1, 2}, "浙江省-温州市", "310000-325000"},
        {"one level", 1, {3}, "吉林省", "130000"},
        {"missing and numeric zip codes", 3, {3, 1, 0}, "吉林省-延边州-延吉市", "130000--133000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh picker so no selection carries over.
        picker = MOFSAddressPickerView::create();
        commits.clear();
        showWith(c.levels);
        // turns[level] is the row chosen on wheel level; wheels not turned stay on row 0. The
        // report stops where the tree has no deeper level, as with 台湾省, a missing zip code leaves
        // an empty segment between dashes, as with 延边州, and a numeric one is printed.
        for (std::size_t level = 0; level < c.turns.size(); ++level) picker->userSelectRow(c.turns[level], long(level));
        picker->toolBar()->commitAction();
        ASSERT_EQ(commits.size(), 1u);
        EXPECT_EQ(commits[0].first, c.address);
        EXPECT_EQ(commits[0].second, c.zipcode);
    }
}

TEST_F(AddressPicker, TurningAWheelSendsTheLowerOnesBackToTheirFirstRows) {
    showWith(3);
    picker->userSelectRow(1, 0);
    picker->userSelectRow(0, 1);
    picker->userSelectRow(1, 2);
    EXPECT_EQ(picker->selectedIndex_area(), 1);
    // Moving the city from 杭州市 to 温州市 sends the area wheel back to row 0 and reloads it with 温州市's
    // single area.
    picker->userSelectRow(2, 1);  // 温州市
    EXPECT_EQ(picker->selectedIndex_city(), 2);
    EXPECT_EQ(picker->selectedIndex_area(), 0);
    EXPECT_EQ(picker->numberOfRowsInComponent(2), 1);
    EXPECT_EQ(picker->selectedRowInComponent(2), 0);
    // A province change resets both lower wheels, and their lists now come from 吉林省.
    picker->userSelectRow(3, 0);  // 吉林省
    EXPECT_EQ(picker->selectedIndex_city(), 0);
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 2);
    EXPECT_EQ(picker->titleForRow(1, 1), "延边州");
    EXPECT_EQ(picker->titleForRow(0, 2), "船营区");

    // A program's selection of a whole path; a wheel or a row that is not there is ignored.
    picker->selectRow(1, 0, false);
    picker->selectRow(2, 1, false);
    picker->selectRow(0, 2, false);
    picker->selectRow(5, 2, false);
    picker->selectRow(0, 3, false);
    EXPECT_EQ(picker->selectedIndex_province(), 1);
    EXPECT_EQ(picker->selectedIndex_city(), 2);
    EXPECT_EQ(picker->selectedIndex_area(), 0);
    picker->toolBar()->commitAction();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].first, "浙江省-温州市-鹿城区");
}

TEST_F(AddressPicker, CommitCancelAndTheDimLayer) {
    struct Case {
        const char* name;
        bool hides;
        bool emptyTree;
        bool cancel;
        bool staysUp;
        std::size_t commits;
        int cancels;
    } cases[] = {
        {"commit slides out", true, false, false, false, 1, 0},
        {"commit leaves the other sheet up", false, false, false, true, 1, 0},
        {"commit on an empty tree reports nothing but slides out", true, true, false, false, 0, 0},
        {"the other sheet stays up on an empty tree", false, true, false, true, 0, 0},
        {"cancel slides out and reports", false, false, true, false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picker = MOFSAddressPickerView::create();
        commits.clear();
        cancels = 0;
        showWith(2, c.hides);
        // Emptying the tree after showing makes a commit report nothing.
        if (c.emptyTree) picker->setDataArr({});
        ASSERT_TRUE(attached());
        if (c.cancel) {
            picker->toolBar()->cancelAction();
        } else {
            picker->toolBar()->commitAction();
        }
        advance(0.3);
        EXPECT_EQ(attached(), c.staysUp);
        EXPECT_EQ(commits.size(), c.commits);
        EXPECT_EQ(cancels, c.cancels);
    }

    // Without callbacks: a commit does nothing, a cancel still slides out.
    picker = MOFSAddressPickerView::create();
    picker->setDataArr(tree(regions()));
    picker->showMOFSAddressPickerCommitBlock(nullptr, nullptr);
    advance(0.3);
    picker->toolBar()->commitAction();
    advance(0.3);
    EXPECT_TRUE(attached());
    picker->toolBar()->cancelAction();
    advance(0.3);
    EXPECT_FALSE(attached());

    // A tap on the dim layer above the panel hides without reporting.
    cancels = 0;
    showWith(2);
    window->tap({100, 50});
    advance(0.3);
    EXPECT_FALSE(attached());
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(commits.empty());
}

TEST_F(AddressPicker, ASmallerTreeKeepsTheSelectionInsideItsLists) {
    showWith(3);
    picker->userSelectRow(3, 0);
    picker->userSelectRow(1, 1);
    picker->userSelectRow(0, 2);
    // The new tree has two provinces; the second has one city without areas.
    picker->setDataArr(tree(json::parse(R"([{"name": "甲", "zipcode": "1"},
                                             {"name": "乙", "zipcode": "2", "list": [{"name": "丙", "zipcode": "3"}]}])")));
    // The old selection 3-1-0 is clamped: province to the last index 1, city to 0, and area stays
    // 0 although 丙 has no areas, so the commit reports two levels.
    EXPECT_EQ(picker->selectedIndex_province(), 1);
    EXPECT_EQ(picker->selectedIndex_city(), 0);
    EXPECT_EQ(picker->selectedIndex_area(), 0);
    picker->toolBar()->commitAction();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].first, "乙-丙");
    EXPECT_EQ(commits[0].second, "2-3");
}

// Search types: 0 maps zip codes to names, 1 and any unlisted type map names to zip codes, 2 maps
// names to indexes and 3 maps zip codes to indexes. A failure gives errorN, N being the level that
// failed, with 0 for a key deeper than three levels; an empty key gives empty text.
TEST_F(AddressPicker, SearchesByNamesZipCodesAndIndexes) {
    picker->setDataArr(tree(regions()));
    struct Case {
        long type;
        const char* key;
        const char* result;
    } cases[] = {
        {0, "310000-310000-310002", "浙江省-杭州市-上城区"},
        {0, "100000", "北京"},
        {1, "浙江省-杭州市", "310000-310000"},
        {1, "北京-北京-西城区", "100000-100000-100032"},
        {7, "吉林省-延边州", "130000-"},  // any other type: names to zip codes
        {2, "浙江省-温州市", "1-2"},
        {2, "吉林省-延边州-延吉市", "3-1-0"},
        {2, "北京", "0"},  // two provinces of one name: the first
        {3, "100000-100000-100032", "0-0-1"},
        {3, "130000-132000", "3-0"},
        {3, "130000-132000-133000", "error3"},  // a numeric zip code is no text
        {2, "甲-乙-丙-丁", "error0"},
        {2, "无此省-杭州市", "error1"},
        {2, " 浙江省", "error1"},  // nothing trimmed
        {2, "浙江省-无此市", "error2"},
        {2, "浙江省-杭州市-无此区", "error3"},
        {2, "浙江省-", "error2"},
        {2, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Results r;
        picker->searchType(c.type, c.key, r.block());
        settleSearches();
        ASSERT_EQ(r.texts.size(), 1u);
        EXPECT_EQ(r.texts[0], c.result);
        // The result block runs off the main thread.
        EXPECT_TRUE(r.offMain);
        // searchByKey takes the key, the field to report and the field to match, and gives the
        // same text synchronously.
        EXPECT_EQ(picker->searchByKey(c.key, c.type == 2 || c.type == 3 ? "index" : c.type == 0 ? "name" : "zipcode",
                                      c.type == 0 || c.type == 3 ? "zipcode" : "name"),
                  c.result);
    }
}

TEST_F(AddressPicker, ASearchWithoutDataWaitsForTheDataAndKeepsNoLock) {
    Results r;
    // With no data yet, both searches are parked in getDataCompleteBlock instead of running.
    picker->searchType(2, "浙江省-温州市", r.block());
    picker->searchType(1, "北京", r.block());
    settleSearches();
    EXPECT_TRUE(r.texts.empty());
    EXPECT_TRUE(picker->getDataCompleteBlock());
    // The lock is free, so the next search does not wait for ever.
    ASSERT_TRUE(picker->semaphore().try_acquire());
    picker->semaphore().release();

    picker->setDataArr(tree(regions()));
    settleSearches();
    // Both run, on a concurrent queue: in either order.
    std::sort(r.texts.begin(), r.texts.end());
    EXPECT_EQ(r.texts, (std::vector<std::string>{"1-2", "100000"}));
    // The parked block is cleared once it has run.
    EXPECT_FALSE(picker->getDataCompleteBlock());

    // While data are being loaded a search waits too, and runs once loading ends.
    picker->setIsGettingData(true);
    picker->searchType(3, "310000", r.block());
    settleSearches();
    EXPECT_EQ(r.texts.size(), 2u);
    picker->setIsGettingData(false);
    settleSearches();
    ASSERT_EQ(r.texts.size(), 3u);
    EXPECT_EQ(r.texts[2], "1");
}

}  // namespace

/*
 * Drives MOFSPickerManager, which keeps one picker of each kind, and checks what its show and
 * search operations do to those pickers. The date tests check which settings a showing resets and
 * which carry over; the list test checks that the committed row is remembered per tag. The address
 * tests check how a default address or zip code moves the wheels, by name only after a short
 * delay. Searches answer from a global queue, so tests and teardown wait for it to go idle, and a
 * fresh manager per test, and per address case, keeps remembered tags and texts from leaking
 * between them.
 */
#include <gtest/gtest.h>

#include "login/picker/MOFSPickerManager.h"
#include "tests/login/picker/PickerTestSupport.h"

using namespace ui;
using namespace pickertest;

namespace {

class PickerManager : public UiTest {
protected:
    void TearDown() override {
        // The manager goes first, then queued searches are allowed to finish, so none is still
        // running when the windows are dismantled.
        manager.reset();
        foundation::GlobalQueue::shared().waitIdle();
        dismantleWindows();
        UiTest::TearDown();
    }
    // Each test gets its own manager rather than the shared one, so remembered tags, last texts
    // and picker state start empty.
    std::unique_ptr<MOFSPickerManager> manager = std::make_unique<MOFSPickerManager>();
};

TEST_F(PickerManager, OneManagerOnePickerOfEachKind) {
    auto& m = MOFSPickerManager::shareManger();
    EXPECT_EQ(&m, &MOFSPickerManager::shareManger());
    // Each accessor hands back the same picker on every call.
    EXPECT_EQ(manager->datePicker(), manager->datePicker());
    EXPECT_EQ(manager->pickView(), manager->pickView());
    EXPECT_EQ(manager->addressPicker(), manager->addressPicker());
    EXPECT_TRUE(manager->datePicker() && manager->pickView() && manager->addressPicker());
    // Each made with an empty frame: the default wheel.
    expectRect(manager->addressPicker()->frame(), 0, 44, 375, 216);
    expectRect(manager->datePicker()->frame(), 0, 44, 375, 216);
}

TEST_F(PickerManager, DateOperationsSetModeLimitsAndTexts) {
    const double first = 1700000000, lo = 1600000000, hi = 1800000000;
    struct Case {
        const char* name;
        std::function<void(MOFSPickerManager&)> show;
        DatePickerMode mode;
        std::optional<double> min, max;
        const char *title, *cancel, *commit;
        std::optional<double> start;  // none: the time of the showing
    };
    // Spells the none case of start, meaning the picker starts at the time of the showing.
    const std::nullopt_t now = std::nullopt;
    // Run in order on one manager: after case two's limits, a tag-only showing clears them and
    // returns to date mode; a mode-only showing keeps the last title but resets the cancel and
    // commit texts to their defaults; a null title shows as an empty string.
    std::vector<Case> cases = {
        {"tag only, on a fresh manager", [](auto& m) { m.showDatePickerWithTag(1, nullptr, nullptr); },
         DatePickerMode::Date, std::nullopt, std::nullopt, "标题", "取消", "确定", now},
        {"with limits", [&](auto& m) {
             m.showDatePickerWithTag(2, first, lo, hi, DatePickerMode::DateAndTime, nullptr, nullptr);
         },
         DatePickerMode::DateAndTime, lo, hi, "标题", "取消", "确定", first},
        {"tag only again: limits gone, date mode", [](auto& m) { m.showDatePickerWithTag(3, nullptr, nullptr); },
         DatePickerMode::Date, std::nullopt, std::nullopt, "标题", "取消", "确定", now},
        {"with texts", [](auto& m) {
             m.showDatePickerWithTag(4, std::string("生日"), std::string("算了"), std::string("好"),
                                     DatePickerMode::Time, nullptr, nullptr);
         },
         DatePickerMode::Time, std::nullopt, std::nullopt, "生日", "算了", "好", now},
        {"a mode: the last title stays", [](auto& m) {
             m.showDatePickerWithTag(5, DatePickerMode::CountDownTimer, nullptr, nullptr);
         },
         DatePickerMode::CountDownTimer, std::nullopt, std::nullopt, "生日", "取消", "确定", now},
        {"everything", [&](auto& m) {
             m.showDatePickerWithTitle(std::nullopt, std::string("不"), std::string("是"), first, lo, std::nullopt,
                                       DatePickerMode::Date, 6, nullptr, nullptr);
         },
         DatePickerMode::Date, lo, std::nullopt, "", "不", "是", first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before showing, so it equals the picker's date when no first date is given.
        const double shownAt = foundation::MainLoop::shared().wallTime();
        c.show(*manager);
        auto& p = manager->datePicker();
        EXPECT_EQ(p->datePickerMode(), c.mode);
        EXPECT_EQ(p->minimumDate(), c.min);
        EXPECT_EQ(p->maximumDate(), c.max);
        EXPECT_EQ(p->toolBar()->titleBar()->text(), c.title);
        EXPECT_EQ(p->toolBar()->cancelBar()->text(), c.cancel);
        EXPECT_EQ(p->toolBar()->commitBar()->text(), c.commit);
        EXPECT_EQ(p->date(), c.start.value_or(shownAt));
        p->toolBar()->cancelAction();  // no cancel callback: the sheet still slides out
        advance(0.3);
        EXPECT_FALSE(p->superview());
    }
}

TEST_F(PickerManager, ListOperationRemembersRowsPerTag) {
    const std::vector<std::string> schools = {"一中", "二中", "三中", "四中", "五中"};
    std::vector<std::string> committed;
    // Shows the list with a commit callback and no cancel callback, waits out the slide-in and
    // returns the list picker.
    auto show = [&](const std::vector<std::string>& list, long tag) {
        manager->showPickerViewWithDataArray(list, tag, std::string("选择学校"), std::string("取消"),
                                             std::string("确定"),
                                             [&](const std::string& s) { committed.push_back(s); }, nullptr);
        advance(0.3);
        return manager->pickView();
    };
    struct Case {
        const char* name;
        std::vector<std::string> list;
        long tag;
        long startsAt;
        long turnTo;  // -1: leave the wheel
        bool cancel;
        const char* committed;  // empty: nothing
    };
    const std::vector<std::string> two = {"甲", "乙"};
    // In order on one manager: tag 7 stores row 3 and tag 8 row 0; a list too short for the stored
    // row 3 starts at the top; an empty list commits nothing; the two-row list's commit of row 1
    // then decides where the five-row list starts.
    Case cases[] = {
        {"first showing of tag 7", schools, 7, 0, 3, false, "四中"},
        {"tag 7 again starts at the committed row", schools, 7, 3, -1, false, "四中"},
        {"tag 8 starts at the top", schools, 8, 0, -1, false, "一中"},
        {"a cancel remembers nothing", schools, 8, 0, 2, true, ""},
        {"a list too short for the remembered row", two, 7, 0, -1, false, "甲"},
        {"an empty list commits nothing", {}, 7, 0, -1, false, ""},
        {"and keeps the row remembered before", two, 7, 0, 1, false, "乙"},
        {"tag 7 once more", schools, 7, 1, -1, false, "二中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        committed.clear();
        auto p = show(c.list, c.tag);
        EXPECT_EQ(p->toolBar()->titleBar()->text(), "选择学校");
        // An empty list still reports row 0 here, so the per-component check is made only for a
        // non-empty list.
        EXPECT_EQ(p->selectedRow(), c.startsAt);
        if (!c.list.empty()) {
            EXPECT_EQ(p->selectedRowInComponent(0), c.startsAt);
        }
        if (c.turnTo >= 0) p->userSelectRow(c.turnTo, 0);
        if (c.cancel) {
            p->toolBar()->cancelAction();
        } else {
            p->toolBar()->commitAction();
        }
        advance(0.3);
        EXPECT_FALSE(p->superview());
        EXPECT_EQ(committed, std::string(c.committed).empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{c.committed});
    }
    // Each row is stored as decimal text under the tag's decimal text.
    EXPECT_EQ(manager->pickView()->recordDic(), (std::map<std::string, std::string>{{"7", "1"}, {"8", "0"}}));
}

TEST_F(PickerManager, AddressOperationsMoveTheWheelsToTheDefault) {
    struct Case {
        const char* name;
        long levels;
        int op;  // 0: default address, 1: default zip code, 2: not-hiding default address, 3: no default
        std::optional<std::string> value;
        std::vector<long> rows;  // where the wheels stand after the search
    } cases[] = {
        {"北京-北京 on two levels", 2, 2, "北京-北京", {0, 0}},
        {"two names", 2, 0, "浙江省-温州市", {1, 2}},
        {"a third name on two levels is ignored", 2, 2, "吉林省-延边州-延吉市", {3, 1}},
        {"three names", 3, 0, "浙江省-杭州市-上城区", {1, 0, 1}},
        {"zip codes", 3, 1, "130000-132000-132011", {3, 0, 0}},
        {"an unknown province leaves the wheels", 2, 0, "广东省-广州市", {3, 0}},
        {"an unknown city leaves the wheels", 2, 2, "浙江省-苏州市", {3, 0}},
        {"an empty default searches nothing", 2, 1, "", {3, 0}},
        {"no default", 2, 3, std::nullopt, {3, 0}},
    };
    // Worked from row 3 on wheel 0: 浙江省-温州市 lands on {1, 2}; on two levels the third name of
    // 吉林省-延边州-延吉市 is dropped, giving {3, 1}; zip codes 130000-132000-132011 give {3, 0, 0}; an
    // unknown name, an empty default or none leaves {3, 0}.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager per case, so no case starts from the wheels or default a previous one
        // left.
        manager = std::make_unique<MOFSPickerManager>();
        auto& p = manager->addressPicker();
        p->setNumberOfSection(c.levels);
        p->setDataArr(tree(regions()));
        advance(0);
        p->selectRow(3, 0, false);  // the wheels stand on 吉林省-吉林市
        switch (c.op) {
            case 0:
                manager->showMOFSAddressPickerWithDefaultAddress(c.value, std::string("选择省市"), std::string("取消"),
                                                                 std::string("确定"), nullptr, nullptr);
                break;
            case 1:
                manager->showMOFSAddressPickerWithDefaultZipcode(c.value, std::nullopt, std::string("取消"),
                                                                 std::string("确定"), nullptr, nullptr);
                break;
            case 2:
                manager->showNotAnimationHiddenMOFSAddressPickerWithDefaultAddress(
                    c.value, std::string("选择省市"), std::string("取消"), std::string("确定"), nullptr, nullptr);
                break;
            default:
                manager->showMOFSAddressPickerWithTitle(std::string("选择省市"), std::string("取消"),
                                                        std::string("确定"), nullptr, nullptr);
        }
        // Only the zip-code operation is called without a title, and it shows as an empty title.
        EXPECT_EQ(p->toolBar()->titleBar()->text(), c.op == 1 ? "" : "选择省市");
        // Searches answer from the global queue; waiting for it to go idle makes the answer ready
        // before time is advanced.
        foundation::GlobalQueue::shared().waitIdle();
        if (c.op == 0 || c.op == 2) {
            // By name the wheels move 0.1 s after the answer, not before.
            advance(0.05);
            EXPECT_EQ(p->selectedRowInComponent(0), 3);
            advance(0.1);
        } else {
            // A zip-code default moves the wheels with no delay, and with no default there is
            // nothing to wait for.
            advance(0);
        }
        for (std::size_t level = 0; level < c.rows.size(); ++level) {
            EXPECT_EQ(p->selectedRowInComponent(long(level)), c.rows[level]) << "level " << level;
        }
    }
}

TEST_F(PickerManager, RelaysTheChoiceAndAlwaysSlidesOutOnCancel) {
    auto& p = manager->addressPicker();
    p->setNumberOfSection(2);
    p->setDataArr(tree(regions()));
    std::vector<std::string> seen;
    // The commit callback gets the address and its zip codes, joined here with | for the check.
    auto commit = [&](const std::string& a, const std::string& z) { seen.push_back(a + "|" + z); };
    manager->showNotAnimationHiddenMOFSAddressPickerWithDefaultAddress("浙江省-宁波市", std::string("选择省市"),
                                                                       std::string("取消"), std::string("确定"), commit,
                                                                       [&] { seen.push_back("cancel"); });
    settleSearches(0.35);
    p->toolBar()->commitAction();
    advance(0.3);
    EXPECT_TRUE(p->superview());  // the caller hides it when it accepts the choice
    p->hiddenWithAnimation();
    advance(0.3);
    EXPECT_FALSE(p->superview());
    // Shown again with every text and both callbacks left out: the cancel text is empty and a
    // cancel still slides the sheet out.
    manager->showMOFSAddressPickerWithTitle(std::nullopt, std::nullopt, std::nullopt, nullptr, nullptr);
    advance(0.3);
    EXPECT_EQ(p->toolBar()->cancelBar()->text(), "");
    p->toolBar()->cancelAction();
    advance(0.3);
    EXPECT_FALSE(p->superview());
    // Only the commit was heard; the second showing's cancel, made without a callback, added
    // nothing.
    EXPECT_EQ(seen, (std::vector<std::string>{"浙江省-宁波市|310000-315000"}));
}

TEST_F(PickerManager, SearchesRelayTheirResult) {
    manager->addressPicker()->setDataArr(tree(regions()));
    Results r;
    // Worked answers: zip codes 310000-325000 give 浙江省-温州市 and back; 浙江省-温州市-鹿城区 and
    // 310000-325000-325000 both give the row indices 1-2-0.
    manager->searchAddressByZipcode("310000-325000", r.block());
    settleSearches();
    manager->searchZipCodeByAddress("浙江省-温州市", r.block());
    settleSearches();
    manager->searchIndexByAddress("浙江省-温州市-鹿城区", r.block());
    settleSearches();
    manager->searchIndexByZipCode("310000-325000-325000", r.block());
    settleSearches();
    manager->searchIndexByZipCode("310000", nullptr);  // no callback: nothing to call
    settleSearches();
    EXPECT_EQ(r.texts, (std::vector<std::string>{"浙江省-温州市", "310000-325000", "1-2-0", "1-2-0"}));
    // The collecting block must also have set r.offMain.
    EXPECT_TRUE(r.offMain);
}

TEST_F(PickerManager, IndexTextsThatNameNoRowLeaveTheWheels) {
    // A caller's index texts are not always positions: such a level is ignored.
    auto& p = manager->addressPicker();
    p->setNumberOfSection(2);
    auto regionsTree = tree(regions());
    // Too large to read as a long, so 浙江省 names no row and the first case leaves the wheels at {2,
    // -1}.
    regionsTree[1]->index = "99999999999999999999";
    regionsTree[3]->index = "x";  // reads as 0
    // A negative index names no row either: in the second case 吉林省, read as 0, moves wheel 0 to
    // row 0, the city level is skipped, and wheel 1 reads 0.
    regionsTree[3]->list[1]->index = "-1";
    p->setDataArr(regionsTree);
    advance(0);
    p->selectRow(2, 0, false);
    struct Case {
        const char* address;
        std::vector<long> rows;
    } cases[] = {{"浙江省-温州市", {2, -1}}, {"吉林省-延边州", {0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        manager->showMOFSAddressPickerWithDefaultAddress(c.address, std::nullopt, std::nullopt, std::nullopt, nullptr,
                                                         nullptr);
        settleSearches(0.2);
        EXPECT_EQ(p->selectedRowInComponent(0), c.rows[0]);
        EXPECT_EQ(p->selectedRowInComponent(1), c.rows[1]);
    }
}

TEST_F(PickerManager, ADefaultWaitingForTheTreeMovesTheWheelsWhenItArrives) {
    auto& p = manager->addressPicker();
    p->setNumberOfSection(2);
    manager->showNotAnimationHiddenMOFSAddressPickerWithDefaultAddress("浙江省-温州市", std::string("选择省市"),
                                                                       std::string("取消"), std::string("确定"),
                                                                       nullptr, nullptr);
    settleSearches(0.2);
    EXPECT_EQ(p->selectedRowInComponent(0), -1);  // no rows yet
    // The tree arrives only after the search has answered; once it is loaded, the waiting default
    // 浙江省-温州市 moves the wheels to rows 1 and 2.
    p->setDataArr(tree(regions()));
    p->reloadAllComponents();
    settleSearches(0.2);
    EXPECT_EQ(p->selectedRowInComponent(0), 1);
    EXPECT_EQ(p->selectedRowInComponent(1), 2);
}

}  // namespace

/*
 * Shows one list picker, tagged 7, five times in a row and checks that only a commit with a
 * callback stores the row. A commit or cancel without callbacks, and a tap on the dim layer, still
 * hide the sheet but store nothing, so the next showing starts at row 0. The final showing starts
 * at the stored row 3 and commits it untouched.
 */
#include <gtest/gtest.h>

#include "login/picker/MOFSPickerView.h"
#include "tests/login/picker/PickerTestSupport.h"

using namespace ui;

namespace {

class ListPicker : public UiTest {
protected:
    void TearDown() override {
        pickertest::dismantleWindows();
        UiTest::TearDown();
    }
};

TEST_F(ListPicker, OnlyACommitWithACallbackRemembers) {
    auto picker = MOFSPickerView::create();
    picker->setShowTag(7);
    const std::vector<std::string> list = {"一中", "二中", "三中", "四中"};
    std::vector<std::string> committed;
    int cancels = 0;
    enum Ending { Commit, CommitWithoutCallback, CancelWithoutCallback, DimTap };
    struct Case {
        const char* name;
        long turnTo;
        Ending ending;
        long startsAt;
    } cases[] = {
        {"a commit without a callback", 2, CommitWithoutCallback, 0},
        {"a cancel without a callback still slides out", 2, CancelWithoutCallback, 0},
        {"a tap on the dim layer", 2, DimTap, 0},
        {"a commit with a callback", 3, Commit, 0},
        {"committing the restored row untouched", -1, Commit, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        committed.clear();
        // Callbacks are passed only for a commit and the dim tap; the tap's cancel callback is
        // never called, as the final count shows.
        bool withCallbacks = c.ending == Commit || c.ending == DimTap;
        picker->showMOFSPickerViewWithDataArray(
            list, withCallbacks ? MOFSPickerView::CommitBlock([&](const std::string& s) { committed.push_back(s); })
                                : nullptr,
            withCallbacks ? MOFSPickerView::CancelBlock([&] { ++cancels; }) : nullptr);
        advance(0.3);
        EXPECT_EQ(picker->selectedRow(), c.startsAt);
        if (c.turnTo >= 0) picker->userSelectRow(c.turnTo, 0);
        switch (c.ending) {
            case Commit:
            case CommitWithoutCallback: picker->toolBar()->commitAction(); break;
            case CancelWithoutCallback: picker->toolBar()->cancelAction(); break;
            case DimTap: window->tap({10, 10}); break;
        }
        advance(0.3);
        EXPECT_FALSE(picker->superview());
        if (c.ending == Commit) {
            // With the wheel untouched, the commit reports the row the showing started at.
            EXPECT_EQ(committed, std::vector<std::string>{list[std::size_t(c.turnTo >= 0 ? c.turnTo : c.startsAt)]});
        } else {
            EXPECT_TRUE(committed.empty());
        }
    }
    EXPECT_EQ(cancels, 0);
    // The one stored row, as decimal text under the tag.
    EXPECT_EQ(picker->recordDic(), (std::map<std::string, std::string>{{"7", "3"}}));
}

}  // namespace

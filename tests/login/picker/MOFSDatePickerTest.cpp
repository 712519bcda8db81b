/*
 * Shows one date picker seven times in a row and checks where each showing starts: at the date
 * last confirmed for its tag, else at the first date passed in, else at the moment of showing. The
 * cases share the picker, so each depends on what earlier ones stored. Only a commit stores a
 * date, with or without a callback; a cancel or a tap on the dim layer stores nothing.
 */
#include <gtest/gtest.h>

#include "login/picker/MOFSDatePicker.h"
#include "tests/login/picker/PickerTestSupport.h"

using namespace ui;

namespace {

class DatePicker : public UiTest {
protected:
    void TearDown() override {
        pickertest::dismantleWindows();
        UiTest::TearDown();
    }
};

TEST_F(DatePicker, RemembersTheConfirmedDatePerTag) {
    auto picker = MOFSDatePicker::create();
    EXPECT_EQ(picker->datePickerMode(), DatePickerMode::Date);
    const double first = 1700000000, later = 1710000000, other = 1600000000;
    std::vector<double> committed;
    int cancels = 0;
    auto commit = [&](double d) { committed.push_back(d); };
    auto cancel = [&] { ++cancels; };
    enum Ending { Commit, Cancel, DimTap, CommitWithoutCallback };
    struct Case {
        const char* name;
        long tag;
        std::optional<double> firstDate;
        std::optional<double> startsAt;  // none: the time of the showing
        // None leaves the wheel where the showing put it.
        std::optional<double> turnTo;
        Ending ending;
    } cases[] = {
        {"tag 5 with no first date starts now", 5, std::nullopt, std::nullopt, first, Commit},
        {"tag 5 starts at the confirmed date", 5, other, first, std::nullopt, Commit},
        {"tag 6 starts at its first date", 6, other, other, later, Cancel},
        {"a cancel remembered nothing", 6, other, other, later, DimTap},
        {"nor did a tap outside the panel", 6, std::nullopt, std::nullopt, later, Commit},
        {"a second confirmation replaces the first", 5, std::nullopt, first, later, CommitWithoutCallback},
        {"a commit without a callback still remembers", 5, std::nullopt, later, std::nullopt, Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        committed.clear();
        cancels = 0;
        // Read just before showing: with nothing remembered and no first date, the picker must
        // start at exactly this time.
        const double shownAt = foundation::MainLoop::shared().wallTime();
        if (c.ending == CommitWithoutCallback) {
            picker->showMOFSDatePickerViewWithTag(c.tag, c.firstDate, nullptr, nullptr);
        } else {
            picker->showMOFSDatePickerViewWithTag(c.tag, c.firstDate, commit, cancel);
        }
        // 0.3 s covers the slide-in, and later the slide-out, so the sheet is either fully up or
        // fully detached when checked.
        advance(0.3);
        EXPECT_EQ(picker->date(), c.startsAt.value_or(shownAt));
        if (c.turnTo) picker->userSetDate(*c.turnTo);
        // Read before the ending so that a commit can be checked against the date the wheel stood
        // on.
        double onWheel = picker->date();
        switch (c.ending) {
            case Commit: picker->toolBar()->commitAction(); break;
            case CommitWithoutCallback: picker->toolBar()->commitAction(); break;
            case Cancel: picker->toolBar()->cancelAction(); break;
            case DimTap: window->tap({10, 10}); break;
        }
        advance(0.3);
        EXPECT_FALSE(picker->superview());
        EXPECT_EQ(committed, c.ending == Commit ? std::vector<double>{onWheel} : std::vector<double>{});
        // A tap on the dim layer hides the sheet without calling the cancel callback: the fourth
        // case passes one and expects zero calls.
        EXPECT_EQ(cancels, c.ending == Cancel ? 1 : 0);
    }
    // One entry per tag, itself keyed by the tag.
    using Inner = std::map<std::string, double>;
    // Both tags end at later: the sixth case replaced tag 5's first, and the fifth case stored tag
    // 6's.
    EXPECT_EQ(picker->recordDic(), (std::map<std::string, Inner>{{"5", Inner{{"5", later}}},
                                                                 {"6", Inner{{"6", later}}}}));
}

}  // namespace

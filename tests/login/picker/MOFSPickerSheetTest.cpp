/*
 * Checks the presentation that the list, address and date pickers share. A full-screen dim layer
 * and a 260-point panel, holding a 44-point bar above a 216-point wheel, slide in from the bottom
 * edge in about 0.3 s. Frames and view order are checked at three screen widths, along with the
 * row labels of the wheels. Other tests check that sliding out detaches the views unless the sheet
 * is shown again, that a settled sheet asks for no further drawing or layout, and that the
 * rendered pixels show the layer, bar, wheel and texts.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "login/picker/MOFSAddressPickerView.h"
#include "login/picker/MOFSDatePicker.h"
#include "login/picker/MOFSPickerView.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Render.h"
#include "tests/login/picker/PickerTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace ui;
using namespace pickertest;

namespace {

// One picker of each kind, shown the way the manager shows it.
struct Shown {
    const char* kind;
    std::shared_ptr<View> wheel;
    std::shared_ptr<MOFSToolView> bar;
    // layer is the picker's containerView, the full-screen dim view; panel is its bgView, which
    // holds the bar and the wheel.
    std::shared_ptr<View> layer, panel;
};

// Shows a list, a two-level address and a date picker, each without callbacks, and returns them in
// that order; callers index the result by that order.
std::vector<Shown> showAll(const std::vector<std::string>& schools) {
    std::vector<Shown> out;
    auto list = MOFSPickerView::create();
    list->showMOFSPickerViewWithDataArray(schools, nullptr, nullptr);
    out.push_back({"list", list, list->toolBar(), list->containerView(), list->bgView()});
    auto address = MOFSAddressPickerView::create();
    address->setNumberOfSection(2);
    address->setDataArr(tree(regions()));
    address->showMOFSAddressPickerCommitBlock(nullptr, nullptr);
    out.push_back({"address", address, address->toolBar(), address->containerView(), address->bgView()});
    auto date = MOFSDatePicker::create();
    date->showMOFSDatePickerViewWithTag(1, 1700000000.0, nullptr, nullptr);
    out.push_back({"date", date, date->toolBar(), date->containerView(), date->bgView()});
    return out;
}

class PickerSheet : public UiTest {
protected:
    void TearDown() override {
        // Queued work finishes before the windows are dismantled.
        foundation::GlobalQueue::shared().waitIdle();
        dismantleWindows();
        UiTest::TearDown();
    }
};

TEST_F(PickerSheet, ViewTreeAtEveryWidth) {
    for (auto profile : {ScreenProfile::width320(), ScreenProfile::width375(), ScreenProfile::width414()}) {
        SCOPED_TRACE(profile.name);
        useProfile(profile);
        const double W = profile.width, H = profile.height;
        auto shown = showAll({"一中", "二中", "三中"});
        for (auto& s : shown) {
            SCOPED_TRACE(s.kind);
            // Starts just below the bottom edge, clear.
            EXPECT_NEAR(s.panel->presentationFrame().y(), H, 1e-6);
            EXPECT_NEAR(s.layer->presentationBackgroundColor()->alpha, 0, 1e-6);
        }
        // 0.125 s in, the panel is partway up: below its resting top H - 260 and above the bottom
        // edge.
        advance(0.125);
        for (auto& s : shown) {
            SCOPED_TRACE(s.kind);
            EXPECT_GT(s.panel->presentationFrame().y(), H - 260);
            EXPECT_LT(s.panel->presentationFrame().y(), H);
        }
        // 0.325 s in all, past the end of the slide.
        advance(0.2);
        window->layoutIfNeeded();
        for (auto& s : shown) {
            SCOPED_TRACE(s.kind);
            ASSERT_EQ(s.layer->superview(), window.get());
            ASSERT_EQ(s.panel->superview(), window.get());
            // The layer, then the panel right above it.
            auto& top = window->subviews();
            auto at = std::find(top.begin(), top.end(), s.layer);
            // Guards the next line: the layer must be found and must not be the last subview.
            ASSERT_TRUE(at != top.end() && at + 1 != top.end());
            EXPECT_EQ(*(at + 1), s.panel);
            expectRect(s.layer->frame(), 0, 0, W, H);
            EXPECT_EQ(s.layer->presentationBackgroundColor(), Color::black(0.4));
            EXPECT_TRUE(s.layer->isUserInteractionEnabled());
            // The panel rests 260 points high against the bottom edge, as at y = 407 on the
            // 375-wide screen in the slide-out test.
            expectRect(s.panel->frame(), 0, H - 260, W, 260);
            expectRect(s.panel->presentationFrame(), 0, H - 260, W, 260);
            EXPECT_FALSE(s.panel->backgroundColor());
            ASSERT_EQ(s.panel->subviews().size(), 2u);
            EXPECT_EQ(s.panel->subviews()[0], s.bar);
            EXPECT_EQ(s.panel->subviews()[1], s.wheel);
            expectRect(s.bar->frame(), 0, 0, W, 44);
            EXPECT_EQ(s.bar->backgroundColor(), Color::white());
            expectRect(s.wheel->frame(), 0, 44, W, 216);
            EXPECT_EQ(s.wheel->backgroundColor(), Color::white());
        }
        // The rows of the wheels: 44 high, black, system font 24, centred, named by the list.
        auto sheets = showAll({"一中", "二中", "三中"});
        advance(0.3);
        window->layoutIfNeeded();
        auto list = std::static_pointer_cast<MOFSPickerView>(sheets[0].wheel);
        // Rows of the two-level address wheel are half the width, since each level gets W / 2.
        auto address = std::static_pointer_cast<MOFSAddressPickerView>(sheets[1].wheel);
        struct Row {
            std::shared_ptr<View> view;
            const char* text;
            double width;
        } rows[] = {{list->viewForRow(0, 0), "一中", W},
                    {list->viewForRow(1, 0), "二中", W},
                    {address->viewForRow(1, 0), "浙江省", W / 2},
                    {address->viewForRow(0, 1), "北京", W / 2}};
        for (const auto& r : rows) {
            SCOPED_TRACE(r.text);
            auto label = std::dynamic_pointer_cast<Label>(r.view);
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), r.text);
            EXPECT_EQ(label->font(), Font::systemFont(24));
            EXPECT_EQ(label->textColor(), Color::black());
            EXPECT_EQ(label->textAlignment(), TextAlignment::Center);
            EXPECT_NEAR(label->frame().height(), 44, 1e-9);
            EXPECT_NEAR(label->frame().width(), r.width, 1e-9);
        }
        // Row 0, the selected one, sits at the wheel's centre: 216 / 2 = 108.
        EXPECT_NEAR(list->viewForRow(0, 0)->frame().midY(), 108, 1e-9);
        // Two rows below the selected one would end under the wheel's edge, which is the
        // screen's: the wheel shows only rows it holds whole.
        EXPECT_FALSE(list->viewForRow(2, 0));
        dismantleWindows();
        // Dropped before the next profile is used.
        window.reset();
    }
}

TEST_F(PickerSheet, SlidingOutDetachesUnlessShownAgain) {
    auto picker = MOFSPickerView::create();
    bool attachedInCallback = false, movingInCallback = false;
    picker->showMOFSPickerViewWithDataArray(
        {"一中", "二中"},
        [&](const std::string&) {
            // The caller hears of the choice while the sheet is on its way out.
            attachedInCallback = picker->bgView()->window() != nullptr;
            movingInCallback = View::areAnimationsRunningFor(*picker->bgView());
        },
        nullptr);
    advance(0.3);
    picker->toolBar()->commitAction();
    EXPECT_TRUE(attachedInCallback);
    EXPECT_TRUE(movingInCallback);
    advance(0.125);
    EXPECT_TRUE(picker->superview());
    advance(0.2);
    // After 0.325 s of sliding out, the wheel, the bar, the panel and the dim layer are all
    // detached.
    for (const auto& v : {std::static_pointer_cast<View>(picker), std::static_pointer_cast<View>(picker->toolBar()),
                          picker->bgView(), picker->containerView()}) {
        EXPECT_FALSE(v->superview());
    }

    // Shown again while sliding out: the end of the slide-out leaves it up.
    picker->showMOFSPickerViewWithDataArray({"一中"}, nullptr, nullptr);
    advance(0.3);
    picker->hiddenWithAnimation();
    // 0.1 s into the slide-out, before its end.
    advance(0.1);
    picker->showMOFSPickerViewWithDataArray({"一中"}, nullptr, nullptr);
    advance(0.5);
    EXPECT_EQ(picker->containerView()->superview(), window.get());
    EXPECT_EQ(picker->superview(), picker->bgView().get());
    // Up and at rest: 407 + 260 = 667, the bottom of the 375-wide screen.
    expectRect(picker->bgView()->presentationFrame(), 0, 407, 375, 260);
}

TEST_F(PickerSheet, AShownSheetSettles) {
    auto sheets = showAll({"一中", "二中", "三中", "四中", "五中", "六中", "七中"});
    advance(0.3);
    window->layoutIfNeeded();
    auto dir = testsupport::makeTempDir("picker");
    ASSERT_TRUE(renderWindowToPNG(*window, dir + "/first.png", 2));
    int displays = 0;
    // From here every display request is counted; a second of advancing and a second render must
    // add none, and no layout may stay scheduled.
    setDisplayHandler([&] { ++displays; });
    advance(0);
    advance(1);
    window->layoutIfNeeded();
    ASSERT_TRUE(renderWindowToPNG(*window, dir + "/second.png", 2));
    // Lets anything due after the second render run before the count is read.
    advance(0);
    setDisplayHandler({});
    EXPECT_EQ(displays, 0);
    EXPECT_FALSE(window->layoutScheduled_);
}

TEST_F(PickerSheet, RendersTheDimLayerTheBarAndTheWheel) {
    auto dir = testsupport::makeTempDir("picker");
    for (auto profile : {ScreenProfile::width320(), ScreenProfile::width375(), ScreenProfile::width414()}) {
        SCOPED_TRACE(profile.name);
        useProfile(profile);
        // A white window, so the dim layer's colour can be read off the pixels: 1 × (1 − 0.4) =
        // 0.6 per channel.
        window->setBackgroundColor(Color::white());
        const double W = profile.width, H = profile.height;
        auto list = MOFSPickerView::create();
        list->toolBar()->setTitleBarTitle(std::string("选择学校"));
        list->showMOFSPickerViewWithDataArray({"一中", "二中", "三中"}, nullptr, nullptr);
        advance(0.3);
        const auto path = dir + "/list-" + profile.name + ".png";
        ASSERT_TRUE(renderWindowToPNG(*window, path, 2));
        // Loaded at scale 2, the render's scale, so colorAtPoint takes points.
        auto img = graphics::Image::fromFile(path, 2);
        ASSERT_TRUE(img);
        auto dim = img->colorAtPoint(W / 2, 100);  // white under black at 0.4
        EXPECT_NEAR(dim.red, 0.6, 0.02);
        EXPECT_NEAR(dim.blue, 0.6, 0.02);
        auto bar = img->colorAtPoint(W / 2, H - 260 + 3);  // white bar, off the title's glyphs
        EXPECT_GT(bar.red + bar.green + bar.blue, 2.9);
        // 3 points from the left and 10 above the bottom: white wheel, clear of the centred row
        // texts.
        auto wheel = img->colorAtPoint(3, H - 10);
        EXPECT_GT(wheel.red + wheel.green + wheel.blue, 2.9);
        // The blue cancel text and the black selected row text are drawn somewhere.
        bool blue = false, dark = false;
        // The left end of the bar, which spans H - 260 to H - 216, where the cancel text is drawn.
        for (double x = 8; x < 50; x += 0.5) {
            for (double y = H - 250; y < H - 226; y += 0.5) {
                auto c = img->colorAtPoint(x, y);
                blue = blue || (c.blue > 0.7 && c.red < 0.5);
            }
        }
        for (double x = W / 2 - 30; x < W / 2 + 30; x += 0.5) {
            // H - 108 is the wheel's centre line, where the selected row sits, since the wheel
            // spans H - 216 to H.
            auto c = img->colorAtPoint(x, H - 108);
            dark = dark || (c.red + c.green + c.blue < 0.6);
        }
        EXPECT_TRUE(blue);
        EXPECT_TRUE(dark);
        dismantleWindows();
        window.reset();
    }
}

}  // namespace

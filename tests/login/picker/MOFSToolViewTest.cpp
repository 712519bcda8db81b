/*
 * Tests the three-label toolbar: its defaults at three screen widths, its layout with a long
 * title, the setter and getter pairs for optional titles and colors, and how taps reach the cancel
 * and commit callbacks. Every test builds its bar through `make`, which spans the current screen
 * width and lays the bar out in the fixture window before returning, so frames can be read at
 * once. The layout checks all follow one rule. Each side label is as wide as its measured default
 * text and sits 10 points in from the edge. The title fills what is left, with 10 points of gap on
 * each side.
 */
#include <gtest/gtest.h>

#include "login/picker/MOFSToolView.h"
#include "platform/ui/Gesture.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

class ToolBar : public UiTest {
protected:
    // Reads the width from the current screen profile, so a bar made after `useProfile` matches
    // that profile; the caller must already have a window from the fixture.
    std::shared_ptr<MOFSToolView> make() {
        auto bar = std::make_shared<MOFSToolView>(Rect{0, 0, mainScreenProfile().width, 44});
        bar->setBackgroundColor(Color::white());
        window->addSubview(bar);
        // Without this layout pass the frames asserted below would still be unset.
        window->layoutIfNeeded();
        return bar;
    }
};

TEST_F(ToolBar, FreshBarAtEveryWidth) {
    for (auto profile : {ScreenProfile::width320(), ScreenProfile::width375(), ScreenProfile::width414()}) {
        useProfile(profile);
        auto bar = make();
        EXPECT_EQ(bar->cancelBar()->text(), "取消");
        EXPECT_EQ(bar->titleBar()->text(), "标题");
        EXPECT_EQ(bar->commitBar()->text(), "完成");
        // On a fresh bar the labels show default texts, yet every override getter is empty:
        // defaults are not stored as overrides.
        EXPECT_FALSE(bar->cancelBarTitle());
        EXPECT_FALSE(bar->commitBarTitle());
        EXPECT_FALSE(bar->titleBarTitle());
        EXPECT_FALSE(bar->cancelBarTintColor());
        EXPECT_FALSE(bar->commitBarTintColor());
        EXPECT_FALSE(bar->titleBarTextColor());
        Color blue{0.09, 0.463, 0.906, 1};
        EXPECT_EQ(bar->cancelBar()->textColor(), blue);
        EXPECT_EQ(bar->commitBar()->textColor(), blue);
        EXPECT_EQ(bar->titleBar()->textColor(), Color::grey(0.804));
        for (auto& l : {bar->cancelBar(), bar->titleBar(), bar->commitBar()}) {
            EXPECT_EQ(l->font(), Font::systemFont(14));
            EXPECT_EQ(l->frame().y(), 0);
            EXPECT_EQ(l->frame().height(), 44);
        }
        EXPECT_EQ(bar->cancelBar()->textAlignment(), TextAlignment::Left);
        EXPECT_EQ(bar->titleBar()->textAlignment(), TextAlignment::Center);
        EXPECT_EQ(bar->commitBar()->textAlignment(), TextAlignment::Right);
        // Both side labels are expected to be this wide, because the default commit text is
        // measured the same as the cancel text.
        double side = measureText("取消", Font::systemFont(14)).width;
        EXPECT_NEAR(bar->cancelBar()->frame().x(), 10, 1e-9);
        EXPECT_NEAR(bar->cancelBar()->frame().width(), side, 1e-9);
        // The title starts at the 10-point edge inset, plus the cancel label, plus a 10-point gap.
        EXPECT_NEAR(bar->titleBar()->frame().x(), 20 + side, 1e-9);
        EXPECT_NEAR(bar->commitBar()->frame().maxX(), profile.width - 10, 1e-9);
        EXPECT_NEAR(bar->commitBar()->frame().width(), side, 1e-9);
        // The 40 is two 10-point edge insets plus two 10-point gaps, so at width 375 the title is
        // 375 - 40 - 2*side.
        EXPECT_NEAR(bar->titleBar()->frame().width(), profile.width - 40 - 2 * side, 1e-9);
        // Hairlines along the top and the bottom.
        auto top = bar->subviews().at(3);
        // Indices 3 and 4 assume the three labels come first among the subviews; adding a subview
        // ahead of the hairlines would shift them.
        auto bottom = bar->subviews().at(4);
        EXPECT_EQ(top->frame(), Rect(0, 0, profile.width, 0.5));
        // The bottom hairline starts at 44 - 0.5, so it ends exactly at the bar's lower edge.
        EXPECT_EQ(bottom->frame(), Rect(0, 43.5, profile.width, 0.5));
        EXPECT_EQ(top->backgroundColor(), Color::grey(0.804));
        // Releases the window holding this width's bar before the next profile is applied.
        window.reset();
    }
}

// The title text is far wider than the gap, yet the title frame keeps the computed width and the
// side labels keep theirs.
TEST_F(ToolBar, LongTitleShrinksBetweenTheSideLabels) {
    auto bar = make();
    bar->setTitleBarTitle(std::string("一个非常非常非常非常非常非常非常非常非常非常非常长的标题"));
    window->layoutIfNeeded();
    double side = measureText("取消", Font::systemFont(14)).width;
    EXPECT_NEAR(bar->cancelBar()->frame().width(), side, 1e-9);
    EXPECT_NEAR(bar->commitBar()->frame().width(), side, 1e-9);
    // 375 is the width of the profile this test runs under; the same formula as the width loop
    // above gives the title width.
    EXPECT_NEAR(bar->titleBar()->frame().width(), 375 - 40 - 2 * side, 1e-9);
    // Clearing the title leaves an empty label, not the default text.
    bar->setTitleBarTitle(std::nullopt);
    EXPECT_EQ(bar->titleBar()->text(), "");
    EXPECT_FALSE(bar->titleBarTitle());
    bar->setCancelBarTitle(std::string("关闭"));
    bar->setCommitBarTitle(std::string("确定"));
    EXPECT_EQ(bar->cancelBar()->text(), "关闭");
    EXPECT_EQ(bar->commitBarTitle(), "确定");
    bar->setTitleBarTextColor(Color::red_());
    EXPECT_EQ(bar->titleBar()->textColor(), Color::red_());
    bar->setTitleBarTextColor(std::nullopt);
    // After clearing, the title color falls back to a new Label's default, not to the grey a fresh
    // bar shows.
    EXPECT_EQ(bar->titleBar()->textColor(), Label().textColor());
    EXPECT_FALSE(bar->titleBarTextColor());
    bar->setCancelBarTintColor(Color::green_());
    EXPECT_EQ(bar->cancelBar()->tintColor(), Color::green_());
    EXPECT_EQ(bar->cancelBarTintColor(), Color::green_());
}

// The blocks are looked up at tap time, so replacing the cancel block sends later taps only to the
// new one.
TEST_F(ToolBar, TapsCallTheCallbackSetAtTheTimeOfTheTap) {
    auto bar = make();
    // No callback: a tap changes nothing.
    window->tap({12, 40});
    // `a` counts the first cancel block and `b` counts its replacement.
    int a = 0, b = 0, commits = 0;
    bar->setCancelBlock([&] { ++a; });
    bar->setCommitBlock([&] { ++commits; });
    window->tap({12, 2});  // anywhere in the label's height
    EXPECT_EQ(a, 1);
    // From here on cancel taps reach `b`; the `a` block no longer receives them.
    bar->setCancelBlock([&] { ++b; });
    window->tap({12, 22});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    // x = 360 lies inside the right-aligned commit label at width 375.
    window->tap({360, 22});
    EXPECT_EQ(commits, 1);
    // x = 187 is the middle of the title, so the running total must stay at the three taps already
    // counted.
    window->tap({187, 22});  // the title takes no taps
    EXPECT_EQ(a + b + commits, 3);
}

}  // namespace

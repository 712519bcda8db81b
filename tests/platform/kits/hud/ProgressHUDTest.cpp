/*
 * Checks the HUD kit through the UiTest fixture's window and advance clock. A HUD shown over a
 * view fades in over kAnimationDuration. Switching modes swaps the spinner for text or a custom
 * view, laid out around the bezel's centre. A delayed hide keeps the HUD shown until the delay is
 * spent, then runs the completion block. hideHUDForView takes the most recently added HUD first,
 * and a shown HUD swallows taps meant for controls beneath it.
 */
#include <gtest/gtest.h>

#include "platform/kits/hud/ProgressHUD.h"
#include "platform/ui/Button.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

class HudKit : public UiTest {};

TEST_F(HudKit, ModesTextAndDelayedHide) {
    auto target = std::make_shared<View>(Rect{0, 0, 300, 400});
    window->addSubview(target);
    auto h = hud::ProgressHUD::showHUDAddedTo(*target, true);
    EXPECT_EQ(h->frame(), target->bounds());
    EXPECT_EQ(hud::ProgressHUD::HUDForView(*target), h);
    EXPECT_FALSE(h->indicator()->isHidden());
    // Shown animated, the HUD starts fully transparent and reaches alpha 1 only after one
    // animation duration.
    EXPECT_EQ(h->presentationAlpha(), 0);
    advance(hud::ProgressHUD::kAnimationDuration);
    EXPECT_EQ(h->presentationAlpha(), 1);
    h->label()->setText("上传中");
    h->setMode(hud::Mode::Text);
    EXPECT_TRUE(h->indicator()->isHidden());
    window->layoutIfNeeded();
    // The target is 300 by 400, so the bezel is centred at (150, 200). In text mode its width is
    // the label's width plus one margin on each side.
    EXPECT_NEAR(h->bezelView()->center().x, 150, 1e-9);
    EXPECT_NEAR(h->bezelView()->center().y, 200, 1e-9);
    EXPECT_NEAR(h->bezelView()->frame().width(), h->label()->frame().width() + 2 * h->margin(), 1e-9);
    // A custom view takes the spinner's place.
    auto custom = std::make_shared<View>(Rect{0, 0, 30, 30});
    h->setCustomView(custom);
    h->setMode(hud::Mode::CustomView);
    window->layoutIfNeeded();
    EXPECT_FALSE(custom->isHidden());
    EXPECT_LT(custom->frame().maxY(), h->label()->frame().y());

    bool completed = false;
    h->setCompletionBlock([&] { completed = true; });
    h->setDimBackground(true);
    EXPECT_EQ(h->backgroundColor(), Color::black(0.5));
    // With a 1 s delay the HUD is still shown at 0.999 s. Once the delay and one fade have passed,
    // the completion block has run.
    h->hideAnimated(true, 1.0);
    advance(0.999);
    EXPECT_TRUE(h->isShown());
    advance(0.01 + hud::ProgressHUD::kAnimationDuration);
    EXPECT_TRUE(completed);
    EXPECT_EQ(h->superview(), target.get());  // stays: removal was not asked for
}

TEST_F(HudKit, HideForViewRemovesTheTopmost) {
    auto a = hud::ProgressHUD::showHUDAddedTo(*window, false);
    auto b = hud::ProgressHUD::showHUDAddedTo(*window, false);
    // The later-added HUD b goes first, so a is still in the window.
    EXPECT_TRUE(hud::ProgressHUD::hideHUDForView(*window, false));
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(a->superview(), window.get());
    // This starts a's animated hide, and a stays attached until the fade ends.
    EXPECT_TRUE(hud::ProgressHUD::hideHUDForView(*window, true));
    EXPECT_FALSE(hud::ProgressHUD::hideHUDForView(*window, true));  // already hiding
    advance(hud::ProgressHUD::kAnimationDuration);
    EXPECT_EQ(a->superview(), nullptr);
}

TEST_F(HudKit, TakesTheTouchesOfTheViewItCovers) {
    auto b = Button::create();
    b->setFrame({0, 0, 100, 100});
    int taps = 0;
    b->addTarget([&](Control&) { ++taps; }, ControlEventTouchUpInside);
    window->addSubview(b);
    hud::ProgressHUD::showHUDAddedTo(*window, false);
    // The tap lands inside the button's frame, but the full-window HUD receives it, so the
    // touch-up action never fires.
    window->tap({50, 50});
    EXPECT_EQ(taps, 0);
}

}  // namespace

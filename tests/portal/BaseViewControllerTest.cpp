/*
 * Tests the shared base screen controller: its pale page colour and white bar titles, the back
 * item it puts on the left of a navigation root, the mirrored right button from
 * setButtonWithImgName, and the error view it lays over its own view. Each test starts from a
 * fresh key window whose root is a plain home controller, with the main loop on a manual clock.
 * Queued presentation and navigation work only runs when settle() advances that clock. TearDown
 * resets the application and the loop and restores the real clock, so the next suite does not
 * inherit this state.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "portal/BaseViewController.h"

namespace {

// Gives every test a visible window rooted at home, so pages can be set as the root or presented
// from home.
class BaseViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock has to be on before anything is shown, so that presentations wait for
        // settle() rather than running on their own.
        foundation::MainLoop::shared().useManualClock();
        // Clears the shared application before the window is made, so no key window or presented
        // controller is left over from an earlier test.
        ui::Application::shared().reset();
        window = ui::Window::create();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Releases the window first, so its controllers are gone before the shared application and
        // loop are reset.
        window.reset();
        ui::Application::shared().reset();
        foundation::MainLoop::shared().reset();
        foundation::MainLoop::shared().useRealClock();
    }
    // One step of the manual clock, which lets pending pushes, presentations and dismissals
    // complete before the checks that follow.
    void settle() { foundation::MainLoop::shared().advance(1); }

    std::shared_ptr<ui::ViewController> home = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::Window> window;
};

}  // namespace

// A navigation root shown directly as the window's root has nothing to return to, so it gets no
// left item. A pushed screen does get one.
TEST_F(BaseViewControllerTest, RootOfAnUnpresentedStackGetsNoBackItemOthersDo) {
    auto root = std::make_shared<portal::BaseViewController>();
    auto nav = std::make_shared<ui::NavigationController>(root);
    window->setRootViewController(nav);
    settle();
    EXPECT_EQ(root->view()->backgroundColor(), ui::Color::rgb255(240, 247, 253));
    EXPECT_EQ(nav->navigationBar()->titleTextAttributes().foregroundColor, ui::Color::white());
    EXPECT_EQ(root->navigationItem().leftBarButtonItem(), nullptr);

    auto pushed = std::make_shared<portal::BaseViewController>();
    nav->pushViewController(pushed, false);
    settle();
    auto item = pushed->navigationItem().leftBarButtonItem();
    ASSERT_NE(item, nullptr);
    auto button = std::dynamic_pointer_cast<ui::Button>(item->customView());
    ASSERT_NE(button, nullptr);
    // 40 x 40, where the bar places it.
    EXPECT_EQ(button->frame().size, (ui::Size{40, 40}));
    EXPECT_EQ(nav->navigationBar()->leftView(), button);
    // Insets of {0, -20, 0, 20} move the button's content 20 points to the left inside its
    // 40-point frame.
    EXPECT_EQ(button->contentEdgeInsets(), (ui::EdgeInsets{0, -20, 0, 20}));
    EXPECT_EQ(button->titleLabel()->font(), ui::Font::systemFont(16));

    // Two on the stack: back pops at once.
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    // The tap leaves only the root on the stack, with no settle() needed first.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// When the whole navigation controller is presented from home, even its root gets a back item, and
// a tap dismisses the presentation.
TEST_F(BaseViewControllerTest, PresentedRootGetsABackItemThatDismisses) {
    auto root = std::make_shared<portal::BaseViewController>();
    auto nav = std::make_shared<ui::NavigationController>(root);
    home->presentViewController(nav, false);
    settle();
    auto item = root->navigationItem().leftBarButtonItem();
    ASSERT_NE(item, nullptr);
    std::dynamic_pointer_cast<ui::Button>(item->customView())->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    // The dismissal only completes once the loop runs, so the check waits for settle().
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

// The right button is the mirror of the left back button: its insets are {0, 20, 0, -20}, which
// move the content 20 points to the right. The screen is never shown, so the item is in place as
// soon as the call returns.
TEST_F(BaseViewControllerTest, RightButtonHasMirroredInsets) {
    auto screen = std::make_shared<portal::BaseViewController>();
    int taps = 0;
    // The action captures taps by reference, which holds because the button is used only inside
    // this test body.
    auto button = screen->setButtonWithImgName("set_btn_return", "", std::string("完成"), [&] { ++taps; }, false);
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem()->customView(), button);
    EXPECT_EQ(button->contentEdgeInsets(), (ui::EdgeInsets{0, 20, 0, -20}));
    EXPECT_EQ(button->titleForState(ui::ControlStateNormal), "完成");
    EXPECT_EQ(button->titleColorForState(ui::ControlStateHighlighted), ui::Color::gray());
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(taps, 1);
}

// showErrorView adds the error view over the screen's own view and sizes it to the full 375 by 667
// window. Its refresh button takes it off again.
TEST_F(BaseViewControllerTest, ErrorViewCoversTheScreenUntilRetry) {
    auto screen = std::make_shared<portal::BaseViewController>();
    window->setRootViewController(screen);
    screen->showErrorView();
    auto errorView = screen->errorView();
    ASSERT_NE(errorView, nullptr);
    EXPECT_EQ(errorView->superview(), screen->view().get());
    EXPECT_EQ(errorView->frame().size, (ui::Size{375, 667}));
    EXPECT_EQ(errorView->alpha(), 1);
    errorView->refreshBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(errorView->superview(), nullptr);
    // Shown again, it is the same view.
    screen->showErrorView();
    EXPECT_EQ(screen->errorView(), errorView);
    EXPECT_EQ(errorView->superview(), screen->view().get());
}

/*
 * Tests for the controller helper functions, all run on the UiTest fixture's window.
 * currentViewController and findBestViewController are checked as they walk from the window's root
 * through presented controllers, navigation stacks, tab selections and split views. The bar-item
 * setters are checked as they build left and right navigation items from a title or an image and
 * run a tap block. A last test covers setStatusBarColor and the list of controller class names
 * that allVCName returns and registerClassName extends.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/ui/DemoViewController.h"
#include "common/ui/UIViewControllerRCExtend.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

class ControllerHelpers : public UiTest {};

// The walk is expected to go from the navigation's top (root), into the full-screen tab presented
// on it, through its selected index 1, and then to the top of that tab's navigation, which is
// inner.
TEST_F(ControllerHelpers, CurrentControllerFollowsPresentationNavigationAndTabs) {
    auto root = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(root);
    window->setRootViewController(nav);
    // The navigation holds only root, so root is its top and the current controller.
    EXPECT_EQ(currentViewController(), root);

    auto inner = std::make_shared<ViewController>();
    auto innerNav = std::make_shared<NavigationController>(inner);
    auto tab = std::make_shared<TabBarController>();
    tab->setViewControllers({std::make_shared<ViewController>(), innerNav});
    tab->setSelectedIndex(1);
    tab->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    root->presentViewController(tab, false);
    EXPECT_EQ(currentViewController(), inner);

    auto empty = std::make_shared<NavigationController>();
    // A navigation or tab with no children has nothing to descend into, so the container itself
    // comes back.
    EXPECT_EQ(findBestViewController(empty), empty);
    auto emptyTab = std::make_shared<TabBarController>();
    EXPECT_EQ(findBestViewController(emptyTab), emptyTab);
    auto split = std::make_shared<SplitViewController>();
    auto detail = std::make_shared<ViewController>();
    split->setViewControllers({std::make_shared<ViewController>(), detail});
    // For a split view the second controller, the detail, is the expected answer, not the first.
    EXPECT_EQ(findBestViewController(split), detail);
}

// Each width maps to one font size: 320 gives 14, 375 gives 16 and 414 gives 18. The title gains a
// trailing space ("完成" becomes "完成 "), and the highlighted state shares the normal attributes.
TEST_F(ControllerHelpers, TitleItemFontFollowsTheWindowWidth) {
    const std::pair<ScreenProfile, double> cases[] = {
        {ScreenProfile::width320(), 14}, {ScreenProfile::width375(), 16}, {ScreenProfile::width414(), 18}};
    for (auto& [profile, size] : cases) {
        useProfile(profile);
        auto vc = std::make_shared<ViewController>();
        int taps = 0;
        setRightItemWithTitle(*vc, "完成", [&] { ++taps; });
        auto item = vc->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->title(), "完成 ");
        EXPECT_EQ(item->style(), BarButtonItemStyle::Done);
        auto attrs = item->titleTextAttributes(ControlStateNormal);
        ASSERT_TRUE(attrs);
        EXPECT_EQ(attrs->font, Font::systemFont(size));
        EXPECT_EQ(attrs->foregroundColor, Color::black());
        EXPECT_EQ(item->titleTextAttributes(ControlStateHighlighted), attrs);
        // Two triggers counting 2 show that the block stays attached and runs on every tap, not
        // once.
        item->trigger();
        item->trigger();
        EXPECT_EQ(taps, 2);
    }
}

TEST_F(ControllerHelpers, BarItemsShowInTheBarAndTapsRunTheirBlocks) {
    auto vc = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(vc);
    window->setRootViewController(nav);
    int left = 0, right = 0;
    setLeftItemWithImage(*vc, "icon_back_btn_normal", [&] { ++left; });
    auto first = vc->navigationItem().leftBarButtonItem();
    // Setting the left item again replaces the item object. The tap below leaves left at 10, not 1
    // or 11, so only the later block runs.
    setLeftItemWithImage(*vc, "icon_back_btn_normal", [&] { left += 10; });
    EXPECT_NE(vc->navigationItem().leftBarButtonItem(), first);
    setRightItemWithTitle(*vc, "保存", Color::red_(), [&] { ++right; });
    EXPECT_EQ(vc->navigationItem().rightBarButtonItem()->titleTextAttributes(ControlStateNormal)->foregroundColor,
              Color::red_());
    window->layoutIfNeeded();

    auto leftButton = std::dynamic_pointer_cast<Button>(vc->navigationItem().leftBarButtonItem()->customView());
    ASSERT_TRUE(leftButton);
    // The image button is 40 x 50. A -20 left inset pulls the image toward the left edge; the
    // right image button at the end uses -20 on the right instead.
    EXPECT_EQ(leftButton->frame().size, Size(40, 50));
    EXPECT_EQ(leftButton->imageEdgeInsets(), EdgeInsets({0, -20, 0, 0}));
    ASSERT_TRUE(leftButton->currentImage());
    // (20, 25) is the centre of the 40 x 50 button, converted to window coordinates before the
    // tap.
    window->tap(leftButton->convertPointToView({20, 25}, nullptr));
    EXPECT_EQ(left, 10);

    // A title item has no custom view; its view sits directly in the navigation bar.
    auto rightView = vc->navigationItem().rightBarButtonItem()->view();
    ASSERT_TRUE(rightView);
    EXPECT_EQ(rightView->superview(), nav->navigationBar().get());
    window->tap(rightView->convertPointToView({5, 5}, nullptr));
    EXPECT_EQ(right, 1);

    setRightItemWithImage(*vc, "icon_more", [] {});
    auto rb = std::dynamic_pointer_cast<Button>(vc->navigationItem().rightBarButtonItem()->customView());
    EXPECT_EQ(rb->imageEdgeInsets(), EdgeInsets({0, 0, 0, -20}));
}

TEST_F(ControllerHelpers, StatusBarColourAndClassNames) {
    // Listed before any instance exists.
    auto names = allVCName();
    auto vc = std::make_shared<DemoViewController>();
    // setStatusBarColor is expected to set the application-wide status bar background, not a
    // property of the controller.
    setStatusBarColor(*vc, Color::rgb255(1, 2, 3));
    EXPECT_EQ(Application::shared().statusBarBackgroundColor(), Color::rgb255(1, 2, 3));
    EXPECT_NE(std::find(names.begin(), names.end(), "DemoViewController"), names.end());
    // The platform's base classes are not the application's.
    for (const char* platformClass : {"ViewController", "SplitViewController", "NavigationController"})
        EXPECT_EQ(std::find(names.begin(), names.end(), platformClass), names.end()) << platformClass;
    // Every listed name contains "ViewController".
    for (auto& n : names) EXPECT_NE(n.find("ViewController"), std::string::npos);
    // Listed in the order registered; a platform class registered again stays out.
    registerClassName("ZLateViewController");
    registerClassName("ViewController");
    registerClassName("ZLateView");
    auto later = allVCName();
    ASSERT_EQ(later.size(), names.size() + 1);
    EXPECT_EQ(later.back(), "ZLateViewController");
    // Touching view() loads it; the demo controller's view is expected to have no subviews.
    vc->view();
    EXPECT_TRUE(vc->view()->subviews().empty());
}

}  // namespace

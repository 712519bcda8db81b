#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

std::vector<std::string> gLog;

class Logged : public ViewController {
public:
    explicit Logged(std::string name) : name_(std::move(name)) {}
    void viewDidLoad() override { gLog.push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { gLog.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { gLog.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { gLog.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { gLog.push_back(name_ + ".didDisappear"); }

private:
    std::string name_;
};

using Log = std::vector<std::string>;

class ControllerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        gLog.clear();
    }
};

TEST_F(ControllerTest, RootAppearsWhenWindowBecomesVisible) {
    auto w = Window::create();
    auto a = std::make_shared<Logged>("A");
    w->setRootViewController(a);
    EXPECT_EQ(gLog, Log({"A.load"}));
    w->makeKeyAndVisible();
    EXPECT_EQ(gLog, Log({"A.load", "A.willAppear", "A.didAppear"}));
    EXPECT_EQ(a->view()->frame(), w->bounds());
    EXPECT_EQ(w->subviews().front(), a->view());
    EXPECT_EQ(Application::shared().keyWindow(), w);
}

TEST_F(ControllerTest, PushAndPopFollowThePlatformOrder) {
    auto a = std::make_shared<Logged>("A");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    gLog.clear();
    auto b = std::make_shared<Logged>("B");
    nav->pushViewController(b, true);
    EXPECT_EQ(gLog, Log({"B.load", "A.willDisappear", "B.willAppear"}));
    EXPECT_EQ(b->navigationController(), nav.get());
    advance(ViewController::transitionDuration());
    EXPECT_EQ(gLog, Log({"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
    EXPECT_EQ(a->view()->superview(), nullptr);
    ASSERT_FALSE(nav->navigationBar()->backButton()->isHidden());

    gLog.clear();
    // The back button pops.
    auto back = nav->navigationBar()->backButton();
    window->layoutIfNeeded();
    Point p = back->convertPointToView({5, 5}, nullptr);
    window->tap(p);
    advance(1);
    EXPECT_EQ(gLog, Log({"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(b->navigationController(), nullptr);
}

TEST_F(ControllerTest, BarOutlivingItsControllerIsInert) {
    auto a = std::make_shared<Logged>("A");
    auto b = std::make_shared<Logged>("B");
    auto nav = std::make_shared<NavigationController>(a);
    nav->pushViewController(b, false);
    nav->view();
    auto bar = nav->navigationBar();
    ASSERT_FALSE(bar->backButton()->isHidden());
    nav.reset();
    // A title change on a controller that outlived the stack reloads the bar.
    b->setTitle("after");
    bar->backButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_TRUE(bar->backButton()->isHidden());
}

TEST_F(ControllerTest, PopToRootAndHiddenBar) {
    auto a = std::make_shared<Logged>("A");
    auto nav = std::make_shared<NavigationController>(a);
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    nav->pushViewController(std::make_shared<Logged>("B"), false);
    nav->pushViewController(std::make_shared<Logged>("C"), false);
    gLog.clear();
    auto popped = nav->popToRootViewController(false);
    EXPECT_EQ(popped.size(), 2u);
    EXPECT_EQ(gLog, Log({"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    EXPECT_EQ(a->view()->frame(), window->bounds());
    EXPECT_EQ(nav->popViewController(false), nullptr);
}

TEST_F(ControllerTest, FullScreenPresentationHidesAndRestoresThePresenter) {
    auto a = std::make_shared<Logged>("A");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    gLog.clear();
    auto m = std::make_shared<Logged>("M");
    m->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    bool presented = false;
    a->presentViewController(m, true, [&] { presented = true; });
    EXPECT_EQ(nav->presentedViewController(), m);
    EXPECT_EQ(m->presentingViewController(), nav.get());
    EXPECT_FALSE(presented);
    advance(ViewController::transitionDuration());
    EXPECT_TRUE(presented);
    EXPECT_EQ(gLog, Log({"M.load", "A.willDisappear", "M.willAppear", "M.didAppear", "A.didDisappear"}));
    EXPECT_EQ(nav->view()->superview(), nullptr);

    // A second presentation on the same presenter is refused.
    bool second = false;
    a->presentViewController(std::make_shared<Logged>("N"), false, [&] { second = true; });
    EXPECT_FALSE(second);

    gLog.clear();
    bool dismissed = false;
    m->dismissViewController(false, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(gLog, Log({"M.willDisappear", "A.willAppear", "A.didAppear", "M.didDisappear"}));
    EXPECT_EQ(nav->view()->superview(), window.get());
    EXPECT_EQ(window->subviews().front(), nav->view());
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

TEST_F(ControllerTest, SheetKeepsThePresenterVisible) {
    auto a = std::make_shared<Logged>("A");
    window->setRootViewController(a);
    gLog.clear();
    auto s = std::make_shared<Logged>("S");
    s->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
    a->presentViewController(s, false);
    EXPECT_EQ(gLog, Log({"S.load", "S.willAppear", "S.didAppear"}));
    EXPECT_GT(s->view()->frame().y(), 0);
    gLog.clear();
    a->dismissViewController(false);
    EXPECT_EQ(gLog, Log({"S.willDisappear", "S.didDisappear"}));
}

TEST_F(ControllerTest, TabBarForwardsToTheSelectedTab) {
    auto tab = std::make_shared<TabBarController>();
    auto a = std::make_shared<Logged>("A");
    auto b = std::make_shared<Logged>("B");
    tab->setViewControllers({a, b});
    window->setRootViewController(tab);
    EXPECT_EQ(gLog, Log({"A.load", "A.willAppear", "A.didAppear"}));
    gLog.clear();
    tab->setSelectedIndex(1);
    EXPECT_EQ(gLog, Log({"A.willDisappear", "A.didDisappear", "B.load", "B.willAppear", "B.didAppear"}));
    EXPECT_EQ(a->tabBarController(), tab.get());
}

}  // namespace

/*
 * Tests the order of view-controller lifecycle calls for windows, navigation pushes and pops,
 * modal presentations and tab switches. Each Logged controller appends "name.event" to the shared
 * gLog, and each test compares that log with the expected sequence. ControllerTest clears gLog
 * before each test, and most tests clear it again after setup so only the step under test is
 * compared. Animated transitions finish only after advance() moves the fixture's clock past
 * ViewController::transitionDuration(). The last test shows a screen that sets its own title and
 * left item in viewDidLoad in three ways, then checks the rendered pixels and the item's action.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Render.h"
#include "platform/ui/TabBarController.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

// Shared by every Logged instance, so entries from different controllers interleave in callback
// order; it must be cleared between tests.
std::vector<std::string> gLog;

// The animated flag is ignored, so the log records only the order of calls, not whether a
// transition was animated.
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

// A screen that dresses its own bar when its view loads: a title and a red square as its
// left item, which pops it.
class DressedInLoad : public ViewController {
public:
    void viewDidLoad() override {
        setTitle("账号启用设置");
        // A 20x20 image filled entirely with red, so the pixel check can count pure-red pixels
        // inside the button's frame.
        auto red = Image::create({20, 20}, 1, false, [](graphics::Canvas& c) { c.fillRect({0, 0, 20, 20}, Color::red_()); });
        auto button = std::make_shared<Button>();
        button->setFrame({0, 0, 40, 40});
        button->setImage(red, ControlStateNormal);
        button->addTarget(
            [this](Control&) {
                // Counted before the pop, so a tap is recorded even when the screen has no
                // navigation controller; the pop is not animated, so the stack shrinks at once.
                ++pops;
                if (auto nav = navigationController()) nav->popViewController(false);
            },
            ControlEventTouchUpInside);
        // Kept so the test can compare it with the bar's left view and find it on screen.
        left = button;
        navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(button));
    }
    std::shared_ptr<Button> left;
    int pops = 0;
};

class ControllerTest : public UiTest {
protected:
    // Clearing after the base SetUp drops anything logged before the test body runs.
    void SetUp() override {
        UiTest::SetUp();
        gLog.clear();
    }
};

TEST_F(ControllerTest, RootAppearsWhenWindowBecomesVisible) {
    auto w = Window::create();
    auto a = std::make_shared<Logged>("A");
    w->setRootViewController(a);
    // Setting a root loads its view at once, but the appear calls wait until the window is made
    // visible.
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
    // With animation, the will-calls fire when the push starts; the did-calls wait for the
    // transition to end.
    EXPECT_EQ(gLog, Log({"B.load", "A.willDisappear", "B.willAppear"}));
    EXPECT_EQ(b->navigationController(), nav.get());
    advance(ViewController::transitionDuration());
    EXPECT_EQ(gLog, Log({"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
    // Once the push ends, the covered controller's view is removed from the hierarchy.
    EXPECT_EQ(a->view()->superview(), nullptr);
    ASSERT_FALSE(nav->navigationBar()->backButton()->isHidden());

    gLog.clear();
    // The back button pops.
    auto back = nav->navigationBar()->backButton();
    // Layout gives the back button its final frame before (5, 5) is converted to window
    // coordinates (a nullptr target means the window).
    window->layoutIfNeeded();
    Point p = back->convertPointToView({5, 5}, nullptr);
    window->tap(p);
    // One unit of the fixture's clock lets the pop animation finish, as the full log below
    // requires.
    advance(1);
    EXPECT_EQ(gLog, Log({"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(b->navigationController(), nullptr);
}

// The bar is still held after the navigation controller is released; the test checks only that its
// back button ends up hidden after a title change and a tap.
TEST_F(ControllerTest, BarOutlivingItsControllerIsInert) {
    auto a = std::make_shared<Logged>("A");
    auto b = std::make_shared<Logged>("B");
    auto nav = std::make_shared<NavigationController>(a);
    nav->pushViewController(b, false);
    // Loading the view without a window is enough for the bar to reflect the two-deep stack.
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
    // Both B and C are returned, but only the top, C, gets disappear calls, since B was never
    // visible.
    auto popped = nav->popToRootViewController(false);
    EXPECT_EQ(popped.size(), 2u);
    EXPECT_EQ(gLog, Log({"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    // With the bar hidden, the root's view fills the whole window.
    EXPECT_EQ(a->view()->frame(), window->bounds());
    // Popping a one-deep stack removes nothing and returns nullptr.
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
    // A is a child of nav, so the presentation is made from nav, which becomes the presenting
    // controller.
    a->presentViewController(m, true, [&] { presented = true; });
    EXPECT_EQ(nav->presentedViewController(), m);
    EXPECT_EQ(m->presentingViewController(), nav.get());
    EXPECT_FALSE(presented);
    advance(ViewController::transitionDuration());
    EXPECT_TRUE(presented);
    // Full screen: M finishes appearing before A's didDisappear, and the presenter's view then
    // leaves the window.
    EXPECT_EQ(gLog, Log({"M.load", "A.willDisappear", "M.willAppear", "M.didAppear", "A.didDisappear"}));
    EXPECT_EQ(nav->view()->superview(), nullptr);

    // A second presentation on the same presenter is refused.
    bool second = false;
    // The presenter already has a presented controller, so this call is refused and its completion
    // never runs.
    a->presentViewController(std::make_shared<Logged>("N"), false, [&] { second = true; });
    EXPECT_FALSE(second);

    gLog.clear();
    bool dismissed = false;
    // A non-animated dismiss runs the completion synchronously; A.didAppear comes before
    // M.didDisappear, the reverse of presentation.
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
    // A page sheet sends no disappear calls to the presenter, and its frame starts below the top
    // of the window.
    EXPECT_EQ(gLog, Log({"S.load", "S.willAppear", "S.didAppear"}));
    EXPECT_GT(s->view()->frame().y(), 0);
    gLog.clear();
    // Dismissing from the presenter also removes the sheet.
    a->dismissViewController(false);
    EXPECT_EQ(gLog, Log({"S.willDisappear", "S.didDisappear"}));
}

TEST_F(ControllerTest, TabBarForwardsToTheSelectedTab) {
    auto tab = std::make_shared<TabBarController>();
    auto a = std::make_shared<Logged>("A");
    auto b = std::make_shared<Logged>("B");
    tab->setViewControllers({a, b});
    window->setRootViewController(tab);
    // Only the selected tab (index 0 here) loads; B loads when it is first selected.
    EXPECT_EQ(gLog, Log({"A.load", "A.willAppear", "A.didAppear"}));
    gLog.clear();
    tab->setSelectedIndex(1);
    // Unlike a push, the old tab finishes disappearing before the new one loads.
    EXPECT_EQ(gLog, Log({"A.willDisappear", "A.didDisappear", "B.load", "B.willAppear", "B.didAppear"}));
    EXPECT_EQ(a->tabBarController(), tab.get());
}

}  // namespace

TEST_F(ControllerTest, APushedScreenShowsTheTitleAndLeftItemItSetsWhenItsViewLoads) {
    struct Row {
        const char* name;
        std::function<void(NavigationController&, std::shared_ptr<ViewController>)> show;
    };
    const std::vector<Row> rows = {
        {"pushed animated", [](NavigationController& n, std::shared_ptr<ViewController> s) { n.pushViewController(s, true); }},
        {"pushed", [](NavigationController& n, std::shared_ptr<ViewController> s) { n.pushViewController(s, false); }},
        {"set as the stack's top",
         [](NavigationController& n, std::shared_ptr<ViewController> s) {
             // Keeps the existing root and replaces the rest of the stack with the screen.
             n.setViewControllers({n.viewControllers().front(), s}, false);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new stack for each row; the white bar makes the dark title pixels and the red item
        // stand out.
        auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        nav->navigationBar()->setBarTintColor(Color::white());
        window->setRootViewController(nav);
        auto screen = std::make_shared<DressedInLoad>();
        row.show(*nav, screen);
        advance(ViewController::transitionDuration());
        window->layoutIfNeeded();

        auto bar = nav->navigationBar();
        EXPECT_EQ(bar->titleLabel()->text(), "账号启用设置");
        EXPECT_EQ(bar->leftView(), screen->left);
        EXPECT_TRUE(bar->backButton()->isHidden());

        // What a person sees: the red item at the left and the title's letters in the middle.
        auto img = renderView(*window, 1);
        ASSERT_TRUE(img);
        // The button is 40x40 and the image 20x20, so at scale 1 there are at most 400 red pixels;
        // more than 300 means most of the picture was drawn.
        Rect item = screen->left->convertRectToView(screen->left->bounds(), nullptr);
        int red = 0;
        for (int y = int(item.minY()); y < int(item.maxY()); ++y) {
            for (int x = int(item.minX()); x < int(item.maxX()); ++x) {
                Color c = img->pixelAt(x, y);
                // The bool adds 0 or 1, counting only near-pure red pixels.
                red += c.red > 0.9 && c.green < 0.1 && c.blue < 0.1;
            }
        }
        EXPECT_GT(red, 300) << "the item's picture is drawn";
        Rect title = bar->titleLabel()->convertRectToView(bar->titleLabel()->bounds(), nullptr);
        ASSERT_GT(title.width(), 0);
        int dark = 0;
        for (int y = int(title.minY()); y < int(title.maxY()); ++y) {
            // Against the white bar, pixels with red below 0.3 can only come from drawn text.
            for (int x = int(title.minX()); x < int(title.maxX()); ++x) dark += img->pixelAt(x, y).red < 0.3;
        }
        EXPECT_GT(dark, 50) << "the title's letters are drawn";

        // The item is the screen's own, with its own action.
        window->tap(item.center());
        advance(1);
        EXPECT_EQ(screen->pops, 1);
        EXPECT_EQ(nav->viewControllers().size(), 1u);
        // Detaching the stack from the window before the next row starts a new one.
        window->setRootViewController(nullptr);
    }
}

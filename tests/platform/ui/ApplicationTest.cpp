/*
 * Checks the Application singleton with the fixture's window. Windows are ordered by level, then
 * by creation, one of them is the key window, and released windows drop out of the list. Also
 * covers openURL answers delivered on the next main-loop turn, the exit hook, badge and status bar
 * state, supported orientations taken from the root controller or the delegate, and the fixed
 * screen profiles.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

class ApplicationTest : public UiTest {};

TEST_F(ApplicationTest, WindowsByLevelKeyWindowAndRelease) {
    auto alert = Window::create();
    alert->setWindowLevel(kWindowLevelAlert);
    auto normal2 = Window::create();
    // alert has the higher level, so it comes last even though it was created first; normal2
    // follows the fixture window by creation order.
    auto windows = Application::shared().windows();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0], window);
    EXPECT_EQ(windows[1], normal2);
    EXPECT_EQ(windows[2], alert);
    // Clearing the local copy drops its references, so the resets below really release the
    // windows.
    windows.clear();
    EXPECT_EQ(Application::shared().keyWindow(), window);
    normal2->makeKeyWindow();
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_TRUE(normal2->isKeyWindow());
    // The application does not keep windows alive.
    normal2.reset();
    // Releasing the key window leaves no key window at all; the key role does not pass to another
    // window.
    EXPECT_EQ(Application::shared().keyWindow(), nullptr);
    EXPECT_EQ(Application::shared().windows().size(), 2u);
    alert.reset();
    EXPECT_EQ(Application::shared().windows().size(), 1u);
    // keyWindowWidth still answers 375 even though keyWindow is null.
    EXPECT_EQ(Application::shared().keyWindowWidth(), 375);
}

TEST_F(ApplicationTest, OpenURLIsRecordedAndAnswered) {
    auto& app = Application::shared();
    std::vector<bool> answers;
    // The telprompt URL succeeds and is recorded, while mqq fails because no scheme has been made
    // openable yet. Both answers arrive only after runPending.
    app.openURL("telprompt:10086", [&](bool ok) { answers.push_back(ok); });
    app.openURL("mqq://im/chat?chat_type=wpa", [&](bool ok) { answers.push_back(ok); });
    foundation::MainLoop::shared().runPending();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"telprompt:10086"});
    app.setOpenableSchemes({"mqq"});
    // Schemes are compared without regard to case, so MQQ matches mqq.
    EXPECT_TRUE(app.canOpenURL("MQQ://x"));
    EXPECT_FALSE(app.canOpenURL("nothing"));
}

TEST_F(ApplicationTest, ExitHookBadgeStatusBarAndOrientation) {
    auto& app = Application::shared();
    int code = -1;
    // terminate calls the hook with the code, and the test goes on running afterwards.
    app.setExitHook([&](int c) { code = c; });
    app.terminate(0);
    EXPECT_EQ(code, 0);
    app.setApplicationIconBadgeNumber(3);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
    app.setStatusBarStyle(StatusBarStyle::LightContent);
    EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::LightContent);
    // The status bar has no background colour until one is set through statusBar().
    EXPECT_FALSE(app.statusBarBackgroundColor());
    app.statusBar()->setBackgroundColor(Color::red_());
    EXPECT_EQ(app.statusBarBackgroundColor(), Color::red_());

    struct Landscape : ViewController {
        unsigned supportedInterfaceOrientations() const override { return OrientationMaskLandscapeRight; }
    };
    auto nav = std::make_shared<NavigationController>(std::make_shared<Landscape>());
    window->setRootViewController(nav);
    // The navigation controller reports the orientations of its root controller, Landscape.
    EXPECT_EQ(app.supportedInterfaceOrientations(window.get()), OrientationMaskLandscapeRight);
    struct Delegate : ApplicationDelegate {
        std::optional<unsigned> supportedInterfaceOrientationsForWindow(Window*) override {
            return OrientationMaskPortrait;
        }
    };
    // Once set, the delegate's answer replaces the one taken from the view controllers.
    app.setDelegate(std::make_shared<Delegate>());
    EXPECT_EQ(app.supportedInterfaceOrientations(window.get()), OrientationMaskPortrait);
    app.requestGeometryUpdate(OrientationMaskLandscapeRight);
    EXPECT_EQ(app.orientationRequests().back(), OrientationMaskLandscapeRight);

    // A request for no supported orientation is refused with the reason, later; one
    // that names a supported orientation is not.
    std::vector<std::string> errors;
    app.requestGeometryUpdate(OrientationMaskLandscapeRight, [&](const std::string& e) { errors.push_back(e); });
    // This mask includes portrait, which is supported, so it is accepted; the landscapeRight-only
    // request above is refused after runPending.
    app.requestGeometryUpdate(OrientationMaskPortrait | OrientationMaskLandscapeLeft,
                              [&](const std::string& e) { errors.push_back(e); });
    EXPECT_TRUE(errors.empty());
    foundation::MainLoop::shared().runPending();
    EXPECT_EQ(errors, std::vector<std::string>{"None of the requested orientations are supported by the view "
                                               "controller. Requested: landscapeRight; Supported: portrait"});
}

TEST(ScreenProfiles, NativeSizes) {
    struct Case {
        ScreenProfile p;
        // The native sizes are twice the point size for widths 320 and 375, and three times for
        // 390 and 414: for example, 414 × 3 = 1242.
        double w, h, nw, nh;
    } cases[] = {{ScreenProfile::width320(), 320, 568, 640, 1136},
                 {ScreenProfile::width375(), 375, 667, 750, 1334},
                 {ScreenProfile::width390(), 390, 844, 1170, 2532},
                 {ScreenProfile::width414(), 414, 736, 1242, 2208}};
    for (auto& c : cases) {
        EXPECT_EQ(c.p.width, c.w);
        EXPECT_EQ(c.p.height, c.h);
        EXPECT_EQ(c.p.nativeWidth(), c.nw);
        EXPECT_EQ(c.p.nativeHeight(), c.nh);
        // forWidth must return the profile whose width was asked for.
        EXPECT_EQ(ScreenProfile::forWidth(c.w).width, c.w);
    }
}

}  // namespace

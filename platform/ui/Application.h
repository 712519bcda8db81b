#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/graphics/Color.h"
#include "platform/ui/Screen.h"

namespace ui {

class Window;
class View;

enum class StatusBarStyle { Default, LightContent, DarkContent };

// Orientation masks.
enum InterfaceOrientationMask : unsigned {
    OrientationMaskPortrait = 1u << 1,
    OrientationMaskPortraitUpsideDown = 1u << 2,
    OrientationMaskLandscapeRight = 1u << 3,
    OrientationMaskLandscapeLeft = 1u << 4,
    OrientationMaskLandscape = (1u << 3) | (1u << 4),
    OrientationMaskAll = 0x1Eu,
    OrientationMaskAllButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
};

enum class ApplicationState { Active, Inactive, Background };

// The way the screen is turned.
enum class InterfaceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

// Life-cycle notifications, posted on the default notification centre (see ApplicationMain.h).
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";

// What the application was started with.
struct LaunchOptions {
    // The user info of the push the application was started from.
    std::optional<nlohmann::json> remoteNotification;
};

// The application's hooks into the app: the app's delegate implements what it needs.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(const LaunchOptions&) { return true; }
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidEnterBackground() {}
    // An address opened with the application (a chat platform's callback); true when handled.
    virtual bool openURL(const std::string&) { return false; }
    // A universal link that continued into the application; true when handled.
    virtual bool continueUserActivity(const std::string&) { return false; }
    // Orientations a window may take; absent: the application's default (portrait).
    virtual std::optional<unsigned> supportedInterfaceOrientationsForWindow(Window*) { return std::nullopt; }
};

// The application object: its windows (ordered by level), the key window, status bar,
// orientation, badge, links opened in other apps, and the way out of the process.
class Application {
public:
    static Application& shared();

    // Live windows, by level, then in the order they were made (hidden ones too).
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;
    // Width of the key window's bounds (the main screen's width when there is none).
    double keyWindowWidth() const;

    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }

    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle s) { statusBarStyle_ = s; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool h) { statusBarHidden_ = h; }
    // The system status bar, as a view whose background colour shows behind the bar.
    std::shared_ptr<View> statusBar();
    std::optional<graphics::Color> statusBarBackgroundColor() const;

    unsigned supportedInterfaceOrientations(Window* w) const;
    // Orientation requests (scene geometry updates), newest last. A request for no
    // orientation the key window supports is refused: the error handler gets the reason
    // on a later turn of the main loop, and the screen stays as it is.
    void requestGeometryUpdate(unsigned mask, std::function<void(const std::string& error)> errorHandler = {});
    const std::vector<unsigned>& orientationRequests() const { return orientationRequests_; }
    // How the screen is turned now (the screen that shows the windows sets it).
    InterfaceOrientation interfaceOrientation() const { return orientation_; }
    void setInterfaceOrientation(InterfaceOrientation o) { orientation_ = o; }

    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long n) { badge_ = n; }

    ApplicationState applicationState() const { return state_; }
    void setApplicationState(ApplicationState s) { state_ = s; }

    // Links to other apps: recorded, answered through the completion (YES when the
    // scheme can be opened).
    bool canOpenURL(const std::string& url) const;
    void openURL(const std::string& url, std::function<void(bool)> completion = {});
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    void setOpenableSchemes(std::set<std::string> schemes) { schemes_ = std::move(schemes); }

    // Ends the process through the exit hook (tests replace it).
    void terminate(int code = 0);
    void setExitHook(std::function<void(int)> hook) { exitHook_ = std::move(hook); }

    // Tests: forget windows, key window, status bar, badge, links, hooks.
    void reset();

    // Used by Window.
    void registerWindow(Window* w);
    void unregisterWindow(Window* w);
    void setKeyWindow(Window* w);
    Window* keyWindowRaw() const { return key_; }

private:
    Application();
    std::vector<Window*> windows_;
    Window* key_ = nullptr;
    std::shared_ptr<ApplicationDelegate> delegate_;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool statusBarHidden_ = false;
    std::shared_ptr<View> statusBar_;
    std::vector<unsigned> orientationRequests_;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    long badge_ = 0;
    ApplicationState state_ = ApplicationState::Active;
    std::vector<std::string> openedURLs_;
    std::set<std::string> schemes_;
    std::function<void(int)> exitHook_;
};

}  // namespace ui

/*
 * Drives the application life cycle. Each step sets the shared Application's state, calls the
 * delegate that Application::shared() holds (if any), and then posts the matching notification.
 * applicationMain queues the launch, so it runs on the first turn of the loop that run() starts.
 */
#include "platform/ui/ApplicationMain.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace ui {

namespace {
// The delegate is read again on each call, so a delegate replaced later still gets the events that
// follow.
ApplicationDelegate* currentDelegate() { return Application::shared().delegate().get(); }
}  // namespace

bool finishLaunching(const LaunchOptions& options) {
    bool ok = true;
    // Without a delegate, the launch counts as a success. A false answer is returned, but the
    // notification and activation still happen.
    if (auto* d = currentDelegate()) ok = d->didFinishLaunchingWithOptions(options);
    foundation::NotificationCenter::defaultCenter().post(kApplicationDidFinishLaunchingNotification);
    becomeActive();
    return ok;
}

void becomeActive() {
    Application::shared().setApplicationState(ApplicationState::Active);
    if (auto* d = currentDelegate()) d->applicationDidBecomeActive();
    foundation::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification);
}

void enterBackground() {
    Application::shared().setApplicationState(ApplicationState::Background);
    if (auto* d = currentDelegate()) d->applicationDidEnterBackground();
    foundation::NotificationCenter::defaultCenter().post(kApplicationDidEnterBackgroundNotification);
}

bool handleOpenURL(const std::string& url) {
    auto* d = currentDelegate();
    return d && d->openURL(url);
}

bool handleUserActivity(const std::string& webpageURL) {
    auto* d = currentDelegate();
    return d && d->continueUserActivity(webpageURL);
}

int applicationMain(std::shared_ptr<ApplicationDelegate> delegate, const LaunchOptions& options) {
    Application::shared().setDelegate(std::move(delegate));
    foundation::post([options] { finishLaunching(options); });
    foundation::MainLoop::shared().run();
    // Always 0 once the loop returns, whatever the launch answered.
    return 0;
}

}  // namespace ui

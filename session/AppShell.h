#pragma once

#include <functional>
#include <optional>
#include <string>

namespace session {

// What the screens reach of the application delegate through the application's delegate
// object. The application delegate serves it; screens never include the delegate itself.
class AppShell {
public:
    virtual ~AppShell() = default;

    // Push-binding retries scheduled in this process (0 at launch, at most 10).
    virtual int regidFailedCount() const = 0;
    virtual void setRegidFailedCount(int count) = 0;

    // Token re-login with the stored login token. Refresh NO calls success at once after a
    // good answer; refresh YES sets isLogin and calls success once, as soon as the switch
    // to home is scheduled (before it happens).
    // A failure returns to the login screen and never calls success.
    virtual void backGroundloginInWithRefresh(bool refresh, std::function<void()> success) = 0;

    // Restarts the push kit; the next client id posts "STOPNSTimer".
    virtual void bindGeTuiAgain() = 0;

    // An address the home screen loads once when it is next shown, then clears; log-out
    // clears it too. The delegate itself never fills it. A delegate may keep it itself.
    virtual const std::optional<std::string>& urlStr() const { return urlStr_; }
    virtual void setUrlStr(std::optional<std::string> s) { urlStr_ = std::move(s); }

private:
    std::optional<std::string> urlStr_;
};

// The application's delegate when it serves the shell, else null.
AppShell* appShell();

}  // namespace session

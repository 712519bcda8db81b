#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/kits/push/PushKit.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "portal/LandscapeHost.h"
#include "session/AppShell.h"

// The application delegate: owns the window and chooses its root (a blank placeholder
// while a stored login token is re-used, the login navigation, or the home container) by
// the session store's login flag; starts the kits at launch; re-logs in with the stored
// token; saves and clears the session cookies; binds the push client id with hourly
// retries; turns push and chat callbacks into the application's notifications; checks for
// updates. Main thread only (bindGeTuiAgain may be called from any thread).
class AppDelegate : public ui::ApplicationDelegate,
                    public session::AppShell,
                    public portal::LandscapeHost,
                    public push::PushKitDelegate,
                    public ui::TaggedAlertViewDelegate,
                    public wechat::WXApiDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr double kHomeSwitchDelay = 0.25;
    static constexpr double kLaunchPushDelay = 2;
    static constexpr double kBindRetryDelay = 3600;
    static constexpr int kMaxBindRetries = 10;
    static constexpr const char* kAppName = "kelvo_lmvw_st";
    static constexpr long kForcedUpdateTag = 101;
    static constexpr long kOptionalUpdateTag = 102;
    static constexpr const char* kNoRightText = "亲，您没有权限登录";

    // The running build number: the project's version, set by the build.
    static const char* buildNumber();

    // The application's delegate when it is an AppDelegate.
    static std::shared_ptr<AppDelegate> shared();

    // --- platform callbacks
    bool didFinishLaunchingWithOptions(const ui::LaunchOptions& options) override;
    void applicationDidBecomeActive() override;
    bool openURL(const std::string& url) override;
    bool continueUserActivity(const std::string& webpageURL) override;
    std::optional<unsigned> supportedInterfaceOrientationsForWindow(ui::Window*) override;

    // --- the shell the screens reach
    int regidFailedCount() const override { return regidFailedCount_; }
    void setRegidFailedCount(int count) override { regidFailedCount_ = count; }
    void backGroundloginInWithRefresh(bool refresh, std::function<void()> success) override;
    void bindGeTuiAgain() override;
    void setLandscapeScreen(bool landscapeScreen) override { landscapeScreen_ = landscapeScreen; }
    bool isLandscape() const override { return landscapeScreen_; }
    bool isLandscapeScreen() const { return landscapeScreen_; }

    // --- roots
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    // The home container, made on first use and kept.
    std::shared_ptr<ui::ViewController> homeNavViewController();
    // The home container when it exists.
    const std::shared_ptr<ui::ViewController>& homeViewController() const { return homeViewController_; }
    // The login screen, made on first use and kept.
    std::shared_ptr<ui::ViewController> loginVC();
    // The navigation around the login screen, made on first use and kept.
    std::shared_ptr<ui::NavigationController> loginViewController();
    // Signs out and shows the login navigation at once.
    void gotoLoginVC();
    const std::optional<std::string>& urlStr() const { return urlStr_; }
    void setUrlStr(std::optional<std::string> s) { urlStr_ = std::move(s); }
    bool isBindGeTuiAgain() const { return isBindGeTuiAgain_; }
    bool isAppBackground() const { return isAppBackground_; }

    // --- re-login, cookies, push binding
    // As refresh YES, except that user type 5 is accepted.
    void backGroundloginIn(std::function<void()> success);
    void handleCookie();
    // Removes the saved and the live session cookies.
    void clearCookies();
    void handleLoginResult(const nlohmann::json& data, bool refresh);
    void bindGeTui();

    // --- push kit
    void didReceiveClientId(const std::string& clientId) override;
    void didOccurError(const std::string& message) override;
    void willPresentNotification(const nlohmann::json& userInfo, std::function<void(unsigned)> completion) override;
    void didReceiveNotificationResponse(const nlohmann::json& userInfo,
                                        std::function<void(push::FetchResult)> completion) override;
    void didReceiveSilentPayload(const std::string& payload, std::function<void(push::FetchResult)> completion) override;

    // --- chat platform: an authorisation answer (code or state may be missing).
    void onResp(const wechat::SendAuthResp& resp) override;
    void onWechatAuthResponse(const std::optional<std::string>& code, const std::optional<std::string>& state);

    // --- update check
    void checkAppUpdate();
    void showUpdate(const std::string& versionContent, bool isForce);
    void clickedButtonAtIndex(ui::TaggedAlertView& alert, long index) override;

private:
    enum class Observing { Launch, Relogin, ReturnToLogin };
    void setRoot(const std::shared_ptr<ui::ViewController>& vc);
    // Replaces the live login-state observation (only one switches roots at a time).
    void observeLogin(Observing kind, std::function<void()> success = {});
    void switchToHomeLater(bool markVersion);
    void relogin(bool refresh, bool refuseType5, std::function<void()> success);
    void postLaunchPush();

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ViewController> homeViewController_;
    std::shared_ptr<ui::ViewController> loginVC_;
    std::shared_ptr<ui::NavigationController> loginNavigationController_;
    std::shared_ptr<ui::TaggedAlertView> updateAlert_;
    foundation::Observation loginObservation_;
    std::optional<nlohmann::json> launchPayload_;
    bool launchPayloadDue_ = false;
    bool isAppBackground_ = false;
    bool isBindGeTuiAgain_ = false;
    bool landscapeScreen_ = false;
    std::optional<std::string> urlStr_;
    int regidFailedCount_ = 0;
};

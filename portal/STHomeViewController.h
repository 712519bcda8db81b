#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/View.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/NavigationDelegate.h"
#include "platform/web/ProcessPool.h"
#include "platform/web/WebView.h"
#include "portal/BaseViewController.h"
#include "portal/HomeAccess.h"

namespace portal {

// The screen the user works in once signed in: the school portal in one full-screen web
// view under a thin coloured status strip. The application delegate makes one per process
// and keeps it. It loads the portal with the session cookies (again on every login), serves
// the portal's 16 bridge handlers, opens the pages of pushes and keeps asking the
// application delegate to restart the push kit while no push client id could be had.
//
// Main thread only. The bridge serves only pages of trusted origins: the portal address's,
// the platform hosts' and the chosen school's own deployment's, and the page that a load of
// a trusted address (the portal, a push's page) ends on through the server's redirects. A
// page reached later from there by a link is trusted only by its own origin. Addresses from
// the page, from pushes and from the delegate's pending slot are loaded only when they are
// http(s).
class STHomeViewController : public BaseViewController,
                             public web::NavigationDelegate,
                             public ui::TaggedAlertViewDelegate {
public:
    STHomeViewController();
    ~STHomeViewController() override;
    std::string className() const override { return "STHomeViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // --- the portal
    const std::shared_ptr<ui::View>& statusBar() const { return statusBar_; }
    // Made on first use.
    const std::shared_ptr<web::WebView>& webView();
    const std::shared_ptr<web::JavascriptBridge>& bridge() const { return bridge_; }
    // The one pool of the home web view, made on first use.
    static const std::shared_ptr<web::ProcessPool>& processPool();

    void createSubviews();
    // Puts the saved session cookies back into the shared storage when it holds neither
    // "lm" nor "tlm".
    void configCookies();
    // Deletes "lm" and "tlm" from the shared storage (log-out also empties the view's own store).
    void clearCookies();
    // (Re)loads the portal of the current login with its cookies.
    void configWebView();
    // Sets up the bridge and its handlers (once, at view load).
    void configBridge();

    // The last colour the page asked for (none before it asked).
    const std::optional<std::string>& statusColor() const { return statusColor_; }
    // Colours the strip with the hex text (clear for anything else).
    void changeStatusColor(const std::optional<std::string>& color);
    // The top-most screen: from the first normal-level window (the key window when none).
    std::shared_ptr<ui::ViewController> getCurrentVC() const;
    // Forgets the session cookies, empties the page and signs out.
    void logout();
    void endFullScreen();
    void errorViewButtonDidPress() override;

    // --- what the handlers do
    // Re-logs in with the stored token, then opens `href` (http(s) only) once.
    void quickLogin(const std::optional<std::string>& href);
    // Asks the chat app for an authorisation code for the page.
    void wechatLogin();
    // The chat app's answer ({"code", "state"}); only the answer to the pending request counts.
    void wechatAuthCodeCallback(const std::optional<nlohmann::json>& object);
    // Note the order: the title first, then the address, then the top-bar colour.
    void jump2Outlink(const std::optional<std::string>& title, const std::optional<std::string>& url,
                      const std::optional<std::string>& color);
    void jump2OutlinkLandscape(const std::optional<std::string>& url);

    // The request base address the page asks for with "getRequestUrl" ("" when none).
    static std::string requestBaseUrl();
    // The app-info text of "getAppInfo": a JSON object as text, values escaped.
    static std::string appInfo();
    // The support chat link that every address containing "mqq" opens.
    static std::string supportChatLink();

    // --- pushes
    // A push in the foreground: an alert offers its page.
    void loadNewWeb(const std::optional<nlohmann::json>& userInfo);
    // A tapped push (or the launch's payload): its page opens at once.
    void backloadNewWeb(const std::optional<nlohmann::json>& userInfo);
    // Addresses of the foreground pushes whose alerts wait for an answer, oldest first.
    std::vector<std::string> activeArray() const;
    // The last address taken from a push or from the delegate's pending slot.
    const std::optional<std::string>& url() const { return url_; }
    void clickedButtonAtIndex(ui::TaggedAlertView& alertView, long buttonIndex) override;

    // The push-id retry: every 60 s from now on while the push state is "getCidFailed".
    void configNSTimer();
    void stopNSTimer();
    bool isTimerRunning() const { return timer_ != 0; }

    // --- web view callbacks
    void decidePolicyForNavigationAction(web::WebView& webView, const web::NavigationAction& action,
                                         web::ActionDecisionHandler decisionHandler) override;
    void didFinishNavigation(web::WebView& webView) override;
    void didStartProvisionalNavigation(web::WebView& webView) override;
    void didCommitNavigation(web::WebView& webView) override;
    void didFailProvisionalNavigation(web::WebView& webView, const web::WebError& error) override;

    // What the service companions borrow of this screen.
    HomeAccess homeAccess();

    struct Companions;

private:
    void loadPlain(const std::string& address);
    // Forgets a load of ours still to be followed: another load takes its place.
    void stopFollowingLoad();
    // Starts a load of ours; the page it commits to is trusted when the address is. False
    // when the address cannot be loaded.
    bool loadTrusting(const web::URLRequest& request);
    void registerHandlers();

    std::shared_ptr<ui::View> statusBar_;
    std::shared_ptr<web::WebView> webView_;
    std::shared_ptr<web::JavascriptBridge> bridge_;
    // A load of a trusted address that we asked for: its address from when the engine has
    // it until it starts, then whether it is the one under way (its commit is trusted).
    std::optional<std::string> awaitedStart_;
    bool trustedLoadUnderWay_ = false;
    std::uint64_t loadGeneration_ = 0;  // which load of ours may still arm awaitedStart_
    std::optional<std::string> url_;
    std::optional<std::string> statusColor_;
    struct PendingPush {
        std::weak_ptr<ui::TaggedAlertView> alert;
        std::string address;
    };
    std::vector<PendingPush> pendingPushes_;
    foundation::TimerId timer_ = 0;
    std::optional<std::string> pendingWechatState_;
    std::vector<foundation::Observation> observations_;
    foundation::Observation loginObservation_;
    std::unique_ptr<Companions> companions_;
};

// Names of the notifications the home controller observes.
inline constexpr const char* kGeTuiPushLoadNewWeb = "GeTuiPushLoadNewWeb";
inline constexpr const char* kBackGeTuiPushLoadNewWeb = "backGeTuiPushLoadNewWeb";
inline constexpr const char* kWechatAuthCode = "WechatAuthCode";
inline constexpr const char* kSTOPNSTimer = "STOPNSTimer";

}  // namespace portal

/*
 * Runs the application's lifetime on the main thread: at launch it builds the window, picks a root
 * from the session store's login flag and token, starts the location, push and share kits, and
 * schedules delivery of the launch notification and an update check. Roots follow the login flag
 * through one live observation at a time: NO shows the login navigation, and YES switches to the
 * home container after a short delay. Token re-login posts the stored token, signs out on failure
 * or on a refused user type, and otherwise stores the answer. Push callbacks store the client id,
 * bind it with bounded retries, and re-post payloads as application notifications.
 */
#include "app/AppDelegate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/QXAlertView.h"
#include "app/Screens.h"
#include "app/Services.h"
#include "app/UpdateAnswer.h"
#include "common/ui/HUDHelpers.h"
#include "network/RequestInterface.h"
#include "onboarding/UserGuideViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/launchad/LaunchAd.h"
#include "platform/net/CookieStorage.h"
#include "platform/settings/Settings.h"
#include "services/upload/UploadLeftovers.h"
#include "session/LoginModel.h"
#include "session/SessionCookies.h"

namespace {

using nlohmann::json;

// Foreground payloads are posted under kPushLoadNewWeb. Payloads opened from a notification, or
// held from launch, are posted under kBackPushLoadNewWeb.
const char* const kPushLoadNewWeb = "GeTuiPushLoadNewWeb";
const char* const kBackPushLoadNewWeb = "backGeTuiPushLoadNewWeb";
// Posted when a client id arrives after bindGeTuiAgain has restarted the push kit.
const char* const kStopTimer = "STOPNSTimer";
// Carries the chat platform's authorisation code and state as a json object with those two keys.
const char* const kWechatAuthCode = "WechatAuthCode";
// User defaults key recording whether the last client id request succeeded or failed.
const char* const kPushCidKey = "GTPushCid";

using app::field;
using app::integerValue;

// Background of the login navigation bar, used for both its standard and scroll-edge appearances.
graphics::Color loginBarColor() { return graphics::Color::rgb255(61, 209, 135); }

}  // namespace

// Null when the application's delegate is some other type, because the downcast fails.
std::shared_ptr<AppDelegate> AppDelegate::shared() {
    return std::dynamic_pointer_cast<AppDelegate>(ui::Application::shared().delegate());
}

// ---------------------------------------------------------------- launch

bool AppDelegate::didFinishLaunchingWithOptions(const ui::LaunchOptions& options) {
    auto& app = ui::Application::shared();
    auto& store = LoginModel::sharedInstance();
    app.setStatusBarStyle(ui::StatusBarStyle::LightContent);
    window_ = ui::Window::create();
    window_->setBackgroundColor(graphics::Color::white());
    regidFailedCount_ = 0;
    // On a launch where the store has no first-install mark, the mark is set and the signed-out
    // flag is raised.
    if (!store.isFirstInstall()) {
        store.setIsFirstInstall(true);
        store.setIsLoginOut(true);
    }
    // With a stored login and token, a blank root holds the window while the token re-login runs.
    // Its refresh path sets the login flag and starts the Relogin observation. Otherwise the
    // Launch observation chooses the root from the flag it reports.
    if (store.isLogin() && store.login_token()) {
        setRoot(std::make_shared<ui::ViewController>());
        backGroundloginInWithRefresh(true, [] {});
    } else {
        observeLogin(Observing::Launch);
    }
    window_->makeKeyAndVisible();
    UploadLeftovers::removeUnheldInBackground();  // copies of photos from uploads that were killed

    auto& settings = settings::Settings::shared();
    // A kit that fails to start is only logged; launch carries on without it.
    if (!app::startLocationKit(settings.locationApiKey())) foundation::log("location kit not started");
    // The delegate is handed over as a weak pointer, so the kit does not keep the AppDelegate
    // alive.
    push::PushKit::shared().startSdk(settings.pushAppId(), settings.pushAppKey(), settings.pushAppSecret(),
                                     weak_from_this());
    push::PushKit::shared().registerRemoteNotification(push::NotificationTypeAlert | push::NotificationTypeBadge |
                                                       push::NotificationTypeSound);
    if (!app::registerShareSDK()) foundation::log("share kits not registered");

    // The notification that launched the app is held. It is delivered no sooner than
    // kLaunchPushDelay seconds later, and only once a home container exists.
    launchPayload_ = options.remoteNotification;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Weak capture: if the delegate is destroyed within the delay, the callback ends without
    // touching freed state.
    foundation::after(kLaunchPushDelay, [weak] {
        if (auto self = weak.lock()) {
            self->launchPayloadDue_ = true;
            self->postLaunchPush();
        }
    });

    // The guide's view is laid over the current root instead of replacing it, so root switches
    // still happen beneath it.
    if (UserGuideViewController::shouldShowWelcomeViewController()) {
        auto guide = std::make_shared<UserGuideViewController>();
        window_->addSubview(guide->view());
    }
    checkAppUpdate();
    return true;
}

// Runs from both the launch timer and each home switch; whichever comes last delivers. Example: a
// payload arrives at launch while re-login is still running. At 2 s there is no home, so it waits,
// and the switch 0.25 s after login succeeds posts it.
void AppDelegate::postLaunchPush() {
    if (!launchPayloadDue_) return;
    // Only a home container can open the page; a payload waits until there is one.
    if (launchPayload_ && !homeViewController_) return;
    // Cleared before posting, so a later home switch does not deliver the payload a second time.
    launchPayloadDue_ = false;
    // The optional is reset after the move because a moved-from optional still holds a value.
    auto payload = std::move(launchPayload_);
    launchPayload_.reset();
    foundation::NotificationCenter::defaultCenter().post(kBackPushLoadNewWeb, payload);
}

// Becoming active clears both the system icon badge and the push kit's badge count.
void AppDelegate::applicationDidBecomeActive() {
    ui::Application::shared().setApplicationIconBadgeNumber(0);
    push::PushKit::shared().resetBadge();
}

// Links and universal links go to the chat SDK with this object as its response delegate. The
// return value says whether the SDK took them.
bool AppDelegate::openURL(const std::string& url) { return wechat::WXApi::handleOpenURL(url, this); }

bool AppDelegate::continueUserActivity(const std::string& webpageURL) {
    return wechat::WXApi::handleOpenUniversalLink(webpageURL, this);
}

// Orientations follow the flag that screens set through setLandscapeScreen.
std::optional<unsigned> AppDelegate::supportedInterfaceOrientationsForWindow(ui::Window*) {
    return portal::supportedOrientationsForLandscape(landscapeScreen_);
}

// ---------------------------------------------------------------- roots

void AppDelegate::setRoot(const std::shared_ptr<ui::ViewController>& vc) {
    // Does nothing before launch has made the window.
    if (window_) window_->setRootViewController(vc);
}

std::shared_ptr<ui::ViewController> AppDelegate::homeNavViewController() {
    // Made lazily and kept, so the home container's state survives swaps between the login and
    // home roots.
    if (!homeViewController_) homeViewController_ = app::makeHomeViewController();
    return homeViewController_;
}

std::shared_ptr<ui::ViewController> AppDelegate::loginVC() {
    if (!loginVC_) loginVC_ = app::makeLoginViewController();
    return loginVC_;
}

std::shared_ptr<ui::NavigationController> AppDelegate::loginViewController() {
    if (!loginNavigationController_) {
        auto nav = std::make_shared<ui::NavigationController>(loginVC());
        // Hides the bar whenever the login screen itself is about to show; screens pushed above it
        // keep the bar.
        nav->willShowViewController = [](ui::NavigationController& n, ui::ViewController& vc, bool) {
            n.setNavigationBarHidden(app::isLoginScreen(vc), false);
        };
        ui::NavigationBarAppearance appearance;
        appearance.backgroundColor = loginBarColor();
        appearance.titleTextAttributes.foregroundColor = graphics::Color::white();
        // The same appearance is used for both states, so the bar colour does not change when
        // content scrolls under it.
        nav->navigationBar()->setScrollEdgeAppearance(appearance);
        nav->navigationBar()->setStandardAppearance(appearance);
        nav->navigationBar()->setTranslucent(false);
        loginNavigationController_ = nav;
    }
    return loginNavigationController_;
}

void AppDelegate::switchToHomeLater(bool markVersion) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The flag is checked again when the delay ends, not when the switch is scheduled.
    foundation::after(kHomeSwitchDelay, [weak, markVersion] {
        auto self = weak.lock();
        // A sign-out within the delay has shown the login screen; it stays.
        if (!self || !LoginModel::sharedInstance().isLogin()) return;
        self->setRoot(self->homeNavViewController());
        // markVersion is true for launch and re-login, and false after a return to login.
        if (markVersion) LoginModel::sharedInstance().setIsNotBeforeVersion(true);
        // A launch payload held back for lack of a home container is delivered now.
        self->postLaunchPush();
    });
}

void AppDelegate::observeLogin(Observing kind, std::function<void()> success) {
    // A new observation ends the one before, so one YES schedules one switch.
    loginObservation_.reset();
    // The success callback lives in a shared box, so the observer, which can fire many times, runs
    // it once and then empties it.
    auto pendingSuccess = std::make_shared<std::function<void()>>(std::move(success));
    loginObservation_ = LoginModel::sharedInstance().observeIsLogin([this, kind, pendingSuccess](bool isLogin) {
        // Any NO, whatever the kind, shows the login navigation at once.
        if (!isLogin) {
            setRoot(loginViewController());
            return;
        }
        switch (kind) {
        case Observing::Launch:
            // At launch, a YES without a stored token still shows the login screen.
            if (LoginModel::sharedInstance().login_token()) {
                switchToHomeLater(true);
            } else {
                setRoot(loginViewController());
            }
            break;
        case Observing::Relogin:
            switchToHomeLater(true);
            // Each re-login's success runs once, at its own YES.
            if (*pendingSuccess) {
                auto success = std::move(*pendingSuccess);
                *pendingSuccess = nullptr;
                success();
            }
            break;
        case Observing::ReturnToLogin:
            switchToHomeLater(false);
            break;
        }
    });
}

void AppDelegate::gotoLoginVC() {
    LoginModel::sharedInstance().setIsLogin(false);
    // Under this observation, a later YES switches home without setting the not-before-version
    // mark.
    observeLogin(Observing::ReturnToLogin);
}

// ---------------------------------------------------------------- re-login

void AppDelegate::backGroundloginInWithRefresh(bool refresh, std::function<void()> success) {
    // refuseType5 is true here, so this re-login rejects user type 5, while backGroundloginIn
    // accepts it.
    relogin(refresh, true, std::move(success));
}

// Always refreshes, so success runs at the Relogin observation's YES rather than directly.
void AppDelegate::backGroundloginIn(std::function<void()> success) { relogin(true, false, std::move(success)); }

void AppDelegate::relogin(bool refresh, bool refuseType5, std::function<void()> success) {
    auto& store = LoginModel::sharedInstance();
    auto token = store.login_token();
    // The organisation is set from the stored site code before the request; handleLoginResult
    // reads it back afterwards.
    RequestInterface::setOrganization(store.siteCode());
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    RequestInterface::tokenLogin(token, [weak, refresh, refuseType5, success = std::move(success)](
                                            std::int32_t status, const json& data,
                                            const std::shared_ptr<ResponseErrorInfo>& error) mutable {
        auto self = weak.lock();
        if (!self) return;
        // On failure the message is the error's description when there is one, a fixed
        // request-error text for a 200 without an object, and otherwise none. Then the user is
        // signed out.
        if (status != 200 || !data.is_object()) {
            // A 200 without a result record fails like any bad answer.
            std::optional<std::string> message;
            if (error) {
                message = error->errorDescription();
            } else if (status == 200) {
                message = "请求错误";
            }
            app::setLoginMessage(*self->loginVC(), message);
            self->gotoLoginVC();
            return;
        }
        // The user is read from the result record before anything is stored, so a refused user
        // leaves the stored user data unchanged.
        auto user = UserModel::fromJson(field(data, UserModel::kResultKey));
        if (refuseType5 && user && user->user_type == 5) {
            if (launchad::LaunchAd::shared().window()) {
                // The launch ad covers the window: the login screen shows it when the ad ends.
                app::setLoginMessage(*self->loginVC(), std::string(kNoRightText));
            } else {
                HUD::showError(kNoRightText, self->window_.get());
            }
            self->gotoLoginVC();
            return;
        }
        // Order matters: cookies are saved first, then the answer is stored with the new user id,
        // then the client id is bound with that user id.
        self->handleCookie();
        self->handleLoginResult(data, refresh);
        if (LoginModel::sharedInstance().c_id()) self->bindGeTui();
        // With refresh, success waits for the Relogin observation's YES; without it, success runs
        // at once.
        if (refresh) {
            self->observeLogin(Observing::Relogin, std::move(success));
        } else if (success) {
            success();
        }
    });
}

void AppDelegate::handleCookie() { session::handleCookie(); }

void AppDelegate::clearCookies() {
    session::removeSavedSessionCookies();
    // Each cookie in the shared session set is removed from the live cookie storage as well as
    // from the saved copy.
    for (const auto& cookie : session::sharedSessionCookies()) net::CookieStorage::shared().deleteCookie(cookie);
}

void AppDelegate::handleLoginResult(const json& data, bool refresh) {
    auto& store = LoginModel::sharedInstance();
    // Stores the organisation that relogin set before its request.
    store.setSiteCode(RequestInterface::getCurrentOrganization());
    // Saturated, not wrapped: 2^32 + 5 must not read as 5.
    store.setUser_type(static_cast<std::int32_t>(
        std::clamp<long long>(integerValue(field(data, "user_type")), std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max())));
    store.setUserModel(UserModel::fromJson(field(data, UserModel::kResultKey)));
    store.setSiteInfo(SiteModel::fromJson(field(data, SiteModel::kResultKey)));
    store.setSsoinfo(SsoModel::fromJson(field(data, SsoModel::kResultKey)));
    // A string token is stored as it is, and a numeric one as its json text: 12345 is stored as
    // "12345". Any other type keeps the old token.
    const json& token = field(data, "login_token");
    if (token.is_string()) {
        store.setLogin_token(token.get<std::string>());
    } else if (token.is_number()) {
        store.setLogin_token(token.dump());
    }
    // Only refresh raises the login flag, which is what the login observation reacts to.
    if (refresh) store.setIsLogin(true);
}

// ---------------------------------------------------------------- push binding

void AppDelegate::bindGeTui() {
    auto& store = LoginModel::sharedInstance();
    auto cid = store.c_id();
    // Without a client id there is nothing to bind.
    if (!cid) return;
    auto user = store.userModel();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    RequestInterface::bindGeTuiWithC_id(cid, user ? user->user_id : std::nullopt, std::string("1"),
                                        [weak](std::int32_t status, const json&, const std::shared_ptr<ResponseErrorInfo>&) {
        auto self = weak.lock();
        // Each non-200 answer schedules one retry kBindRetryDelay seconds (an hour) later, at most
        // kMaxBindRetries times. Success does not reset the count; screens can reset it through
        // setRegidFailedCount. After 10 failures, no further retries are made until then.
        if (!self || status == 200) return;
        if (self->regidFailedCount_ >= kMaxBindRetries) return;
        ++self->regidFailedCount_;
        foundation::after(kBindRetryDelay, [weak] {
            auto again = weak.lock();
            // Nobody to bind the client id to while signed out.
            if (again && LoginModel::sharedInstance().isLogin()) again->bindGeTui();
        });
    });
}

void AppDelegate::bindGeTuiAgain() {
    // Moves onto the main thread first, because the members this sets are main-thread only.
    if (!foundation::isMainThread()) {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        foundation::post([weak] {
            if (auto self = weak.lock()) self->bindGeTuiAgain();
        });
        return;
    }
    // Marks the restart so that the next client id posts kStopTimer.
    isBindGeTuiAgain_ = true;
    auto& settings = settings::Settings::shared();
    push::PushKit::shared().startSdk(settings.pushAppId(), settings.pushAppKey(), settings.pushAppSecret(),
                                     weak_from_this());
}

// ---------------------------------------------------------------- push kit

void AppDelegate::didReceiveClientId(const std::string& clientId) {
    // The id is stored, and its success noted in user defaults.
    LoginModel::sharedInstance().setC_id(clientId);
    foundation::UserDefaults::standard().setString(kPushCidKey, "getCidSuccess");
    if (isBindGeTuiAgain_) foundation::NotificationCenter::defaultCenter().post(kStopTimer);
}

void AppDelegate::didOccurError(const std::string& message) {
    foundation::logf("push registration failed: %s", message.c_str());
    foundation::UserDefaults::standard().setString(kPushCidKey, "getCidFailed");
}

void AppDelegate::willPresentNotification(const json& userInfo, std::function<void(unsigned)> completion) {
    // A notification shown in the foreground zeroes the message count and is posted under
    // kPushLoadNewWeb. Its completion is given PresentationNone.
    LoginModel::sharedInstance().setMessageCount(0);
    isAppBackground_ = false;
    foundation::NotificationCenter::defaultCenter().post(kPushLoadNewWeb, userInfo);
    completion(push::PresentationNone);
}

void AppDelegate::didReceiveNotificationResponse(const json& userInfo, std::function<void(push::FetchResult)> completion) {
    // A tapped notification is marked as coming from the background and posted under
    // kBackPushLoadNewWeb, the same name the launch payload uses.
    isAppBackground_ = true;
    foundation::NotificationCenter::defaultCenter().post(kBackPushLoadNewWeb, userInfo);
    if (completion) completion(push::FetchResult::NoData);
}

// Silent payloads are not read; only the completion runs, with NoData.
void AppDelegate::didReceiveSilentPayload(const std::string&, std::function<void(push::FetchResult)> completion) {
    if (completion) completion(push::FetchResult::NoData);
}

void AppDelegate::onResp(const wechat::SendAuthResp& resp) { onWechatAuthResponse(resp.code, resp.state); }

void AppDelegate::onWechatAuthResponse(const std::optional<std::string>& code, const std::optional<std::string>& state) {
    // A cancelled authorisation has no code; the receivers see an empty one and stop waiting.
    foundation::NotificationCenter::defaultCenter().post(kWechatAuthCode,
                                                         json{{"code", code.value_or("")}, {"state", state.value_or("")}});
}

// ---------------------------------------------------------------- update check

const char* AppDelegate::buildNumber() { return KELVO_BUILD_NUMBER; }

void AppDelegate::checkAppUpdate() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Sends the build number and kAppName. Only a 200 answer is examined, and updateOffer decides
    // from it and the build number whether to offer an update.
    RequestInterface::checkAppUpdateWithCurNo(std::string(buildNumber()), std::string(kAppName),
                                              [weak](std::int32_t status, const json& data,
                                                     const std::shared_ptr<ResponseErrorInfo>&) {
        auto self = weak.lock();
        if (!self || status != 200) return;
        auto offer = app::updateOffer(data, buildNumber());
        if (offer) self->showUpdate(offer->versionContent, offer->isForce);
    });
}

void AppDelegate::showUpdate(const std::string& versionContent, bool isForce) {
    std::shared_ptr<ui::TaggedAlertView> alert;
    // A forced update gets a single button, index 0, under kForcedUpdateTag. An optional one gets
    // cancel plus confirm, and confirm is index 1 under kOptionalUpdateTag.
    if (isForce) {
        alert = std::make_shared<QXAlertView>("版本更新", versionContent, weak_from_this(), std::nullopt,
                                              std::vector<std::string>{"确定"});
        alert->setTag(kForcedUpdateTag);
    } else {
        alert = std::make_shared<ui::TaggedAlertView>("版本更新", versionContent, weak_from_this(), "取消",
                                                      std::vector<std::string>{"确定"});
        alert->setTag(kOptionalUpdateTag);
    }
    // The alert is kept in updateAlert_ while it shows; a second offer replaces the reference.
    updateAlert_ = alert;
    alert->show();
}

void AppDelegate::clickedButtonAtIndex(ui::TaggedAlertView& alert, long index) {
    const std::string downloadPage = settings::Settings::shared().downloadPage();
    // Confirming an optional update only opens the download page. Confirming a forced one also
    // clears the cookies, the stored name and the password, and signs out.
    if (alert.tag() == kOptionalUpdateTag && index == 1) {
        ui::Application::shared().openURL(downloadPage);
    } else if (alert.tag() == kForcedUpdateTag && index == 0) {
        ui::Application::shared().openURL(downloadPage);
        clearCookies();
        auto& store = LoginModel::sharedInstance();
        store.setIsLogin(false);
        store.setUserName(std::string());
        store.setPassword(std::string());
    }
}

/*
 * Runs the signed-in home screen: on view load it builds a coloured status strip and one web view,
 * restores saved session cookies, registers the bridge handlers that the page calls, loads the
 * portal and may start a push-id retry timer. Handlers, notification observers and companion
 * services reach the controller only through weak pointers, so none of them keeps it alive. Every
 * load goes through loadTrusting, which follows a load of a trusted address through a generation
 * counter, awaitedStart_ and trustedLoadUnderWay_. The page it commits to is then added to the
 * bridge's trusted origins, and stopFollowingLoad cancels that following whenever another load
 * takes over. Foreground pushes wait in pendingPushes_ until their alert is answered.
 */
#include "portal/STHomeViewController.h"

#include <algorithm>

#include "common/strings/NSStringExtend.h"
#include "common/ui/UIColorExtension.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/Reachability.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "platform/web/Origin.h"
#include "portal/OLMiniProgramStyleViewController.h"
#include "portal/OMOutLinkLandscapeViewController.h"
#include "portal/OutLinkSupport.h"
#include "portal/PushAddress.h"
#include "portal/STHomeLocation.h"
#include "portal/STHomeLongPressSave.h"
#include "portal/STHomeScan.h"
#include "portal/STHomeShare.h"
#include "portal/STHomeUpload.h"
#include "session/AppShell.h"
#include "session/DeviceIdentifier.h"
#include "session/LoginModel.h"
#include "session/SessionCookies.h"

namespace {
const ui::ClassName kClassName("STHomeViewController");
}

namespace portal {

namespace {

// A text value of a page argument; none for anything else.
std::optional<std::string> textOf(const nlohmann::json& object, const char* key) {
    // Data that is not an object (null, an array, text) yields none, so handlers can pass whatever
    // the page sent.
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    // A key whose value is a number, null or an object also yields none; for example {"href": 5}
    // gives none.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A text as a JSON string literal (quotes and escapes included).
std::string jsonText(const std::optional<std::string>& value) {
    // A missing value becomes the quoted text "(null)", so the app-info text stays a valid JSON
    // object.
    if (!value) return "\"(null)\"";
    // With error_handler_t::replace, invalid UTF-8 is replaced rather than thrown, and
    // ensure_ascii false keeps non-ASCII text unescaped.
    return nlohmann::json(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The native services behind the handlers, made when the view loads.
struct STHomeViewController::Companions {
    // Every companion is built from the same access, whose callbacks hold this controller weakly.
    explicit Companions(const HomeAccess& access)
        : location(access), scan(access), share(access), longPressSave(access), upload(access) {}
    STHomeLocation location;
    STHomeScan scan;
    STHomeShare share;
    STHomeLongPressSave longPressSave;
    STHomeUpload upload;
};

STHomeViewController::STHomeViewController() = default;

STHomeViewController::~STHomeViewController() {
    // The repeating retry timer is cancelled so it does not keep firing after the controller is
    // destroyed.
    if (timer_) foundation::cancelTimer(timer_);
}

const std::shared_ptr<web::ProcessPool>& STHomeViewController::processPool() {
    // A function-local static is created on the first call and then shared by every home
    // controller; C++ makes its initialisation happen once.
    static const std::shared_ptr<web::ProcessPool> pool = web::ProcessPool::create();
    return pool;
}

const std::shared_ptr<web::WebView>& STHomeViewController::webView() {
    if (!webView_) {
        // shared_from_this needs the controller to be owned by a shared_ptr already. The aliasing
        // pointer shares ownership of the whole controller while pointing at its
        // NavigationDelegate base.
        webView_ = outlink::makePageWebView(
            processPool(), "KELVO-IOS iphone",
            std::shared_ptr<web::NavigationDelegate>(shared_from_this(), static_cast<web::NavigationDelegate*>(this)));
        webView_->setScrollEnabled(false);
    }
    return webView_;
}

void STHomeViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // The observers capture only this weak pointer, so a notification arriving after destruction
    // does nothing.
    std::weak_ptr<STHomeViewController> weak = std::static_pointer_cast<STHomeViewController>(shared_from_this());
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Converts each captureless lambda to a plain function pointer and keeps the observation token
    // in observations_.
    auto observe = [&](const char* name, void (*act)(STHomeViewController&, const foundation::Notification&)) {
        observations_.push_back(center.addObserver(name, [weak, act](const foundation::Notification& n) {
            if (auto self = weak.lock()) act(*self, n);
        }));
    };
    observe(kSTOPNSTimer, [](STHomeViewController& self, const foundation::Notification&) { self.stopNSTimer(); });
    observe(kGeTuiPushLoadNewWeb,
            [](STHomeViewController& self, const foundation::Notification& n) { self.loadNewWeb(n.object); });
    observe(kWechatAuthCode,
            [](STHomeViewController& self, const foundation::Notification& n) { self.wechatAuthCodeCallback(n.object); });
    observe(kBackGeTuiPushLoadNewWeb,
            [](STHomeViewController& self, const foundation::Notification& n) { self.backloadNewWeb(n.object); });
    // Any window being hidden brings the status bar back, through endFullScreen.
    observe(ui::kWindowDidBecomeHiddenNotification,
            [](STHomeViewController& self, const foundation::Notification&) { self.endFullScreen(); });

    // Order matters here. createSubviews makes the web view, the companions need shared_from_this,
    // and configWebView uses both companions_ and bridge_, so those two must exist before it runs.
    createSubviews();
    companions_ = std::make_unique<Companions>(homeAccess());
    configCookies();
    configBridge();
    configWebView();
    configNSTimer();
    // The view-load sequence has just loaded the portal; only later logins load it again.
    loginObservation_ = LoginModel::sharedInstance().observeIsLogin(
        [weak](bool isLogin) {
            // A sign-out (false) is ignored. Each later sign-in runs configWebView again, which
            // rebuilds the trusted origins, copies cookies and reloads the portal.
            if (!isLogin) return;
            if (auto self = weak.lock()) self->configWebView();
        },
        false);
}

void STHomeViewController::createSubviews() {
    auto root = view();
    // A bottom inset selects the taller layout: a strip of 88 with the web view starting at 44,
    // otherwise a strip of 64 with the web view at 20.
    bool homeIndicator = outlink::firstWindowHasBottomInset();

    statusBar_ = std::make_shared<ui::View>();
    statusBar_->setBackgroundColor(colorWithHexString("#3dd187"));
    root->addSubview(statusBar_);
    statusBar_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().top().right().equalTo(*root);
        // The strip is taller than the gap above the web view, so the two overlap by 44 points in
        // either layout.
        make.height().equalTo(homeIndicator ? 88.0 : 64.0);
    });

    auto web = webView();
    root->addSubview(web);
    auto windows = ui::Application::shared().windows();
    // With no windows the inset is 0 and the web view reaches the root's bottom edge.
    double safeBottom = windows.empty() ? 0 : windows.front()->windowSafeAreaInsets().bottom;
    web->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().right().equalTo(*root);
        make.top().equalTo(*root).offset(homeIndicator ? 44 : 20);
        make.bottom().equalTo(*root).offset(-safeBottom);
    });

    root->setBackgroundColor(colorWithHexString("#f7f7f7"));
}

void STHomeViewController::configCookies() {
    auto& storage = net::CookieStorage::shared();
    // The saved cookies are restored only when the shared storage returns no session cookies, so
    // cookies already present are kept.
    if (!session::sharedSessionCookies().empty()) return;
    for (const auto& properties : session::savedSessionCookies()) {
        // Saved properties that cannot form a cookie are skipped.
        if (auto cookie = net::Cookie::fromProperties(properties)) storage.setCookie(*cookie);
    }
}

void STHomeViewController::clearCookies() {
    // Removes only the cookies that sharedSessionCookies returns; the web view's own store is
    // emptied separately in logout.
    for (const auto& cookie : session::sharedSessionCookies()) net::CookieStorage::shared().deleteCookie(cookie);
}

void STHomeViewController::configBridge() {
    web::JavascriptBridge::enableLogging();
    bridge_ = web::JavascriptBridge::bridgeForWebView(webView());
    // The controller stays the navigation delegate behind the bridge, through the same aliasing
    // pointer as in webView().
    bridge_->setWebViewDelegate(
        std::shared_ptr<web::NavigationDelegate>(shared_from_this(), static_cast<web::NavigationDelegate*>(this)));
    registerHandlers();
}

void STHomeViewController::registerHandlers() {
    using Reply = web::JavascriptBridge::ResponseCallback;
    std::weak_ptr<STHomeViewController> weak = std::static_pointer_cast<STHomeViewController>(shared_from_this());
    // A handler that acts on the home container, which it holds weakly.
    auto onHome = [&](const char* name, void (*act)(STHomeViewController&, const nlohmann::json&, Reply)) {
        bridge_->registerHandler(name, [weak, act](const nlohmann::json& data, Reply reply) {
            if (auto self = weak.lock()) act(*self, data, std::move(reply));
        });
    };

    // Needs no controller, so it is registered directly and always replies.
    bridge_->registerHandler("getRequestUrl", [](const nlohmann::json&, Reply reply) {
        reply({{"result", requestBaseUrl()}});
    });
    bridge_->registerHandler("detectOnline", [](const nlohmann::json&, Reply reply) {
        // Only NotReachable counts as offline; any other status, including one that is not yet
        // known, replies 1.
        bool offline = net::Reachability::shared().status() == net::Reachability::Status::NotReachable;
        reply({{"result", offline ? 0 : 1}});
    });
    onHome("jump2LoginPage", [](STHomeViewController& self, const nlohmann::json&, Reply) {
        // Signs out first, then sets the flag on the login model.
        self.logout();
        LoginModel::sharedInstance().setIsLoginOut(true);
    });
    onHome("logout", [](STHomeViewController& self, const nlohmann::json&, Reply) { self.logout(); });
    bridge_->registerHandler("getAppInfo", [](const nlohmann::json&, Reply reply) { reply({{"result", appInfo()}}); });
    onHome("scanQrCode", [](STHomeViewController& self, const nlohmann::json&, Reply) {
        self.companions_->scan.scanQrCode();
    });
    onHome("quickLoginApp", [](STHomeViewController& self, const nlohmann::json& data, Reply) {
        self.quickLogin(textOf(data, "href"));
    });
    onHome("jump2OutlinkPage", [](STHomeViewController& self, const nlohmann::json& data, Reply) {
        // A missing "obj" becomes null JSON, so the title, address and colour all become none.
        nlohmann::json obj = data.is_object() && data.contains("obj") ? data["obj"] : nlohmann::json();
        self.jump2Outlink(textOf(obj, "title"), textOf(obj, "url"), textOf(obj, "color"));
    });
    onHome("jump2OutlinkLandscapePage", [](STHomeViewController& self, const nlohmann::json& data, Reply) {
        self.jump2OutlinkLandscape(textOf(data, "url"));
    });
    onHome("share", [](STHomeViewController& self, const nlohmann::json& data, Reply) {
        self.companions_->share.share(data);
    });
    onHome("linkShare", [](STHomeViewController& self, const nlohmann::json& data, Reply) {
        self.companions_->share.linkShare(data);
    });
    onHome("changeStatusColor", [](STHomeViewController& self, const nlohmann::json& data, Reply) {
        const nlohmann::json* color = data.is_object() && data.contains("color") ? &data["color"] : nullptr;
        // Stored so that viewWillAppear can reapply the colour after other screens have shown.
        self.statusColor_ = outlink::describe(color);
        self.changeStatusColor(self.statusColor_);
    });
    onHome("getBDLocation", [](STHomeViewController& self, const nlohmann::json&, Reply) {
        self.companions_->location.getBDLocation();
    });
    onHome("getWechatAuthCode", [](STHomeViewController& self, const nlohmann::json&, Reply) { self.wechatLogin(); });
    onHome("setLongClickSaveImg", [](STHomeViewController& self, const nlohmann::json& data, Reply) {
        self.companions_->longPressSave.setLongClickSaveImg(data);
    });
    onHome("slicingUpload", [](STHomeViewController& self, const nlohmann::json& data, Reply) {
        // The page's settings object is passed on unchanged.
        self.companions_->upload.slicingUpload(data);
    });
}

void STHomeViewController::configWebView() {
    auto web = webView();
    // Runs on every configWebView call, so it runs again on each sign-in and each error retry with
    // an empty page.
    companions_->longPressSave.attachTo(web);
    web->evaluateJavaScript("window.localStorage.setItem('app-jump-url', '/mine')");

    auto& model = LoginModel::sharedInstance();
    auto site = model.siteInfo();
    // With no site info or no redirect address the portal is "", and the load below fails with a
    // log line.
    std::string portal = site && site->redirect_url ? *site->redirect_url : "";

    // Only the portal, the platform and the school's own deployment reach the handlers.
    std::vector<std::string> trusted = {portal};
    // Rebuilt from the current login on each call, so a change of school or local mode is picked
    // up by the next sign-in.
    for (const auto& host : settings::Settings::shared().platformHosts()) trusted.push_back(host);
    if (model.isLocal()) {
        if (auto local = model.localUrl()) trusted.push_back(*local);
        if (auto localVw = model.localUrlVw()) trusted.push_back(*localVw);
    }
    bridge_->setTrustedOrigins(trusted);

    // The engine drops a Cookie header of our own, so "jqlgin" travels in the view's store.
    web->copySharedCookies();
    // When the portal address has no parsable origin, only the shared cookies are copied.
    if (auto origin = web::Origin::fromURL(portal)) web->copyCookies({{"jqlgin", "1", origin->host, "/"}});
    if (!loadTrusting(web::URLRequest(portal))) foundation::log("home: no portal address to load");
}

bool STHomeViewController::loadTrusting(const web::URLRequest& request) {
    // Bumping the generation first means any armed callback from an earlier load finds a different
    // number and does nothing.
    stopFollowingLoad();
    // Addresses outside the trusted origins load plainly, with nothing followed, so the page they
    // reach gains no trust.
    if (!bridge_ || !bridge_->trustedOrigins().containsURL(request.url)) return webView()->loadRequest(request);
    // Armed only once the engine has our load, with its whole address: until then, and for
    // any other address of the origin (an open redirect), a start is the page's own.
    std::weak_ptr<STHomeViewController> weak = std::static_pointer_cast<STHomeViewController>(shared_from_this());
    // For example, if the generation is now 6 and logout bumps it to 7 before the engine accepts
    // this load, the callback compares 6 with 7 and arms nothing.
    const auto load = loadGeneration_;
    return webView()->loadRequest(request, [weak, load] {
        auto self = weak.lock();
        // Records the view's own address once the load is accepted; didStartProvisionalNavigation
        // compares the next start against it.
        if (self && self->loadGeneration_ == load) self->awaitedStart_ = self->webView_->url();
    });
}

void STHomeViewController::stopFollowingLoad() {
    ++loadGeneration_;
    awaitedStart_.reset();
    // Clears all three parts of the state, so a start or commit still in flight is no longer
    // treated as ours.
    trustedLoadUnderWay_ = false;
}

void STHomeViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    changeStatusColor(statusColor_);
}

void STHomeViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    auto* shell = session::appShell();
    // Nothing is pending, or there is no shell: nothing loads.
    if (!shell || !shell->urlStr()) return;
    std::string pending = *shell->urlStr();
    // The slot is emptied before the check, so a rejected address is not tried again on the next
    // appearance.
    shell->setUrlStr(std::nullopt);
    if (!web::isWebURL(pending)) {
        foundation::log("home: a pending address that is not http or https was dropped");
        return;
    }
    url_ = pending;
    loadPlain(pending);
}

void STHomeViewController::changeStatusColor(const std::optional<std::string>& color) {
    // No colour reaches colorWithHexString as "".
    if (statusBar_) statusBar_->setBackgroundColor(colorWithHexString(color.value_or("")));
}

std::shared_ptr<ui::ViewController> STHomeViewController::getCurrentVC() const {
    auto& app = ui::Application::shared();
    auto window = app.keyWindow();
    // Falls back to the first normal-level window when the key window is missing or sits at
    // another level.
    if (!window || window->windowLevel() != ui::kWindowLevelNormal) {
        for (const auto& w : app.windows()) {
            if (w->windowLevel() == ui::kWindowLevelNormal) {
                window = w;
                break;
            }
        }
    }
    if (!window) return nullptr;
    auto top = window->rootViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (auto tab = std::dynamic_pointer_cast<ui::TabBarController>(top)) top = tab->selectedViewController();
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top)) top = nav->topViewController();
    return top;
}

void STHomeViewController::logout() {
    // Runs first, so that configCookies on a later view load has nothing old to restore.
    session::removeSavedSessionCookies();
    // Stops following before the blank page loads, so no pending commit adds an origin.
    stopFollowingLoad();
    webView()->loadHTMLString("");
    clearCookies();
    // The signed-out session must not linger in the portal's own store either.
    webView()->deleteCookies({"lm", "tlm"});
    // Empties the pending slot, so viewDidAppear does not reopen a signed-out address.
    if (auto* shell = session::appShell()) shell->setUrlStr(std::nullopt);
    LoginModel::sharedInstance().logout();
}

void STHomeViewController::endFullScreen() { ui::Application::shared().setStatusBarHidden(false); }

void STHomeViewController::errorViewButtonDidPress() {
    BaseViewController::errorViewButtonDidPress();
    // A page that got as far as an address is reloaded with following stopped, so its redirect
    // target gains no new trust. A view with no address goes through the full portal setup
    // instead.
    if (!webView()->url().empty()) {
        stopFollowingLoad();
        webView()->reload();
    } else {
        configWebView();
    }
}

void STHomeViewController::quickLogin(const std::optional<std::string>& href) {
    auto* shell = session::appShell();
    if (!shell) {
        foundation::log("home: no application shell for a quick login");
        return;
    }
    std::optional<std::string> target = href;
    // An address that is not http(s) is dropped, but the background login still runs.
    if (target && !web::isWebURL(*target)) {
        foundation::log("home: a quick-login address that is not http or https is not opened");
        target.reset();
    }
    std::weak_ptr<STHomeViewController> weak = std::static_pointer_cast<STHomeViewController>(shared_from_this());
    // Later logins load the portal, not this page again.
    auto opened = std::make_shared<bool>(false);
    shell->backGroundloginInWithRefresh(true, [weak, target, opened] {
        if (*opened) return;
        *opened = true;
        auto self = weak.lock();
        if (self && target) self->loadPlain(*target);
    });
}

void STHomeViewController::wechatLogin() {
    // A fresh state of its own behind "8888": only the answer to this request reaches the page.
    std::string state = "8888" + crypto::uuidV4();
    if (!wechat::WXApi::sendReq({"snsapi_userinfo", state})) {
        foundation::log("home: the chat authorisation request could not be sent");
        return;
    }
    // Stored only once sending succeeded, so a failed send leaves any earlier pending state in
    // place.
    pendingWechatState_ = state;
}

void STHomeViewController::wechatAuthCodeCallback(const std::optional<nlohmann::json>& object) {
    // Answers that arrive with nothing pending, or with no payload, are dropped.
    if (!pendingWechatState_ || !object) return;
    auto state = textOf(*object, "state");
    if (!state || *state != *pendingWechatState_) return;
    // Consumed before the code is read, so each request reaches the page at most once, even when
    // its code turns out empty.
    pendingWechatState_.reset();
    auto code = textOf(*object, "code");
    // An empty or missing code is not passed on, although the state is already spent.
    if (code && !code->empty() && bridge_) bridge_->callHandler("onWechatResult2H5", {{"result", *code}});
}

void STHomeViewController::jump2Outlink(const std::optional<std::string>& title, const std::optional<std::string>& url,
                                        const std::optional<std::string>& color) {
    OLMiniProgramStyleViewController::presentFrom(*this, title, url, color);
}

void STHomeViewController::jump2OutlinkLandscape(const std::optional<std::string>& url) {
    OMOutLinkLandscapeViewController::presentFrom(*this, url);
}

std::string STHomeViewController::requestBaseUrl() {
    auto& model = LoginModel::sharedInstance();
    if (model.isLocal()) {
        const std::string local = model.localUrl().value_or("");
        const std::string separator = "vw/";
        std::vector<std::string> pieces;
        std::size_t start = 0;
        for (std::size_t at; (at = local.find(separator, start)) != std::string::npos; start = at + separator.size()) {
            pieces.push_back(local.substr(start, at - start));
        }
        pieces.push_back(local.substr(start));
        if (pieces.size() < 2) return "";
        return pieces[0] + pieces[1];
    }
    // Otherwise the result is the platform host plus the site code, with the text "(null)" when
    // there is no code.
    return settings::Settings::shared().vwHost() + model.siteCode().value_or("(null)");
}

std::string STHomeViewController::appInfo() {
    auto& model = LoginModel::sharedInstance();
    auto user = model.userModel();
    // The object is built by concatenation; each value goes through jsonText, so it arrives quoted
    // and escaped, or as "(null)".
    return "{\"im_type\" : 1, \"app_type\" : 1, \"dev_type\" : 1, \"regId\": " + jsonText(model.c_id()) +
           ", \"site_id\": " + jsonText(user ? user->site_id : std::nullopt) + ", \"client_code\": " +
           jsonText(session::getUUIDst()) + ", \"terminal_cdn\": " + jsonText(model.terminalCDN()) +
           ", \"jq_cdn\": " + jsonText(model.jqCDN()) + ", \"base_cdn\": " + jsonText(model.baseCDN()) +
           ", \"register_cdn\": " + jsonText(model.registerCDN()) + ", \"zzjq_cdn\": " + jsonText(model.zzjqCDN()) +
           ", \"vw_cdn\": " + jsonText(model.vwCDN()) + "}";
}

std::string STHomeViewController::supportChatLink() {
    // Built from the support number in settings; decidePolicyForNavigationAction opens this link.
    return "mqq://im/chat?chat_type=wpa&uin=" + settings::Settings::shared().supportQQ() + "&version=1&src_type=web";
}

void STHomeViewController::loadNewWeb(const std::optional<nlohmann::json>& userInfo) {
    auto address = pushAddress(userInfo);
    // A push without a usable address is ignored.
    if (!address) return;
    auto user = LoginModel::sharedInstance().userModel();
    // The login model's user_type picks between the two forms of address in the message.
    std::string form = user && user->user_type == 2 ? "您" : "你";
    // Updated as soon as the push arrives, before the user answers.
    url_ = address;
    auto alert = std::make_shared<ui::TaggedAlertView>(
        std::string("提醒"), form + "收到一条消息，是否点击查看？",
        std::shared_ptr<ui::TaggedAlertViewDelegate>(shared_from_this(), static_cast<ui::TaggedAlertViewDelegate*>(this)),
        std::string("取消"), std::vector<std::string>{"确定"});
    // Each alert answers for its own push.
    pendingPushes_.push_back({alert, *address});
    // Several alerts may be open at once; each one keeps its own address.
    alert->show();
}

void STHomeViewController::clickedButtonAtIndex(ui::TaggedAlertView& alertView, long buttonIndex) {
    auto it = std::find_if(pendingPushes_.begin(), pendingPushes_.end(),
                           [&](const PendingPush& p) { return p.alert.lock().get() == &alertView; });
    if (it == pendingPushes_.end()) return;
    std::string address = it->address;
    pendingPushes_.erase(it);
    // Index 1 opens the page; any other index only removes the entry.
    if (buttonIndex == 1) loadPlain(address);
}

std::vector<std::string> STHomeViewController::activeArray() const {
    std::vector<std::string> out;
    // Uses the order of push_back, so the oldest push comes first.
    for (const auto& p : pendingPushes_) out.push_back(p.address);
    return out;
}

void STHomeViewController::backloadNewWeb(const std::optional<nlohmann::json>& userInfo) {
    auto address = pushAddress(userInfo);
    if (!address) return;
    url_ = address;
    // Opens at once through loadTrusting, so a trusted push page has its redirect target followed.
    loadPlain(*address);
}

// Every address load goes through here, so the address decides whether its commit is followed.
void STHomeViewController::loadPlain(const std::string& address) { loadTrusting(web::URLRequest(address)); }

void STHomeViewController::configNSTimer() {
    // Starts only when the stored push state is exactly "getCidFailed".
    if (foundation::UserDefaults::standard().stringForKey("GTPushCid") != "getCidFailed") return;
    // Ticks run on the main thread, where the application delegate's push work lives.
    timer_ = foundation::every(
        60,
        [] {
            // The tick captures nothing from the controller; it calls the shell when one exists.
            if (auto* shell = session::appShell()) shell->bindGeTuiAgain();
        },
        0);
}

void STHomeViewController::stopNSTimer() {
    if (!timer_) return;
    foundation::cancelTimer(timer_);
    // 0 marks the absence of a timer for isTimerRunning and the destructor.
    timer_ = 0;
}

void STHomeViewController::decidePolicyForNavigationAction(web::WebView& webView, const web::NavigationAction& action,
                                                            web::ActionDecisionHandler decisionHandler) {
    const std::string& s = action.request.url;
    auto& app = ui::Application::shared();
    // Any address containing "mqq" anywhere opens the support link instead of its own target.
    if (s.find("mqq") != std::string::npos) {
        std::string link = supportChatLink();
        if (app.canOpenURL(link)) app.openURL(link);
    } else if (s.rfind("tel:", 0) == 0) {
        // A "tel:" address keeps its number and opens it under the "telprompt:" scheme.
        std::string link = "telprompt:" + s.substr(4);
        if (app.canOpenURL(link)) app.openURL(link);
    } else if (action.targetFrameIsNull) {
        // The page's own choice: its origin earns no trust.
        stopFollowingLoad();
        webView.loadRequest(action.request);
    }
    // Every branch still allows the original navigation.
    decisionHandler(web::NavigationActionPolicy::Allow);
}

void STHomeViewController::didFinishNavigation(web::WebView& webView) {
    // Runs after each finished navigation, so every page loses text selection and the long-press
    // callout.
    webView.evaluateJavaScript("document.documentElement.style.webkitUserSelect='none'");
    webView.evaluateJavaScript("document.documentElement.style.webkitTouchCallout='none'");
}

void STHomeViewController::didStartProvisionalNavigation(web::WebView& webView) {
    // Our load may start only after the cookie copies; a navigation of the page showing
    // may start before it, and one that starts after it replaces it.
    trustedLoadUnderWay_ = awaitedStart_ && webView.url() == *awaitedStart_;
    if (trustedLoadUnderWay_) awaitedStart_.reset();
}

void STHomeViewController::didCommitNavigation(web::WebView& webView) {
    // Only the commit of our own followed start adds an origin, and only once.
    if (!trustedLoadUnderWay_) return;
    trustedLoadUnderWay_ = false;
    // Where the server's redirects took a load of a trusted address (http to https,
    // another host of the school) is the page that address stands for.
    if (bridge_) bridge_->addTrustedOrigin(webView.url());
}

void STHomeViewController::didFailProvisionalNavigation(web::WebView&, const web::WebError&) {
    // A failed start stops the following, so the next commit is not trusted.
    trustedLoadUnderWay_ = false;
}

HomeAccess STHomeViewController::homeAccess() {
    std::weak_ptr<STHomeViewController> weak = std::static_pointer_cast<STHomeViewController>(shared_from_this());
    HomeAccess access;
    access.home = weak;
    // Each callback does nothing once the controller is gone or before the bridge exists.
    access.callPage = [weak](const std::string& handlerName, const nlohmann::json& data) {
        auto self = weak.lock();
        if (self && self->bridge_) self->bridge_->callHandler(handlerName, data);
    };
    access.callPageWithReply = [weak](const std::string& handlerName, const nlohmann::json& data,
                                      std::function<void(const nlohmann::json&)> reply) {
        auto self = weak.lock();
        if (self && self->bridge_) self->bridge_->callHandler(handlerName, data, std::move(reply));
    };
    access.topViewController = [weak]() -> std::shared_ptr<ui::ViewController> {
        auto self = weak.lock();
        return self ? self->getCurrentVC() : nullptr;
    };
    access.webView = [weak]() -> std::shared_ptr<web::WebView> {
        auto self = weak.lock();
        // Returns the existing view without creating one, so the result is null before the view is
        // made.
        return self ? self->webView_ : nullptr;
    };
    return access;
}

}  // namespace portal

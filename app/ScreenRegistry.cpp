#include "app/ScreenRegistry.h"

#include <functional>
#include <map>
#include <utility>

#include "app/AppDelegate.h"
#include "app/Screens.h"
#include "login/AuthLoginViewController.h"
#include "login/ChooseSchoolViewController.h"
#include "login/LoginPresentation.h"
#include "login/LoginViewController.h"
#include "login/STActivateViewController.h"
#include "login/STSetingAccountViewController.h"
#include "onboarding/JurisdictionNoticeAlertView.h"
#include "onboarding/UMSXMPrivacyView.h"
#include "onboarding/UserGuideViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/settings/Settings.h"
#include "platform/ui/NavigationController.h"
#include "portal/OLMiniProgramStyleViewController.h"
#include "portal/OMOutLinkLandscapeViewController.h"
#include "portal/OMOutLinkViewController.h"
#include "session/LoginModel.h"

namespace app {

namespace {

// What the agreement page shows when opened on its own: the login screen gives it the
// platform's agreement text.
constexpr const char* kSamplePage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width\"></head><body><h1>用户协议</h1><p>单独打开的页面。</p></body></html>";

// A bare screen standing for a caller: once in view it acts once, as the caller would
// (presents a page, pushes a screen, lays an overlay over the window). It has nothing to
// show of its own: when the screen it opened is left and it comes back into view, the
// run ends.
class Caller : public ui::ViewController {
public:
    explicit Caller(std::function<void(Caller&)> act) : act_(std::move(act)) {}
    std::string className() const override { return "ScreenCaller"; }
    void viewDidAppear(bool animated) override {
        ui::ViewController::viewDidAppear(animated);
        if (auto act = std::exchange(act_, nullptr)) {
            act(*this);
            acted_ = true;
        } else if (acted_) {
            foundation::log("screen: left, the run ends");
            ui::Application::shared().terminate(0);
        }
    }

private:
    std::function<void(Caller&)> act_;
    bool acted_ = false;
};

// An overlay laid over a bare screen: once it has left the window there is nothing of its
// own to show, and the run ends.
void endWhenGone(const std::shared_ptr<ui::View>& overlay) {
    if (!overlay || !overlay->window()) return;
    std::weak_ptr<ui::View> weak = overlay;
    std::weak_ptr<ui::View> window = overlay->window()->shared_from_this();
    auto timer = std::make_shared<foundation::TimerId>(0);
    *timer = foundation::every(0.2, [weak, window, timer] {
        auto v = weak.lock();
        if (v && v->window()) return;
        foundation::cancelTimer(*timer);
        // The whole window went: the application itself is going.
        if (window.expired()) return;
        foundation::log("screen: left, the run ends");
        ui::Application::shared().terminate(0);
    });
}

// The scheme, host and port of the platform's pages (the portal's origin).
std::string platformOrigin() {
    const std::string host = settings::Settings::shared().vwHost();
    auto scheme = host.find("://");
    if (scheme == std::string::npos) return host;
    auto path = host.find('/', scheme + 3);
    return path == std::string::npos ? host : host.substr(0, path);
}

// The navigation the login screen lives in: green bar, hidden over the login screens.
std::shared_ptr<ui::NavigationController> loginNavigation(std::shared_ptr<ui::ViewController> root) {
    auto nav = std::make_shared<ui::NavigationController>(std::move(root));
    nav->willShowViewController = [](ui::NavigationController& n, ui::ViewController& vc, bool) {
        n.setNavigationBarHidden(isLoginScreen(vc) || dynamic_cast<const LoginViewController*>(&vc), false);
    };
    login::applyGreenBar(*nav->navigationBar());
    return nav;
}

// A bare root that presents the screen once in view, as the portal or the login screen does.
std::shared_ptr<ui::ViewController> presentedBy(std::function<void(Caller&)> present) {
    return std::make_shared<Caller>(std::move(present));
}

// The login navigation with a bare root that pushes the screen once in view, as the login
// screen does, so the screen has its back button.
std::shared_ptr<ui::ViewController> pushedInLoginNavigation(std::function<std::shared_ptr<ui::ViewController>()> make) {
    return loginNavigation(std::make_shared<Caller>([make = std::move(make)](Caller& caller) {
        if (auto* nav = caller.navigationController()) nav->pushViewController(make(), false);
    }));
}

using Opening = std::function<std::shared_ptr<ui::ViewController>(ui::Window&)>;

const std::map<std::string, Opening>& openings() {
    static const std::map<std::string, Opening> all = {
        // The login screen presents it in a green navigation, not animated.
        {"ChooseSchoolViewController",
         [](ui::Window&) {
             return presentedBy([](Caller& caller) {
                 auto chooser = std::make_shared<ChooseSchoolViewController>();
                 chooser->setSelectedCellBlock([](auto&&...) {});
                 caller.presentViewController(login::greenNavigationController(chooser), false);
             });
         }},
        // The login screen presents it in a green navigation when a chat login answers
        // that the account is not bound yet.
        {"AuthLoginViewController",
         [](ui::Window&) {
             return presentedBy([](Caller& caller) {
                 auto bind = std::make_shared<AuthLoginViewController>();
                 bind->setParams(nlohmann::json::object());
                 bind->setSchool(LoginModel::sharedInstance().school());
                 caller.presentViewController(login::greenNavigationController(bind), false);
             });
         }},
        // Laid over the window, above the login navigation, at the first start; the login
        // screen under it is the application's next screen, not this one's: once the guide
        // has gone, the run ends.
        {"UserGuideViewController",
         [](ui::Window& window) {
             auto nav = loginNavigation(makeLoginViewController());
             auto guide = std::make_shared<UserGuideViewController>();
             window.addSubview(guide->view());
             endWhenGone(guide->view());
             return nav;
         }},
        {"LoginViewController2", [](ui::Window&) { return loginNavigation(makeLoginViewController()); }},
        {"LoginViewController",
         [](ui::Window&) { return loginNavigation(std::make_shared<LoginViewController>()); }},
        // The login screen pushes it.
        {"STActivateViewController",
         [](ui::Window&) {
             return pushedInLoginNavigation([] { return std::make_shared<STActivateViewController>(); });
         }},
        // The activation screen pushes it with the activated account.
        {"STSetingAccountViewController",
         [](ui::Window&) {
             return pushedInLoginNavigation([] {
                 auto vc = std::make_shared<STSetingAccountViewController>();
                 vc->setUserId("u1099");
                 vc->setUserNo("2023099");
                 vc->setUserName("赵磊");
                 vc->setUserType(1);
                 return vc;
             });
         }},
        {"JurisdictionNoticeAlertView",
         [](ui::Window&) {
             // Over the whole window: the navigation's view, bar included.
             return std::make_shared<ui::NavigationController>(std::make_shared<Caller>([](Caller& caller) {
                 auto* nav = caller.navigationController();
                 endWhenGone(JurisdictionNoticeAlertView::showInViewController(
                     nav ? static_cast<ui::ViewController*>(nav)->shared_from_this() : caller.shared_from_this()));
             }));
         }},
        {"UMSXMPrivacyView",
         [](ui::Window&) {
             return std::make_shared<ui::NavigationController>(
                 std::make_shared<Caller>([](Caller&) { endWhenGone(UMSXMPrivacyView::showPrivacy(nullptr, nullptr)); }));
         }},
        {"STHomeViewController", [](ui::Window&) { return makeHomeViewController(); }},
        // The login screen's agreement link: a black-barred navigation with the title.
        {"OMOutLinkViewController",
         [](ui::Window&) {
             return presentedBy([](Caller& caller) {
                 login::presentAgreementPage(caller, login::kUserAgreementTitle, std::string(kSamplePage));
             });
         }},
        // The portal's library tile.
        {"OLMiniProgramStyleViewController",
         [](ui::Window&) {
             return presentedBy([](Caller& caller) {
                 portal::OLMiniProgramStyleViewController::presentFrom(caller, std::string("图书馆"),
                                                                      platformOrigin() + "/portal/mini.html",
                                                                      std::string("#26a69a"));
             });
         }},
        // The portal's timetable tile: the application turns to landscape with it.
        {"OMOutLinkLandscapeViewController",
         [](ui::Window&) {
             return presentedBy([](Caller& caller) {
                 portal::OMOutLinkLandscapeViewController::presentFrom(caller, platformOrigin() + "/portal/landscape.html");
             });
         }},
    };
    return all;
}

}  // namespace

std::vector<std::string> screenNames() {
    std::vector<std::string> names;
    for (const auto& [name, _] : openings()) names.push_back(name);
    return names;
}

bool hasScreen(const std::string& name) { return openings().count(name) != 0; }

std::shared_ptr<ui::ApplicationDelegate> screenDelegate(const std::string& name) {
    if (name == "STHomeViewController") return std::make_shared<AppDelegate>();
    return std::make_shared<SingleScreenDelegate>(name);
}

bool SingleScreenDelegate::didFinishLaunchingWithOptions(const ui::LaunchOptions&) {
    auto it = openings().find(name_);
    if (it == openings().end()) return false;
    window_ = ui::Window::create();
    window_->setBackgroundColor(ui::Color::white());
    auto root = it->second(*window_);
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    return true;
}

std::optional<unsigned> SingleScreenDelegate::supportedInterfaceOrientationsForWindow(ui::Window*) {
    return portal::supportedOrientationsForLandscape(landscape_);
}

}  // namespace app

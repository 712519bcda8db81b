#include "app/ScreenRegistry.h"

#include <map>
#include <utility>

#include "app/Screens.h"
#include "login/ChooseSchoolViewController.h"
#include "login/LoginPresentation.h"
#include "login/LoginViewController.h"
#include "login/STActivateViewController.h"
#include "login/STSetingAccountViewController.h"
#include "onboarding/JurisdictionNoticeAlertView.h"
#include "onboarding/UMSXMPrivacyView.h"
#include "onboarding/UserGuideViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "portal/OLMiniProgramStyleViewController.h"
#include "portal/OMOutLinkLandscapeViewController.h"
#include "portal/OMOutLinkViewController.h"

namespace app {

namespace {

// A page the web screens show when opened on their own.
constexpr const char* kSamplePage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width\"></head><body><h1>外链页面</h1><p>单独打开的页面。</p></body></html>";

using Factory = std::function<std::shared_ptr<ui::ViewController>()>;

// A bare screen that lays one of the overlays no screen shows over itself once it is in
// view.
class OverlayHost : public ui::ViewController {
public:
    explicit OverlayHost(std::function<void(OverlayHost&)> show) : show_(std::move(show)) {}
    void viewDidAppear(bool animated) override {
        ui::ViewController::viewDidAppear(animated);
        if (auto show = std::exchange(show_, nullptr)) show(*this);
    }

private:
    std::function<void(OverlayHost&)> show_;
};

const std::map<std::string, Factory>& factories() {
    static const std::map<std::string, Factory> all = {
        {"ChooseSchoolViewController", [] { return std::make_shared<ChooseSchoolViewController>(); }},
        {"UserGuideViewController", [] { return std::make_shared<UserGuideViewController>(); }},
        {"LoginViewController2", [] { return makeLoginViewController(); }},
        {"LoginViewController", [] { return std::make_shared<LoginViewController>(); }},
        {"STActivateViewController", [] { return std::make_shared<STActivateViewController>(); }},
        {"STSetingAccountViewController",
         [] {
             auto vc = std::make_shared<STSetingAccountViewController>();
             vc->setUserId("u1099");
             vc->setUserNo("2023099");
             vc->setUserName("赵磊");
             vc->setUserType(1);
             return vc;
         }},
        {"JurisdictionNoticeAlertView",
         [] {
             return std::make_shared<OverlayHost>(
                 [](OverlayHost& host) {
                     // Over the whole window: the navigation's view, bar included.
                     auto* nav = host.navigationController();
                     JurisdictionNoticeAlertView::showInViewController(
                         nav ? static_cast<ui::ViewController*>(nav)->shared_from_this() : host.shared_from_this());
                 });
         }},
        {"UMSXMPrivacyView",
         [] { return std::make_shared<OverlayHost>([](OverlayHost&) { UMSXMPrivacyView::showPrivacy(nullptr, nullptr); }); }},
        {"STHomeViewController", [] { return makeHomeViewController(); }},
        {"OMOutLinkViewController",
         [] {
             auto vc = std::make_shared<portal::OMOutLinkViewController>();
             vc->setTitleStr("外链页面");
             vc->setHtmlStr(kSamplePage);
             return vc;
         }},
        {"OLMiniProgramStyleViewController",
         [] {
             auto vc = std::make_shared<portal::OLMiniProgramStyleViewController>();
             vc->setTitleStr("小程序");
             vc->setUrlStr("about:blank");
             return vc;
         }},
        {"OMOutLinkLandscapeViewController",
         [] {
             auto vc = std::make_shared<portal::OMOutLinkLandscapeViewController>();
             vc->setUrlStr("about:blank");
             return vc;
         }},
    };
    return all;
}

}  // namespace

std::vector<std::string> screenNames() {
    std::vector<std::string> names;
    for (const auto& [name, _] : factories()) names.push_back(name);
    return names;
}

std::shared_ptr<ui::ViewController> makeScreen(const std::string& name) {
    auto it = factories().find(name);
    return it == factories().end() ? nullptr : it->second();
}

bool SingleScreenDelegate::didFinishLaunchingWithOptions(const ui::LaunchOptions&) {
    window_ = ui::Window::create();
    window_->setBackgroundColor(ui::Color::white());
    auto nav = std::make_shared<ui::NavigationController>(screen_);
    // Both login screens draw their own top, as in the client's login navigation; a bar
    // over the older one would cover its title.
    nav->willShowViewController = [](ui::NavigationController& n, ui::ViewController& vc, bool) {
        n.setNavigationBarHidden(isLoginScreen(vc) || dynamic_cast<const LoginViewController*>(&vc), false);
    };
    // The activation and set-up screens sit on the login navigation, whose bar is green
    // under their white titles.
    if (dynamic_cast<const STActivateViewController*>(screen_.get()) ||
        dynamic_cast<const STSetingAccountViewController*>(screen_.get())) {
        login::applyGreenBar(*nav->navigationBar());
    }
    window_->setRootViewController(nav);
    window_->makeKeyAndVisible();
    return true;
}

std::optional<unsigned> SingleScreenDelegate::supportedInterfaceOrientationsForWindow(ui::Window*) {
    return screen_->supportedInterfaceOrientations();
}

}  // namespace app

/*
 * Helpers the login screens share, with no state of their own. They build the green and black bar
 * appearances, present agreement pages, make the agreement sentence and check box, run the checks
 * before a login, start and match chat-platform authorisations, register the screens' observers
 * and lay the consent sheet. The one piece of state passed between them is the pending
 * authorisation state: sendWechatAuthorisation returns it, the caller keeps it, and takeWechatCode
 * matches against it and clears it through its reference. Every agreement page goes through
 * presentPage, which wraps it in a new navigation controller.
 */
#include "login/LoginPresentation.h"

#include <algorithm>

#include "common/ui/HUDHelpers.h"
#include "common/ui/UIColorExtension.h"
#include "login/LoginTexts.h"
#include "login/JurisdictionNoticeView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/crypto/Crypto.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/net/Reachability.h"
#include "platform/settings/Settings.h"
#include "portal/OMOutLinkViewController.h"

namespace login {

namespace {

// Only the background differs between the green and black bars; the title is white in both, and
// every other appearance field keeps its default.
ui::NavigationBarAppearance appearance(const ui::Color& background) {
    ui::NavigationBarAppearance a;
    a.backgroundColor = background;
    a.titleTextAttributes.foregroundColor = ui::Color::white();
    return a;
}

// An agreement page in its own navigation, white title on a black bar, presented in the
// default style, animated.
void presentPage(ui::ViewController& presenter, const std::shared_ptr<portal::OMOutLinkViewController>& page) {
    // Each page gets a new navigation controller of its own, with no modal style set here, unlike
    // greenNavigationController, which asks for full screen.
    auto nav = std::make_shared<ui::NavigationController>(page);
    auto black = appearance(ui::Color::black());
    // The same appearance is given for both states, so the bar looks the same whether or not
    // content is scrolled beneath it.
    nav->navigationBar()->setStandardAppearance(black);
    nav->navigationBar()->setScrollEdgeAppearance(black);
    presenter.presentViewController(nav, true);
}

}  // namespace

void applyGreenBar(ui::NavigationBar& bar) {
    // The same RGB 61, 209, 135 green as the login button's background in LoginViewController.
    auto green = appearance(ui::Color::rgb255(61, 209, 135));
    bar.setStandardAppearance(green);
    bar.setScrollEdgeAppearance(green);
    bar.setTranslucent(false);
}

std::shared_ptr<ui::NavigationController> greenNavigationController(std::shared_ptr<ui::ViewController> root) {
    auto nav = std::make_shared<ui::NavigationController>(std::move(root));
    applyGreenBar(*nav->navigationBar());
    // Full screen, unlike the agreement pages; jumpToAuthVC presents the binding screen this way,
    // so returnsFromDefaultStylePage does not count it.
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    return nav;
}

void presentAgreementPage(ui::ViewController& presenter, const std::string& title,
                          const std::optional<std::string>& html) {
    auto page = std::make_shared<portal::OMOutLinkViewController>();
    page->setScrollEnabled(true);
    // html is empty when the command delivered something other than a string, and the page then
    // opens without HTML text.
    page->setHtmlStr(html);
    page->setTitleStr(title);
    presentPage(presenter, page);
}

// Plain concatenation with no separator added, so the path carries its own leading slash, as
// kAgreementPath does.
std::string fixedAgreementAddress(const std::string& path) { return settings::Settings::shared().staticPageHost() + path; }

void presentFixedAgreementPage(ui::ViewController& presenter, const std::string& title, const std::string& path) {
    auto page = std::make_shared<portal::OMOutLinkViewController>();
    page->setScrollEnabled(true);
    page->setTitleStr(title);
    page->setUrlStr(fixedAgreementAddress(path));
    presentPage(presenter, page);
}

void showAgreement(const std::shared_ptr<ui::ViewController>& presenter,
                   const std::shared_ptr<reactive::Command>& command, const std::string& title) {
    // Held weakly, so a fetch that completes after the presenter is gone presents nothing and does
    // not keep the controller alive.
    std::weak_ptr<ui::ViewController> weak = presenter;
    command->execute().subscribeNext([weak, title](const nlohmann::json& html) {
        auto p = weak.lock();
        if (!p) return;
        // A value that is not a string, such as null or an object, still opens the page, only
        // without HTML text.
        presentAgreementPage(*p, title, html.is_string() ? std::optional(html.get<std::string>()) : std::nullopt);
    });
}

void styleAgreementLinks(linklabel::LinkLabel& label) {
    ui::TextAttributes linkStyle;
    linkStyle.foregroundColor = colorWithHexString("#278BEA");
    linkStyle.underline = false;
    label.setLinkAttributes(linkStyle);
    ui::TextAttributes activeStyle;
    activeStyle.foregroundColor = colorWithHexString("#000000");
    label.setActiveLinkAttributes(activeStyle);
}

std::shared_ptr<linklabel::LinkLabel> makeAgreementLabel(std::weak_ptr<linklabel::LinkLabelDelegate> delegate) {
    auto label = std::make_shared<linklabel::LinkLabel>(ui::Rect{});
    label->setDelegate(std::move(delegate));
    label->setNumberOfLines(0);
    label->setLineBreakMode(ui::LineBreakMode::WordWrapping);
    label->setFont(ui::Font::systemFont(12));
    label->setTextColor(colorWithHexString("#000000"));
    label->setText(text::kAgreementSentence);
    styleAgreementLinks(*label);
    // Each link lies over the first place its text is found, searched once the text is set.
    label->addLinkToURL("protocol", label->attributedText().rangeOf("《用户协议》"));
    label->addLinkToURL("privacy", label->attributedText().rangeOf("《隐私政策》"));
    return label;
}

std::shared_ptr<ui::Button> makeAgreementCheckBox() {
    auto box = ui::Button::create(ui::ButtonType::Custom);
    box->setImage(ui::Image::named("btn_login_unchecked"), ui::ControlStateNormal);
    box->setImage(ui::Image::named("btn_login_checked"), ui::ControlStateSelected);
    box->setBackgroundColor(ui::Color::clear());
    box->setImageEdgeInsets({0, -5, 0, 5});
    box->setSelected(false);
    return box;
}

bool checkNetwork() {
    if (net::Reachability::shared().status() != net::Reachability::Status::NotReachable) return true;
    HUD::showError(text::kNoNetwork);
    return false;
}

bool checkCredentials(const ui::TextField& account, const ui::TextField& password, const ui::Button& box) {
    // The chained conditionals stop at the first check that fails, so only one message is shown:
    // with an empty account and an unticked box, only kNoAccount appears.
    const char* failed = account.text().empty()    ? text::kNoAccount
                         : password.text().empty() ? text::kNoPassword
                         : !box.isSelected()       ? text::kNoAgreement
                                                   : nullptr;
    if (failed) HUD::showError(failed);
    return !failed;
}

void showLoggingIn(ui::View& root) {
    // Editing ends before the HUD is added, so no field keeps its keyboard under the loading HUD.
    ui::endEditing(root);
    auto hud = hud::ProgressHUD::showHUDAddedTo(root, true);
    hud->label()->setText(text::kLoggingIn);
}

std::optional<std::string> sendWechatAuthorisation() {
    std::string random = crypto::uuidV4();
    // A UUID v4 has 32 hex digits in five groups joined by four dashes; with the dashes removed
    // and the three-character prefix added, the state is 35 characters.
    random.erase(std::remove(random.begin(), random.end(), '-'), random.end());
    wechat::SendAuthReq request;
    request.scope = "snsapi_userinfo";
    request.state = kWechatStatePrefix + random;
    // The state is returned only when the request went out, so after a failed send nothing is
    // pending and every answer is ignored.
    return wechat::WXApi::sendReq(request) ? std::optional(request.state) : std::nullopt;
}

std::optional<std::string> takeWechatCode(const foundation::Notification& note, std::optional<std::string>& pending) {
    // A notification without an object becomes JSON null, which the text helper rejects like any
    // other non-object.
    const nlohmann::json answer = note.object.value_or(nlohmann::json());
    auto text = [&answer](const char* key) -> std::optional<std::string> {
        if (!answer.is_object() || !answer.contains(key) || !answer[key].is_string()) return std::nullopt;
        return answer[key].get<std::string>();
    };
    auto state = text("state");
    // A state that does not match leaves the pending one in place, so an answer to some other
    // request does not use up this one.
    if (!state || !pending || *state != *pending) return std::nullopt;
    // The pending state is cleared before the code is read, so an answer without a code also ends
    // the wait, and a second delivery of the same answer finds nothing pending.
    pending.reset();
    auto code = text("code");
    // An empty code counts as a failure, the same as a missing one.
    if (!code || code->empty()) {
        HUD::showError(text::kAuthFailed);
        return std::nullopt;
    }
    return code;
}

LoginEventObservations observeLoginEvents(std::function<void(const foundation::Notification&)> onWechatAuthCode,
                                          std::function<void()> onLaunchAdShowFinish) {
    auto& centre = foundation::NotificationCenter::defaultCenter();
    LoginEventObservations o;
    o.wechatAuthCode = centre.addObserver("WechatAuthCode", std::move(onWechatAuthCode));
    o.launchAdShowFinish = centre.addObserver(
        "xhLaunchAdShowFinish", [fn = std::move(onLaunchAdShowFinish)](const foundation::Notification&) { fn(); });
    return o;
}

void showConsentUnlessGiven(const std::shared_ptr<ui::ViewController>& screen) {
    // The flag is the one the sheet's agree action records; while it is false, each call lays a
    // new sheet.
    if (!foundation::UserDefaults::standard().boolForKey(JurisdictionNoticeView::kConsentKey)) {
        JurisdictionNoticeView::showInViewController(screen);
    }
}

// Only an absent message falls back to kRequestFailed; an empty message is shown as it is.
std::string errorText(const reactive::Error& e) { return e.message().value_or(text::kRequestFailed); }

bool returnsFromDefaultStylePage(const ui::ViewController& screen) {
    const ui::ViewController* root = &screen;
    while (root->parentViewController()) root = root->parentViewController();
    const auto& presented = root->presentedViewController();
    // All three must hold: a page is presented, it is being dismissed, and its style is Automatic;
    // a full-screen page such as the binding screen does not count.
    return presented && presented->isBeingDismissed() &&
           presented->modalPresentationStyle() == ui::ModalPresentationStyle::Automatic;
}

}  // namespace login

#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/linklabel/LinkLabel.h"
#include "platform/kits/reactive/Command.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"

// How the login screens present what they open, and the agreement line they share.
namespace login {

// The login screens' green bar: white title on RGB 61, 209, 135, as the standard and the
// scroll-edge appearance, not translucent. The login navigation uses it too.
void applyGreenBar(ui::NavigationBar& bar);

// A new navigation controller around `root` with the green bar, presented full screen.
std::shared_ptr<ui::NavigationController> greenNavigationController(std::shared_ptr<ui::ViewController> root);

// Runs an agreement command of a LoginViewModel without input and shows the HTML text it
// delivers in an out-link page titled `title` (scrolling on), inside its own navigation
// controller with a white title on a black bar, presented from `presenter` in the
// default style, animated. A failed fetch opens and shows nothing. The presenter is held
// weakly.
void showAgreement(const std::shared_ptr<ui::ViewController>& presenter,
                   const std::shared_ptr<reactive::Command>& command, const std::string& title);

// The page itself, for an HTML text at hand.
void presentAgreementPage(ui::ViewController& presenter, const std::string& title,
                          const std::optional<std::string>& html);

// Whether the screen is coming back into view from a page it presented in the default
// style (an agreement page). Asked while it is about to appear.
bool returnsFromDefaultStylePage(const ui::ViewController& screen);

// The same page loading a fixed agreement page: `path` on the static-page host of the
// settings ("staticPageHost").
void presentFixedAgreementPage(ui::ViewController& presenter, const std::string& title, const std::string& path);
// The address presentFixedAgreementPage loads.
std::string fixedAgreementAddress(const std::string& path);

// The agreement sentence with the links "protocol" over "《用户协议》" and "privacy" over
// "《隐私政策》" (drawn in #278BEA without underline, #000000 while pressed): font 12,
// black, any number of lines, word wrapping, no frame yet.
std::shared_ptr<linklabel::LinkLabel> makeAgreementLabel(std::weak_ptr<linklabel::LinkLabelDelegate> delegate);
// The agreement links' look: #278BEA without underline, #000000 while pressed.
void styleAgreementLinks(linklabel::LinkLabel& label);

// The agreement check box: unticked and ticked images, clear background, the image 5
// points left of centre, unselected; each touch-up-inside toggles it.
std::shared_ptr<ui::Button> makeAgreementCheckBox();

// The login screens' checks before a login, each showing its message in an error HUD
// when it fails. The network: only "not reachable" fails (an undetermined status passes).
bool checkNetwork();
// Account, then password (texts as typed, not trimmed), then the agreement box.
bool checkCredentials(const ui::TextField& account, const ui::TextField& password, const ui::Button& box);
// Closes the keyboard and lays the loading HUD "登录中" over the screen's view.
void showLoggingIn(ui::View& root);

// Asks the chat platform for an authorisation (scope "snsapi_userinfo") under a fresh
// state nobody can guess, behind the routing prefix "123" that tells the login screens'
// answers from the portal's. The state to wait for, or none when the request could not
// be sent.
std::optional<std::string> sendWechatAuthorisation();

// The code of the chat platform's answer ("WechatAuthCode") to the request waiting under
// `pending`, which is taken (an answer counts once). An answer to that request without a
// code shows "授权失败". None for that, and for answers to other requests.
std::optional<std::string> takeWechatCode(const foundation::Notification& note, std::optional<std::string>& pending);

// The login screens' observations of the chat platform's answers and of the launch
// ad's end, made when the view loads and kept for the screen's life.
struct LoginEventObservations {
    foundation::Observation wechatAuthCode;
    foundation::Observation launchAdShowFinish;
};
LoginEventObservations observeLoginEvents(std::function<void(const foundation::Notification&)> onWechatAuthCode,
                                          std::function<void()> onLaunchAdShowFinish);
// The same for a login screen, held weakly: the answers go to its wechatAuthCodeCallback
// and xhLaunchAdShowFinish while it lives.
template <class Screen>
LoginEventObservations observeLoginEvents(const std::shared_ptr<Screen>& screen) {
    std::weak_ptr<Screen> weak = screen;
    return observeLoginEvents(
        [weak](const foundation::Notification& note) {
            if (auto s = weak.lock()) s->wechatAuthCodeCallback(note);
        },
        [weak] {
            if (auto s = weak.lock()) s->xhLaunchAdShowFinish();
        });
}
// Lays the privacy-consent sheet over the screen while "JurisdictionNotice" is not set.
void showConsentUnlessGiven(const std::shared_ptr<ui::ViewController>& screen);
// What a failed login command shows: its "msg", else the request failure text.
std::string errorText(const reactive::Error& e);

inline constexpr const char* kWechatStatePrefix = "123";
inline constexpr const char* kUserAgreementTitle = "用户协议";
inline constexpr const char* kPrivacyPolicyTitle = "隐私政策";

}  // namespace login

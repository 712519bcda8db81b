/*
 * Builds the account set-up screen: a greeting, the read-only number field, three entry fields
 * stacked one under another, and the finish button. The entries are mirrored into members, and
 * entriesChanged enables the button only while all three are non-empty and no request is running.
 * confirm trims and checks the entries, then sends the user id, the trimmed account and the
 * password exactly as typed; sending_ holds the button off until the answer arrives. A status-200
 * answer pops back to the navigation root. The user values must be set before viewDidLoad, which
 * reads them to fill the greeting and the number field.
 */
#include "login/STSetingAccountViewController.h"

#include "common/strings/NSStringExtend.h"
#include "common/ui/HUDHelpers.h"
#include "login/LoginTexts.h"
#include "network/RequestInterface.h"
#include "platform/foundation/Log.h"
#include "platform/kits/hud/ProgressHUD.h"
#include "platform/kits/reactive/Bindings.h"
#include "platform/text/Unicode.h"
#include "platform/ui/Layout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {
const ui::ClassName kClassName("STSetingAccountViewController");
}

using nlohmann::json;

namespace {

// The view reaches under the status and navigation bars; the controls start below them.
double belowBar() { return ui::mainScreenProfile().safeTop + 44; }

// The two password fields pass secure = true; every field gets an ASCII keyboard and a light grey
// placeholder.
std::shared_ptr<ui::TextField> makeField(const std::string& placeholder, bool secure) {
    auto field = std::make_shared<ui::TextField>();
    field->setFont(ui::Font::systemFont(15));
    field->setBackgroundColor(ui::Color::white());
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setSecureTextEntry(secure);
    field->setKeyboardType(ui::KeyboardType::ASCIICapable);
    field->setAttributedPlaceholder(
        ui::AttributedString(placeholder, {ui::Font::systemFont(15), ui::Color::rgb255(204, 204, 204)}));
    return field;
}

}  // namespace

STSetingAccountViewController::STSetingAccountViewController() = default;

// Each setter recomputes the button state right away, so the button follows every keystroke.
void STSetingAccountViewController::setAccount(std::string v) {
    account_ = std::move(v);
    entriesChanged();
}

void STSetingAccountViewController::setPassword(std::string v) {
    password_ = std::move(v);
    entriesChanged();
}

void STSetingAccountViewController::setConfirmPassword(std::string v) {
    confirmPassword_ = std::move(v);
    entriesChanged();
}

// The button is held weakly; before loadView has run the lookup gives nothing and the call has no
// effect.
void STSetingAccountViewController::entriesChanged() {
    if (auto button = setingBtn()) {
        button->setEnabled(!sending_ && !account_.empty() && !password_.empty() && !confirmPassword_.empty());
    }
}

void STSetingAccountViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    auto title = std::make_shared<ui::Label>();
    title->setFont(ui::Font::systemFont(16));
    title->setTextColor(ui::Color::rgb255(51, 51, 51));
    auto jobNum = makeField("学号/工号", false);
    // Display only: it shows the verified number in grey and cannot be edited.
    jobNum->setEnabled(false);
    jobNum->setTextColor(ui::Color::rgb255(153, 153, 153));
    auto account = makeField("请设置登录账号", false);
    auto password = makeField("请设置不少于6位的密码", true);
    auto confirm = makeField("请再次输入密码", true);
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setTitle("完成设置", ui::ControlStateNormal);
    button->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
    button->setTitleColor(ui::Color::white(0.6), ui::ControlStateDisabled);
    button->setBackgroundColor(ui::Color::rgb255(61, 209, 135));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    button->addTarget([weak](ui::Control& c) {
        if (auto self = std::static_pointer_cast<STSetingAccountViewController>(weak.lock())) {
            self->confirm(static_cast<ui::Button&>(c));
        }
    }, ui::ControlEventTouchUpInside);
    // Every view is added to root before any constraint is made, because the constraints refer to
    // root and to the title.
    for (const std::shared_ptr<ui::View>& v : std::vector<std::shared_ptr<ui::View>>{title, jobNum, account, password,
                                                                                     confirm, button}) {
        root->addSubview(v);
    }
    title->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(*root).offset(belowBar() + 24);
        make.left().equalTo(*root).offset(20);
        make.right().equalTo(*root).offset(-20);
        make.height().equalTo(22);
    });
    // Chains the stack: each field sits 15 points below the view before it, and the button 40
    // points below the last field (the confirmation one).
    ui::View* above = title.get();
    for (const auto& field : {jobNum, account, password, confirm}) {
        field->makeConstraints([&](ui::ConstraintMaker& make) {
            make.top().equalTo(above->bottomAnchor()).offset(15);
            make.left().right().equalTo(*title);
            make.height().equalTo(44);
        });
        above = field.get();
    }
    button->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(above->bottomAnchor()).offset(40);
        make.left().right().equalTo(*title);
        make.height().equalTo(44);
    });
    titleLabel_ = title;
    jobNumTextField_ = jobNum;
    accountTextField_ = account;
    passwordTextField_ = password;
    confirmPasswordTextField_ = confirm;
    setingBtn_ = button;
}

void STSetingAccountViewController::viewDidLoad() {
    portal::BaseViewController::viewDidLoad();
    setTitle("验证成功");
    // userType 1 reads "同学" and any other value "老师"; a missing name leaves only "您好，" and the
    // role word.
    titleLabel()->setText("您好，" + userName_.value_or("") + (userType_ == 1 ? "同学" : "老师"));
    jobNumTextField()->setText(userNo_.value_or(""));
    view()->layoutIfNeeded();
    auto button = setingBtn();
    // A radius of half the height (22 for 44) rounds the ends fully.
    button->layer().setCornerRadius(button->frame().height() / 2);
    button->layer().setMasksToBounds(true);
    bindEvent();
}

void STSetingAccountViewController::bindEvent() {
    std::weak_ptr<STSetingAccountViewController> weak =
        std::static_pointer_cast<STSetingAccountViewController>(shared_from_this());
    // A non-string text value becomes the empty string.
    auto text = [](const json& t) { return t.is_string() ? t.get<std::string>() : std::string(); };
    reactive::textSignal(accountTextField()).subscribeNext([weak, text](const json& t) {
        if (auto s = weak.lock()) s->setAccount(text(t));
    });
    reactive::textSignal(passwordTextField()).subscribeNext([weak, text](const json& t) {
        if (auto s = weak.lock()) s->setPassword(text(t));
    });
    reactive::textSignal(confirmPasswordTextField()).subscribeNext([weak, text](const json& t) {
        if (auto s = weak.lock()) s->setConfirmPassword(text(t));
    });
}

void STSetingAccountViewController::confirm(ui::Button&) {
    // Ignores touches while a set-up request is still running.
    if (sending_) return;
    const std::string account = common::trim(accountTextField()->text());
    const std::string typed = passwordTextField()->text();
    const std::string typedAgain = confirmPasswordTextField()->text();
    const std::string password = common::trim(typed);
    const std::string again = common::trim(typedAgain);
    if (account.empty()) return HUD::showError(login::text::kNoAccount);
    // Length is counted in UTF-16 units after trimming, so "abc12" (5 units) is refused, and so is
    // " abc12 ", whose spaces do not count.
    if (text::utf16Length(password) < 6) return HUD::showError("请输入不小于6位的密码");
    if (again.empty()) return HUD::showError("请输入您的确认密码");
    // The password goes out as typed, so it is the typed texts that must agree.
    if (again != password || typedAgain != typed) return HUD::showError("两次输入的密码不一致");
    // With no user id there is nothing to set up, so no request is sent.
    if (!userId_ || userId_->empty()) return HUD::showError(kNoUserId);

    // The button is turned off before the request goes out, so a second touch cannot start another
    // one.
    sending_ = true;
    entriesChanged();
    auto hud = hud::ProgressHUD::showHUDAddedTo(*view(), true);
    hud->label()->setText(login::text::kLoggingIn);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    RequestInterface::settingAccountWithUserID(
        userId_, account, typed,
        [weak](std::int32_t status, const json& data, const std::shared_ptr<ResponseErrorInfo>& error) {
            auto self = std::static_pointer_cast<STSetingAccountViewController>(weak.lock());
            if (self) {
                // sending_ is cleared before either outcome so the user can retry after an error;
                // entriesChanged turns the button back on if all three entries are still
                // non-empty.
                self->sending_ = false;
                self->entriesChanged();
                hud::ProgressHUD::hideHUDForView(*self->view(), true);
            }
            if (status != 200) {
                return HUD::showError(ResponseErrorInfo::descriptionOf(error).value_or(login::text::kRequestFailed));
            }
            // Only a redacted description of the answer goes to the log.
            foundation::logf("data======%s", foundation::redactedDescription(data).c_str());
            HUD::showSuccess("设置成功");
            if (self) {
                // Returns without animation, and only when there is a navigation controller.
                if (auto* nav = self->navigationController()) nav->popToRootViewController(false);
            }
        });
}

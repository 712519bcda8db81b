/*
 * Builds the account-binding login screen and runs its one request. viewDidLoad lays out the
 * controls in createSubviews and then wires them in bindViewModel: typed text flows into a
 * LoginViewModel, the login button's command calls bind, and a LoginModel observation closes the
 * screen once isLogin turns true. bind checks the network, the credentials and the agreement box,
 * runs the view model's login command, and on completion writes the school, city, provinces and
 * user name into the shared LoginModel and clears both fields. The params, school, city and
 * provinces must be set before the view loads, because bindViewModel and the completion handler
 * read them.
 */
#include "login/AuthLoginViewController.h"

#include "common/ui/HUDHelpers.h"
#include "common/ui/UIColorExtension.h"
#include "common/ui/UIViewControllerRCExtend.h"
#include "login/LoginPresentation.h"
#include "login/LoginTexts.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/hud/ProgressHUD.h"
#include "platform/kits/reactive/Bindings.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layout.h"
#include "session/LoginModel.h"

namespace {
const ui::ClassName kClassName("AuthLoginViewController");
}

using nlohmann::json;

namespace {

// A JSON null or any other non-string text value becomes nullopt, so the view model sees "no text"
// rather than a converted value.
std::optional<std::string> textOf(const json& v) {
    return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
}

}  // namespace

AuthLoginViewController::AuthLoginViewController() = default;
AuthLoginViewController::~AuthLoginViewController() = default;

void AuthLoginViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The subviews are made first because bindViewModel subscribes to accountField_,
    // passWordField_ and loginBtn_, which would still be empty pointers otherwise.
    createSubviews();
    bindViewModel();
}

void AuthLoginViewController::createSubviews() {
    auto root = view();
    // Every size is given for a 375-point-wide design and scaled by u; on a 414-point window u is
    // 1.104, so the arrow's top offset of 81 becomes about 89.4.
    const double u = ui::Application::shared().keyWindowWidth() / 375;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Closures stored on controls the controller owns hold only a weak reference, so those
    // controls do not keep the screen alive, and each closure does nothing once the screen is
    // gone.
    auto self = [weak] { return std::static_pointer_cast<AuthLoginViewController>(weak.lock()); };

    setTitle("账号绑定");
    root->setBackgroundColor(ui::Color::white());
    setLeftItemWithImage(*this, "icon_back_btn_normal", [self] {
        if (auto s = self()) s->dismissViewController(true);
    });

    auto arrow = std::make_shared<ui::ImageView>(ui::Image::named("auth_login_arrow.png"));
    root->addSubview(arrow);
    arrow->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        make.top().equalTo(*root).offset(81 * u);
        make.width().equalTo(16 * u);
        make.height().equalTo(10 * u);
    });

    auto appLogo = std::make_shared<ui::ImageView>(ui::Image::named("auth_login_logo.png"));
    root->addSubview(appLogo);
    appLogo->makeConstraints([&](ui::ConstraintMaker& make) {
        // The two logos sit on the arrow's vertical centre, one 26 scaled points to its left and
        // one 26 to its right, so the arrow stays centred between them.
        make.centerY().equalTo(*arrow);
        make.width().height().equalTo(44 * u);
        make.right().equalTo(arrow->leftAnchor()).offset(-26 * u);
    });

    auto wechatLogo = std::make_shared<ui::ImageView>(ui::Image::named("login_wechat_icon.png"));
    root->addSubview(wechatLogo);
    wechatLogo->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*arrow);
        make.width().height().equalTo(44 * u);
        make.left().equalTo(arrow->rightAnchor()).offset(26 * u);
    });

    auto headline = std::make_shared<ui::Label>();
    headline->setText("登录Quarvel并与微信绑定");
    headline->setFont(ui::Font::systemFont(14));
    headline->setTextColor(colorWithHexString("#333333"));
    headline->setTextAlignment(ui::TextAlignment::Center);
    headline->setNumberOfLines(1);
    root->addSubview(headline);
    headline->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        make.top().equalTo(arrow->bottomAnchor()).offset(50 * u);
    });

    auto accountIcon = std::make_shared<ui::ImageView>(ui::Image::named("icon_account.png"));
    root->addSubview(accountIcon);
    accountIcon->makeConstraints([&](ui::ConstraintMaker& make) {
        make.width().equalTo(12 * u);
        make.height().equalTo(14 * u);
        make.left().equalTo(*root).offset(37.5 * u);
        make.top().equalTo(headline->bottomAnchor()).offset(71 * u);
    });

    const ui::AttributedString accountPlaceholder("请输入账号/工号/学号",
                                                  {ui::Font::systemFont(14), colorWithHexString("CCCCCC")});
    accountField_ = std::make_shared<ui::TextField>();
    accountField_->setAttributedPlaceholder(accountPlaceholder);
    accountField_->setFont(ui::Font::systemFont(14));
    accountField_->setBorderStyle(ui::TextBorderStyle::None);
    root->addSubview(accountField_);
    accountField_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.height().equalTo(28 * u);
        make.right().equalTo(*root).offset(-37.5 * u);
        // Each field is centred vertically on its icon and fills the row from 6 points past the
        // icon to 37.5 points before the right edge.
        make.centerY().equalTo(*accountIcon);
        make.left().equalTo(accountIcon->rightAnchor()).offset(6 * u);
    });

    const ui::Color lineColour = ui::Color::rgb255(228, 228, 228);
    auto firstLine = std::make_shared<ui::View>();
    firstLine->setBackgroundColor(lineColour);
    root->addSubview(firstLine);
    firstLine->makeConstraints([&](ui::ConstraintMaker& make) {
        make.height().equalTo(0.5 * u);
        make.left().equalTo(*root).offset(37.5 * u);
        make.right().equalTo(*root).offset(-37.5 * u);
        make.top().equalTo(accountIcon->bottomAnchor()).offset(15 * u);
    });

    auto passWordIcon = std::make_shared<ui::ImageView>(ui::Image::named("icon_passWord.png"));
    root->addSubview(passWordIcon);
    passWordIcon->makeConstraints([&](ui::ConstraintMaker& make) {
        make.width().equalTo(12 * u);
        make.height().equalTo(14 * u);
        // The password icon takes the account icon's left edge, so both rows start in the same
        // column.
        make.left().equalTo(*accountIcon);
        make.top().equalTo(firstLine->bottomAnchor()).offset(29 * u);
    });

    passWordField_ = std::make_shared<ui::TextField>();
    passWordField_->setSecureTextEntry(true);
    passWordField_->setAttributedPlaceholder(
        ui::AttributedString("请输入密码", {ui::Font::systemFont(14), colorWithHexString("CCCCCC")}));
    passWordField_->setFont(ui::Font::systemFont(14));
    passWordField_->setBorderStyle(ui::TextBorderStyle::None);
    root->addSubview(passWordField_);
    passWordField_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.height().equalTo(28 * u);
        make.right().equalTo(*root).offset(-37.5 * u);
        make.centerY().equalTo(*passWordIcon);
        make.left().equalTo(passWordIcon->rightAnchor()).offset(6 * u);
    });

    auto secondLine = std::make_shared<ui::View>();
    secondLine->setBackgroundColor(lineColour);
    root->addSubview(secondLine);
    secondLine->makeConstraints([&](ui::ConstraintMaker& make) {
        make.height().equalTo(0.5 * u);
        make.left().equalTo(*root).offset(37.5 * u);
        make.right().equalTo(*root).offset(-37.5 * u);
        make.top().equalTo(passWordIcon->bottomAnchor()).offset(15 * u);
    });

    // The box's selected state is the agreement consent that checkCredentials reads in bind; taps
    // flip it through checkUserInstructions.
    userInstructionsBtn_ = login::makeAgreementCheckBox();
    userInstructionsBtn_->addTarget([self](ui::Control& c) {
        if (auto s = self()) s->checkUserInstructions(static_cast<ui::Button&>(c));
    }, ui::ControlEventTouchUpInside);
    root->addSubview(userInstructionsBtn_);
    userInstructionsBtn_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*root).offset(37.5 * u);
        make.width().height().equalTo(30 * u);
        make.top().equalTo(secondLine->bottomAnchor()).offset(15 * u);
    });

    // An aliasing pointer: the label's delegate shares ownership of this controller and points at
    // its LinkLabelDelegate base.
    agreementLabel_ = login::makeAgreementLabel(std::shared_ptr<linklabel::LinkLabelDelegate>(
        shared_from_this(), static_cast<linklabel::LinkLabelDelegate*>(this)));
    root->addSubview(agreementLabel_);
    agreementLabel_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(userInstructionsBtn_->rightAnchor());
        make.centerY().equalTo(*userInstructionsBtn_);
        // On a narrow screen the sentence wraps before the screen's edge, and the label
        // grows to hold its lines.
        make.right().lessThanOrEqualTo(root->rightAnchor()).offset(-10 * u);
        make.height().greaterThanOrEqualTo(30 * u);
    });

    loginBtn_ = ui::Button::create(ui::ButtonType::System);
    loginBtn_->setTitle("登录", ui::ControlStateNormal);
    loginBtn_->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
    loginBtn_->setBackgroundColor(ui::Color::rgb255(61, 209, 135));
    loginBtn_->layer().setCornerRadius(20 * u);
    root->addSubview(loginBtn_);
    loginBtn_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.height().equalTo(40 * u);
        make.width().equalTo(224 * u);
        make.centerX().equalTo(*root);
        // The button hangs from the label's bottom, so it moves down when the agreement text wraps
        // onto more lines.
        make.top().equalTo(agreementLabel_->bottomAnchor()).offset(43 * u);
    });
}

void AuthLoginViewController::bindViewModel() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<AuthLoginViewController>(weak.lock()); };
    // The observation handle is kept in loginObservation_; a login that succeeds anywhere in the
    // app closes this screen without animation.
    loginObservation_ = LoginModel::sharedInstance().observeIsLogin([self](bool isLogin) {
        auto s = self();
        if (isLogin && s) s->dismissViewController(false);
    });
    loginViewModel_ = LoginViewModel::create();
    // params_ is handed over once, here, so params set after the view has loaded never reach the
    // view model.
    loginViewModel_->setAuthParams(params_);
    std::weak_ptr<LoginViewModel> vm = loginViewModel_;
    reactive::textSignal(accountField_).subscribeNext([vm](const json& text) {
        if (auto m = vm.lock()) m->setUserCode(textOf(text));
    });
    reactive::textSignal(passWordField_).subscribeNext([vm](const json& text) {
        if (auto m = vm.lock()) m->setUserPassword(textOf(text));
    });
    // The command itself finishes at once with an empty signal; the real request is the one bind
    // starts, and only after its checks pass.
    reactive::bindCommand(loginBtn_, reactive::Command::create([self](const json&) {
        if (auto s = self()) s->bind();
        return reactive::Signal::empty();
    }));
}

void AuthLoginViewController::bind() {
    // The network is checked before the fields and the agreement box; when either check fails,
    // bind returns before any HUD is shown.
    if (!login::checkNetwork() || !login::checkCredentials(*accountField_, *passWordField_, *userInstructionsBtn_)) {
        return;
    }
    login::showLoggingIn(*view());
    // The handlers hold the screen until they have run: a success dismisses it first,
    // and the session store is written after that.
    auto self = std::static_pointer_cast<AuthLoginViewController>(shared_from_this());
    // The first handler is empty, so any values the command sends are ignored; only failure and
    // completion act.
    loginViewModel_->loginCommand()->execute(1).subscribe(
        {},
        [self](const reactive::Error& e) {
            // An error without a message is shown with the generic request-failed text.
            const std::string text = e.message().value_or(login::text::kRequestFailed);
            // The HUD is hidden and the error is shown only after kErrorDelay, not at once.
            foundation::after(kErrorDelay, [self, text] {
                hud::ProgressHUD::hideHUDForView(*self->view(), true);
                HUD::showError(text, self->view().get());
            });
        },
        [self] {
            auto& store = LoginModel::sharedInstance();
            // The optional values are stored as they are, so a school, city or province that was
            // never set is written as empty.
            store.setSchool(self->school_);
            store.setCity(self->city_);
            store.setProvinces(self->provinces_);
            // The user name is read from the field before the field is cleared just below.
            store.setUserName(self->accountField_->text());
            // The typed password is not kept: the session store holds no passwords.
            self->accountField_->setText("");
            self->passWordField_->setText("");
            // The view model keeps its own copies of the typed text from the text signals, so it
            // is cleared as well as the fields.
            self->loginViewModel_->setUserCode("");
            self->loginViewModel_->setUserPassword("");
            hud::ProgressHUD::hideHUDForView(*self->view(), true);
        });
}

void AuthLoginViewController::checkUserInstructions(ui::Button& sender) { sender.setSelected(!sender.isSelected()); }

// The identifiers "privacy" and "protocol" select which agreement to request and show; any other
// link is ignored.
void AuthLoginViewController::didSelectLinkWithURL(linklabel::LinkLabel&, const std::string& url) {
    if (url == "privacy") {
        login::showAgreement(shared_from_this(), loginViewModel_->requestAgreementPrivacy(), login::kPrivacyPolicyTitle);
    } else if (url == "protocol") {
        login::showAgreement(shared_from_this(), loginViewModel_->requestAgreementUser(), login::kUserAgreementTitle);
    }
}

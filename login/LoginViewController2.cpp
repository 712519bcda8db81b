/*
 * The password and WeChat login screen: a school picked on a separate chooser screen, account and
 * password fields, the agreement box with its links, a third-party row and a forgot-password
 * alert. On load it builds its views, fills the school name, the WeChat row and siteCode_ from the
 * session store, and binds the fields and login button to the view model. siteCode_ is copied into
 * the request layer's organization before each request. A chosen school's code, name and routing
 * stay in pendingSchool_ and are written to the store only when a login goes out. A failed login
 * puts back the stored school it replaced.
 */
#include "login/LoginViewController2.h"

#include <algorithm>

#include "common/ui/HUDHelpers.h"
#include "common/ui/UIColorExtension.h"
#include "common/ui/UIViewControllerRCExtend.h"
#include "login/AuthLoginViewController.h"
#include "login/ChooseSchoolViewController.h"
#include "login/LoginPresentation.h"
#include "login/LoginTexts.h"
#include "network/RequestInterface.h"
#include "login/JurisdictionNoticeView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/reactive/Bindings.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Screen.h"
#include "session/LoginModel.h"

namespace {
const ui::ClassName kClassName("LoginViewController2");
}

using nlohmann::json;

namespace {

// The width every scaled length of the screen is drawn against.
constexpr double kDesignWidth = 375;

// Read on every call, so each s() uses the key window's width at that moment; on a 414-point
// window s(20) gives 20 * 414 / 375 = 22.08.
double windowWidth() { return ui::Application::shared().keyWindowWidth(); }
// A design length scaled to the key window's width now.
double s(double d) { return d * windowWidth() / kDesignWidth; }

// The colour of a chosen school's name; configLoginInfo and didChooseSchool switch to #CCCCCC
// while no name is shown.
const ui::Color kChosenGrey = ui::Color::rgba(0.4, 0.4, 0.4, 1);

// The room the form keeps below the title gives way before the title's text does (its
// compression resistance), when the title's lines and the form do not fit the screen's height.
constexpr float kFormGapPriority = ui::kPriorityDefaultHigh - 50;
// The third-party row keeps to its place above the WeChat button only while the form
// above it leaves the room.
constexpr float kThirdRowPriority = ui::kPriorityDefaultHigh - 100;

// The gap between the login and the forgot-password button, by width class.
double forgotPasswordGap(double w) { return w < kDesignWidth ? 19 : w == kDesignWidth ? 21 : 23; }

// Screens with a home indicator leave 34 points at the bottom.
double bottomInset() {
    const auto& screen = ui::mainScreenProfile();
    // With no current screen mode there is no height to compare, so no inset is kept.
    if (!screen.hasCurrentMode) return 0;
    const double heights[] = {2436, 1792, 2688, 2340, 2532, 2778, 2556, 2796};
    // Only an exact match with one of the listed native heights gives 34; any other height gives
    // 0.
    return std::find(std::begin(heights), std::end(heights), screen.nativeHeight()) != std::end(heights) ? 34 : 0;
}

// Text only for a string under the key of a JSON object; {"name": 5}, a null or a missing key all
// give none.
std::optional<std::string> textOf(const json& dict, const char* key) {
    if (!dict.is_object()) return std::nullopt;
    auto it = dict.find(key);
    if (it == dict.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

LoginViewController2::LoginViewController2() = default;
LoginViewController2::~LoginViewController2() = default;

// Order matters: configLoginInfo and bindViewModel write to the label, fields and button that
// initSubviews creates.
void LoginViewController2::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Monitoring starts here, before any login can be sent.
    net::Reachability::shared().startMonitoring();
    initSubviews();
    configLoginInfo();
    bindViewModel();
    // shared_from_this needs the controller to be owned by a shared_ptr by this point; the
    // returned observations are kept in a member.
    observations_ = login::observeLoginEvents(std::static_pointer_cast<LoginViewController2>(shared_from_this()));
    login::showConsentUnlessGiven(shared_from_this());
}

void LoginViewController2::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Worked out on every appearance; viewDidAppear, which runs after this, reads it.
    keepAgreementBox_ = login::returnsFromDefaultStylePage(*this);
    setStatusBarColor(*this, ui::Color::clear());
}

void LoginViewController2::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The box is empty each time the screen shows again; reading an agreement from here
    // leaves it as the user left it.
    if (!keepAgreementBox_ && userInstructionsBtn_) userInstructionsBtn_->setSelected(false);
}

// Every view is held in a member or by the root view. The handlers reach the controller only
// through a weak pointer, so the views it owns do not keep it alive.
void LoginViewController2::initSubviews() {
    auto root = view();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<LoginViewController2>(weak.lock()); };
    // One hairline colour, used for the school, account and password rows.
    const ui::Color line = colorWithHexString("#E4E4E4");

    // The default logo; loadSchoolLogo replaces it with the chosen school's image.
    logo_ = std::make_shared<ui::ImageView>(ui::Image::named("logo.png"));

    titleLabel_ = std::make_shared<ui::Label>();
    // Fixed text that stays until loadSchoolLogo receives a school's name; two lines let a long
    // name wrap.
    titleLabel_->setText("Tesselo");
    titleLabel_->setNumberOfLines(2);
    titleLabel_->setTextColor(ui::Color::black());
    titleLabel_->setFont(ui::Font::boldSystemFont(19));
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);

    auto schoolIcon = std::make_shared<ui::ImageView>(ui::Image::named("icon_chooseSchool.png"));

    chooseSchoolLabel_ = std::make_shared<ui::Label>();
    // Placeholder text; wechatLogin compares the label with it to tell that no school has been
    // chosen.
    chooseSchoolLabel_->setText(kChooseSchool);
    chooseSchoolLabel_->setFont(ui::Font::systemFont(14));
    chooseSchoolLabel_->setTextColor(kChosenGrey);
    // A school's name longer than the row wraps rather than losing its end.
    chooseSchoolLabel_->setNumberOfLines(0);
    // Enabled so that the tap recognizer below receives touches; a tap opens the school chooser.
    chooseSchoolLabel_->setUserInteractionEnabled(true);
    chooseSchoolLabel_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([self](ui::GestureRecognizer&) {
        if (auto s = self()) s->chooseSchool();
    }));

    auto schoolMoreIcon = std::make_shared<ui::ImageView>(ui::Image::named("icon_more.png"));
    auto schoolLineView = std::make_shared<ui::View>();
    schoolLineView->setBackgroundColor(line);

    auto accountIcon = std::make_shared<ui::ImageView>(ui::Image::named("icon_account.png"));
    accountField_ = std::make_shared<ui::TextField>();
    accountField_->setAttributedPlaceholder(ui::AttributedString(
        "请输入账号/工号/学号", {ui::Font::systemFont(14), colorWithHexString("CCCCCC")}));
    accountField_->setFont(ui::Font::systemFont(14));
    accountField_->setKeyboardType(ui::KeyboardType::Default);
    accountField_->setSecureTextEntry(false);
    auto accountLineView = std::make_shared<ui::View>();
    accountLineView->setBackgroundColor(line);

    auto passWordIcon = std::make_shared<ui::ImageView>(ui::Image::named("icon_passWord.png"));
    passWordField_ = std::make_shared<ui::TextField>();
    passWordField_->setSecureTextEntry(true);
    passWordField_->setAttributedPlaceholder(
        ui::AttributedString("请输入密码", {ui::Font::systemFont(14), colorWithHexString("CCCCCC")}));
    passWordField_->setFont(ui::Font::systemFont(14));
    passWordField_->setKeyboardType(ui::KeyboardType::Default);
    auto passWordLineView = std::make_shared<ui::View>();
    passWordLineView->setBackgroundColor(line);

    // The agreement check box; each tap flips its selected state through checkUserInstructions.
    userInstructionsBtn_ = login::makeAgreementCheckBox();
    userInstructionsBtn_->addTarget([self](ui::Control& c) {
        if (auto s = self()) s->checkUserInstructions(static_cast<ui::Button&>(c));
    }, ui::ControlEventTouchUpInside);

    // The aliasing shared_ptr constructor shares ownership with the controller while pointing at
    // its LinkLabelDelegate base, so the label's link taps reach didSelectLinkWithURL.
    userInstructionsLabel_ = login::makeAgreementLabel(std::shared_ptr<linklabel::LinkLabelDelegate>(
        shared_from_this(), static_cast<linklabel::LinkLabelDelegate*>(this)));

    // No target is added here; bindViewModel binds the button to a command that calls login.
    loginBtn_ = ui::Button::create(ui::ButtonType::Custom);
    loginBtn_->setBackgroundColor(ui::Color::rgb255(61, 209, 135));
    loginBtn_->layer().setCornerRadius(s(20));
    loginBtn_->setTitle("登录", ui::ControlStateNormal);
    loginBtn_->setTitleColor(ui::Color::white(), ui::ControlStateNormal);

    // Added to the root before loginBtn_, so the login button is drawn over this image.
    auto bgImageView = std::make_shared<ui::ImageView>(ui::Image::named("icon_bg"));

    auto forgetPwdBtn = ui::Button::create(ui::ButtonType::Custom);
    forgetPwdBtn->setBackgroundColor(ui::Color::clear());
    forgetPwdBtn->setTitle("忘记密码", ui::ControlStateNormal);
    forgetPwdBtn->setTitleColor(ui::Color::rgb255(105, 105, 105), ui::ControlStateNormal);
    forgetPwdBtn->titleLabel()->setFont(ui::Font::systemFont(12));
    forgetPwdBtn->addTarget([self](ui::Control&) {
        if (auto s = self()) s->forgetPwd();
    }, ui::ControlEventTouchUpInside);

    // The caption, its two hairlines and the WeChat button are shown or hidden together by
    // setWechatRowHidden.
    thirdLoginLabel_ = std::make_shared<ui::Label>();
    thirdLoginLabel_->setText("第三方账号登录");
    thirdLoginLabel_->setFont(ui::Font::systemFont(12));
    thirdLoginLabel_->setTextColor(colorWithHexString("#999999"));
    thirdLoginLabel_->setTextAlignment(ui::TextAlignment::Center);
    leftlineView_ = std::make_shared<ui::View>();
    leftlineView_->setBackgroundColor(colorWithHexString("#e4e4e4"));
    rightlineView_ = std::make_shared<ui::View>();
    rightlineView_->setBackgroundColor(colorWithHexString("#e4e4e4"));

    wechatLoginBtn_ = ui::Button::create(ui::ButtonType::Custom);
    wechatLoginBtn_->setBackgroundColor(ui::Color::clear());
    wechatLoginBtn_->setImage(ui::Image::named("login_wechat_icon"), ui::ControlStateNormal);
    wechatLoginBtn_->addTarget([self](ui::Control&) {
        if (auto s = self()) s->wechatLogin();
    }, ui::ControlEventTouchUpInside);

    // Later views are drawn above earlier ones.
    for (const std::shared_ptr<ui::View>& v : std::vector<std::shared_ptr<ui::View>>{
             logo_, titleLabel_, schoolIcon, chooseSchoolLabel_, schoolMoreIcon, schoolLineView, accountIcon,
             accountField_, accountLineView, passWordIcon, passWordField_, passWordLineView, userInstructionsBtn_,
             userInstructionsLabel_, bgImageView, loginBtn_, forgetPwdBtn, wechatLoginBtn_, thirdLoginLabel_,
             leftlineView_, rightlineView_}) {
        root->addSubview(v);
    }

    // The width is taken once, so every length below is fixed when the views are built.
    const double W = windowWidth();
    logo_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        // Not scaled: the logo sits 107 points from the top on every width.
        make.top().equalTo(*root).offset(107);
        make.width().equalTo(s(38));
        make.height().equalTo(s(42));
    });
    titleLabel_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        make.top().equalTo(logo_->bottomAnchor()).offset(17);
        // Its font does not scale with the screen, so neither does its room: a narrow
        // screen keeps the 200 points of the design width for two lines of a long name.
        make.width().equalTo(std::max(s(200), 200.0));
    });
    schoolIcon->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*root).offset(s(37.5));
        // Lower priority than the title's compression resistance, so this gap shrinks first on a
        // short screen.
        make.top().equalTo(titleLabel_->bottomAnchor()).offset(s(95)).priority(kFormGapPriority);
        make.width().equalTo(s(16));
        make.height().equalTo(s(14));
    });
    chooseSchoolLabel_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(schoolIcon->rightAnchor()).offset(s(6));
        make.centerY().equalTo(*schoolIcon);
        make.width().equalTo(s(267));
        // Only a minimum height, so a wrapped school name makes the row taller around the icon's
        // centre.
        make.height().greaterThanOrEqualTo(s(28));
    });
    schoolLineView->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*schoolIcon);
        make.top().equalTo(schoolIcon->bottomAnchor()).offset(s(15));
        make.width().equalTo(s(300));
        make.height().equalTo(s(0.5));
    });
    schoolMoreIcon->makeConstraints([&](ui::ConstraintMaker& make) {
        make.right().equalTo(*schoolLineView);
        make.centerY().equalTo(*schoolIcon);
        make.width().equalTo(s(7));
        make.height().equalTo(s(14));
    });
    accountIcon->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*schoolIcon);
        // The account row is placed from the school icon, not the school label, so a taller label
        // grows up and down without moving the rows below.
        make.top().equalTo(schoolIcon->bottomAnchor()).offset(s(29));
        make.width().equalTo(s(12));
        make.height().equalTo(s(14));
    });
    accountField_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(accountIcon->rightAnchor()).offset(s(12));
        make.centerY().equalTo(*accountIcon);
        make.width().equalTo(s(278));
        make.height().equalTo(s(28));
    });
    accountLineView->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*schoolLineView);
        make.top().equalTo(accountField_->bottomAnchor()).offset(s(7.5));
        // Same width and height as the school hairline, so all three row lines match.
        make.width().height().equalTo(*schoolLineView);
    });
    passWordIcon->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*schoolIcon);
        make.top().equalTo(accountIcon->bottomAnchor()).offset(s(29));
        make.width().equalTo(s(12));
        make.height().equalTo(s(14));
    });
    passWordField_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(passWordIcon->rightAnchor()).offset(s(12));
        make.centerY().equalTo(*passWordIcon);
        make.width().equalTo(s(278));
        make.height().equalTo(s(28));
    });
    passWordLineView->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*schoolLineView);
        make.top().equalTo(passWordField_->bottomAnchor()).offset(s(7.5));
        make.width().height().equalTo(*schoolLineView);
    });
    userInstructionsBtn_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*schoolLineView);
        make.top().equalTo(passWordLineView->bottomAnchor()).offset(s(7.5));
        make.width().equalTo(s(20));
        make.height().equalTo(s(20));
    });
    userInstructionsLabel_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(userInstructionsBtn_->rightAnchor());
        make.centerY().equalTo(*userInstructionsBtn_);
        // On a narrow screen the sentence wraps before the screen's edge, and the label
        // grows to hold its lines.
        make.right().lessThanOrEqualTo(root->rightAnchor()).offset(-s(10));
        make.height().greaterThanOrEqualTo(s(30));
    });
    bgImageView->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*root).offset(s(8));
        make.bottom().equalTo(*root);
        // A left margin of s(8) and a width of W - s(16) leave equal margins: 8, 359 and 8 on a
        // 375-point window.
        make.width().equalTo(W - s(16));
        make.height().equalTo(s(142));
    });
    loginBtn_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        // The gap is measured from the password line, not from the check box, so the box and its
        // label sit inside it.
        make.top().equalTo(passWordLineView->bottomAnchor()).offset(s(100));
        make.width().equalTo(s(224));
        make.height().equalTo(s(40));
    });
    forgetPwdBtn->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        // Stepped by width class: 19 on a 320-point window, 21 on 375 and 23 on 414.
        make.top().equalTo(loginBtn_->bottomAnchor()).offset(forgotPasswordGap(W));
        make.width().equalTo(s(100));
        // Its font does not scale: a narrow screen keeps the design's height for its line.
        make.height().equalTo(std::max(s(12), 12.0));
    });
    wechatLoginBtn_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        // The inset and its scaled margin are scaled once more as a whole.
        make.bottom().equalTo(*root).offset(-(bottomInset() + s(20)) * W / kDesignWidth);
        make.width().equalTo(s(38));
        make.height().equalTo(s(38));
    });
    thirdLoginLabel_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        // Only preferred: the two required bounds below win when the space between the
        // forgot-password button and the WeChat button is too short.
        make.bottom().equalTo(wechatLoginBtn_->topAnchor()).offset(-s(20)).priority(kThirdRowPriority);
        // On a short screen the row would climb onto "忘记密码" or sink onto the WeChat
        // button: it keeps clear of both, and the form above moves up instead.
        make.top().greaterThanOrEqualTo(forgetPwdBtn->bottomAnchor()).offset(s(8));
        make.bottom().lessThanOrEqualTo(wechatLoginBtn_->topAnchor()).offset(-s(8));
        // Nor does its caption's: a narrow screen keeps the design's room around it, so
        // the hairlines stay as far from the caption as on the design.
        make.width().equalTo(std::max(s(100), 100.0));
        make.height().equalTo(s(14));
    });
    leftlineView_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*root).offset(s(37.5));
        // Each hairline stretches from the side margin to the caption's edge, so its length
        // follows the caption's width.
        make.right().equalTo(thirdLoginLabel_->leftAnchor());
        make.centerY().equalTo(*thirdLoginLabel_);
        make.height().equalTo(s(0.5));
    });
    rightlineView_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(thirdLoginLabel_->rightAnchor());
        make.right().equalTo(*root).offset(-s(37.5));
        make.centerY().equalTo(*thirdLoginLabel_);
        make.height().equalTo(s(0.5));
    });
}

// Called with the stored flag at load and with the chosen school's isLocal when a school is
// picked.
void LoginViewController2::setWechatRowHidden(bool hidden) {
    for (const std::shared_ptr<ui::View>& v :
         std::vector<std::shared_ptr<ui::View>>{thirdLoginLabel_, leftlineView_, rightlineView_, wechatLoginBtn_}) {
        v->setHidden(hidden);
    }
}

void LoginViewController2::configLoginInfo() {
    auto& store = LoginModel::sharedInstance();
    auto school = store.school();
    // An empty stored name counts as none: the label keeps its placeholder text in the lighter
    // grey.
    if (school && !school->empty()) {
        chooseSchoolLabel_->setText(*school);
        chooseSchoolLabel_->setTextColor(kChosenGrey);
    } else {
        chooseSchoolLabel_->setTextColor(colorWithHexString("#CCCCCC"));
    }
    setWechatRowHidden(store.isHiddenWechatLogin());
    // A missing stored code becomes an empty string, which login and wechatLogin refuse until a
    // school is chosen.
    siteCode_ = store.siteCode().value_or("");
    RequestInterface::setOrganization(siteCode_);
}

void LoginViewController2::bindViewModel() {
    loginViewModel_ = LoginViewModel::create();
    std::weak_ptr<LoginViewModel> vm = loginViewModel_;
    // Non-string text reaches the view model as none rather than as an empty string.
    reactive::textSignal(accountField_).subscribeNext([vm](const json& text) {
        if (auto m = vm.lock()) m->setUserCode(text.is_string() ? std::optional(text.get<std::string>()) : std::nullopt);
    });
    reactive::textSignal(passWordField_).subscribeNext([vm](const json& text) {
        if (auto m = vm.lock()) {
            m->setUserPassword(text.is_string() ? std::optional(text.get<std::string>()) : std::nullopt);
        }
    });
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The checks end at once, so the button never stays disabled; the loading HUD keeps
    // taps off it while a login runs.
    reactive::bindCommand(loginBtn_, reactive::Command::create([weak](const json&) {
        if (auto self = std::static_pointer_cast<LoginViewController2>(weak.lock())) self->login();
        return reactive::Signal::empty();
    }));
}

// None when no school was picked on this screen. Starting from the store's current record keeps
// every field this method does not set.
std::optional<StoredSchool> LoginViewController2::chosenSchool() const {
    if (!pendingSchool_) return std::nullopt;
    auto school = StoredSchool::current();
    school.siteCode = siteCode_;
    school.school = chooseSchoolLabel_->text();
    school.isLocal = pendingSchool_->isLocal;
    // A hosted school is routed by its code; the stored addresses only matter locally.
    if (pendingSchool_->isLocal) {
        school.localUrl = pendingSchool_->url;
        school.localUrlVw = pendingSchool_->url_vw;
    }
    return school;
}

// The snapshot is taken before writing. With no pending school nothing is written, and the
// snapshot equals what the store still holds.
StoredSchool LoginViewController2::commitSchool() {
    RequestInterface::setOrganization(siteCode_);
    const auto before = StoredSchool::current();
    if (auto school = chosenSchool()) school->store();
    return before;
}

void LoginViewController2::login() {
    // The checks run in order: network, then a school code, then the credentials and agreement
    // box; each one that fails stops the login.
    if (!login::checkNetwork()) return;
    if (siteCode_.empty()) return HUD::showError(login::text::kNoSchool);
    RequestInterface::setOrganization(siteCode_);
    if (!login::checkCredentials(*accountField_, *passWordField_, *userInstructionsBtn_)) return;
    // The school is stored only after every check passes, so a refused tap leaves the store as it
    // was.
    const StoredSchool before = commitSchool();
    login::showLoggingIn(*view());
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<LoginViewController2>(weak.lock()); };
    loginViewModel_->loginCommand()->execute(false).subscribe(
        {},
        [self, before](const reactive::Error& e) {
            // The school stored before this attempt is put back, so the store does not keep the
            // school of a failed login.
            before.store();
            const std::string text = login::errorText(e);
            // Hiding the HUD and showing the error wait kErrorDelay, and are skipped if the
            // controller has gone.
            foundation::after(kErrorDelay, [self, text] {
                auto s = self();
                if (!s) return;
                hud::ProgressHUD::hideHUDForView(*s->view(), true);
                HUD::showError(text, s->view().get());
            });
        },
        [self] {
            auto s = self();
            if (!s) return;
            auto& store = LoginModel::sharedInstance();
            // The chosen school's name is kept alongside the account.
            store.setUserName(s->accountField_->text());
            // The typed password is not kept: the session store holds no passwords.
            store.setSchool(s->chooseSchoolLabel_->text());
            // The WeChat row's next state follows the stored isLocal, which commitSchool wrote for
            // a school chosen here.
            store.setIsHiddenWechatLogin(store.isLocal());
            s->accountField_->setText("");
            s->passWordField_->setText("");
            // Programmatic text changes send no editing event; the view model follows.
            s->loginViewModel_->setUserCode("");
            s->loginViewModel_->setUserPassword("");
            hud::ProgressHUD::hideHUDForView(*s->view(), true);
        });
}

// The chooser is presented in a navigation controller without animation; its pick returns through
// didChooseSchool.
void LoginViewController2::chooseSchool() {
    auto chooser = std::make_shared<ChooseSchoolViewController>();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    chooser->setSelectedCellBlock([weak](const std::optional<std::string>& aName,
                                         const std::optional<std::string>& aSiteCode,
                                         const std::optional<std::string>& isLocal, const std::optional<std::string>& url,
                                         const std::optional<std::string>& url_vw,
                                         const std::optional<std::string>& site_id) {
        if (auto self = std::static_pointer_cast<LoginViewController2>(weak.lock())) {
            self->didChooseSchool(aName, aSiteCode, isLocal, url, url_vw, site_id);
        }
    });
    presentViewController(login::greenNavigationController(chooser), false);
}

void LoginViewController2::didChooseSchool(const std::optional<std::string>& aName,
                                           const std::optional<std::string>& aSiteCode,
                                           const std::optional<std::string>& isLocal,
                                           const std::optional<std::string>& url,
                                           const std::optional<std::string>& url_vw,
                                           const std::optional<std::string>& site_id) {
    // A missing code becomes an empty string, so login refuses until a school that has a code is
    // chosen.
    siteCode_ = aSiteCode.value_or("");
    chooseSchoolLabel_->setText(aName.value_or(""));
    chooseSchoolLabel_->setTextColor(chooseSchoolLabel_->text().empty() ? colorWithHexString("#CCCCCC") : kChosenGrey);
    PendingSchool school;
    // A hosted school's flag reads "0"; the chooser gives "0" for an absent one as well.
    school.isLocal = isLocal.has_value() && *isLocal != "0";
    school.url = url;
    school.url_vw = url_vw;
    pendingSchool_ = school;
    // A local school hides the WeChat row; a hosted one shows it.
    setWechatRowHidden(school.isLocal);
    logoSiteId_ = site_id;
    loadSchoolLogo();
}

// Only one logo load runs at a time. If A is loading when B is chosen, B's call returns at once,
// A's answer is ignored because logoSiteId_ is now B, and ended then starts B's load.
void LoginViewController2::loadSchoolLogo() {
    // The load that runs starts the latest choice's when it ends.
    if (logoLoading_) return;
    logoLoading_ = true;
    const auto siteId = logoSiteId_;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<LoginViewController2>(weak.lock()); };
    auto ended = [self, siteId] {
        auto s = self();
        if (!s) return;
        s->logoLoading_ = false;
        if (s->logoSiteId_ != siteId) s->loadSchoolLogo();
    };
    // A school with no site id sends a JSON null.
    loginViewModel_->logoCommand()->execute(siteId ? json(*siteId) : json()).subscribe(
        [self, siteId](const json& data) {
            auto s = self();
            // An answer for an earlier choice shows nothing.
            if (!s || s->logoSiteId_ != siteId) return;
            auto name = textOf(data, "name");
            auto logo = textOf(data, "h5_logo");
            if (logo && !logo->empty()) {
                std::string address = logo->rfind("http", 0) == 0 ? *logo : "https:" + *logo;
                webimage::setImageWithURL(s->logo_, address, ui::Image::named("logo.png"));
            }
            // The title changes only for a non-empty name; otherwise the earlier title stays.
            if (name && !name->empty()) s->titleLabel_->setText(*name);
        },
        [ended](const reactive::Error&) { ended(); }, ended);
}

void LoginViewController2::wechatLogin() {
    // Requires a school code and a label showing a chosen name, then a ticked agreement box.
    if (siteCode_.empty() || chooseSchoolLabel_->text() == kChooseSchool) return HUD::showError(login::text::kWechatNoSchool);
    if (!userInstructionsBtn_->isSelected()) return HUD::showError(login::text::kNoAgreement);
    RequestInterface::setOrganization(siteCode_);
    // A snapshot of the code, the name and the record chosenSchool gives, so choices made later do
    // not change where the answer logs in.
    pendingWechatSchool_ = ChatSchool{siteCode_, chooseSchoolLabel_->text(), chosenSchool()};
    // The returned state is kept so that wechatAuthCodeCallback can match the answer to this
    // request.
    pendingWechatState_ = login::sendWechatAuthorisation();
}

void LoginViewController2::wechatAuthCodeCallback(const foundation::Notification& note) {
    auto code = login::takeWechatCode(note, pendingWechatState_);
    // A notification with no matching code, or with no request waiting, is ignored.
    if (!code || !pendingWechatSchool_) return;
    // Clearing the pending school means a second notification for the same request does nothing.
    const ChatSchool chat = *std::exchange(pendingWechatSchool_, std::nullopt);
    loginViewModel_->setAuthCode(code);
    loginViewModel_->setSchool(chat.name);
    // The login goes to the school the authorisation was asked for. An unbound identity
    // goes on to the binding screen, whose login needs that school's routing stored; only
    // a failure puts the earlier school back.
    RequestInterface::setOrganization(chat.siteCode);
    const StoredSchool before = StoredSchool::current();
    // Only a school picked on this screen is written; otherwise the store is left as it is.
    if (chat.stored) chat.stored->store();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    loginViewModel_->wechatLoginCommand()->execute(0).subscribe(
        [weak, chat](const json& params) {
            // A successful answer goes to the binding screen with the snapshot's school name.
            if (auto self = std::static_pointer_cast<LoginViewController2>(weak.lock())) self->jumpToAuthVC(params, chat.name);
        },
        [weak, before](const reactive::Error& e) {
            // The earlier record is restored, and the organization goes back to this screen's
            // current code, which may differ from the snapshot's.
            before.store();
            if (auto self = std::static_pointer_cast<LoginViewController2>(weak.lock()))
                RequestInterface::setOrganization(self->siteCode_);
            HUD::showError(login::errorText(e));
        });
}

// The binding screen is presented with animation inside a navigation controller.
void LoginViewController2::jumpToAuthVC(const nlohmann::json& params, const std::string& school) {
    auto auth = std::make_shared<AuthLoginViewController>();
    auth->setParams(params);
    auth->setSchool(school);
    presentViewController(login::greenNavigationController(auth), true);
}

// The alert covers the whole screen; its close block removes it from the view.
void LoginViewController2::forgetPwd() {
    const auto& screen = ui::mainScreenProfile();
    alertView_ = std::make_shared<AlertView>(ui::Rect{{0, 0}, {screen.width, screen.height}});
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    alertView_->setCloseBlock([weak] {
        auto self = std::static_pointer_cast<LoginViewController2>(weak.lock());
        if (self && self->alertView_) self->alertView_->removeFromSuperview();
    });
    view()->addSubview(alertView_);
}

void LoginViewController2::xhLaunchAdShowFinish() {
    // The message is shown at most once and then cleared.
    if (!message_.empty()) HUD::showError(message_, view().get());
    message_.clear();
}

void LoginViewController2::checkUserInstructions(ui::Button& sender) { sender.setSelected(!sender.isSelected()); }

// Only the "privacy" and "protocol" links open a page; any other link is ignored.
void LoginViewController2::didSelectLinkWithURL(linklabel::LinkLabel&, const std::string& url) {
    if (url == "privacy") {
        login::showAgreement(shared_from_this(), loginViewModel_->requestAgreementPrivacy(), login::kPrivacyPolicyTitle);
    } else if (url == "protocol") {
        login::showAgreement(shared_from_this(), loginViewModel_->requestAgreementUser(), login::kUserAgreementTitle);
    }
}

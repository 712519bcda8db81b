/*
 * Builds the account activation screen. loadView lays out two entry fields and a button below the
 * bars. bindEvent mirrors the fields' texts into userNo_ and cartNo_, whose observables enable the
 * button only while both are non-empty. A touch checks the entries, sends them to the verification
 * request and, on status 200, pushes the account set-up screen filled from the answer. The request
 * callback holds the controller weakly, so for a screen that is already gone only the error or
 * success HUD appears.
 */
#include "login/STActivateViewController.h"

#include "common/strings/NSStringExtend.h"
#include "common/ui/HUDHelpers.h"
#include "login/LoginTexts.h"
#include "login/STSetingAccountViewController.h"
#include "network/RequestInterface.h"
#include "platform/kits/hud/ProgressHUD.h"
#include "platform/kits/reactive/Bindings.h"
#include "platform/kits/reactive/Property.h"
#include "platform/ui/Layout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "session/LoginRecords.h"

namespace {
const ui::ClassName kClassName("STActivateViewController");
}

using nlohmann::json;

namespace {

// The view reaches under the status and navigation bars; the controls start below them.
double belowBar() { return ui::mainScreenProfile().safeTop + 44; }

// Both fields look the same: 15-point system font, white rounded box, a clear button only while
// editing, and the placeholder in light grey at the field's font size.
std::shared_ptr<ui::TextField> makeField(const std::string& placeholder, ui::KeyboardType keyboard) {
    auto field = std::make_shared<ui::TextField>();
    field->setFont(ui::Font::systemFont(15));
    field->setBackgroundColor(ui::Color::white());
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setKeyboardType(keyboard);
    field->setAttributedPlaceholder(
        ui::AttributedString(placeholder, {ui::Font::systemFont(15), ui::Color::rgb255(204, 204, 204)}));
    return field;
}

}  // namespace

// Each observable reads the current member through its lambda, so a setter must assign before it
// calls didChange.
STActivateViewController::STActivateViewController()
    : userNoObservable_([this] { return userNo_; }), cartNoObservable_([this] { return cartNo_; }) {}

// Assign, then notify: the observable's getter returns userNo_, so the reverse order would publish
// the old text.
void STActivateViewController::setUserNo(std::string v) {
    userNo_ = std::move(v);
    userNoObservable_.didChange();
}

void STActivateViewController::setCartNo(std::string v) {
    cartNo_ = std::move(v);
    cartNoObservable_.didChange();
}

void STActivateViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    auto userNo = makeField("请输入学号或工号", ui::KeyboardType::ASCIICapable);
    auto cartNo = makeField("请输入证件号码", ui::KeyboardType::ASCIICapable);
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setTitle("启用账号", ui::ControlStateNormal);
    button->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
    button->setTitleColor(ui::Color::white(0.6), ui::ControlStateDisabled);
    button->setBackgroundColor(ui::Color::rgb255(61, 209, 135));
    button->titleLabel()->setFont(ui::Font::systemFont(17));
    // The button keeps this closure, so it holds the controller weakly; a touch after the
    // controller is gone does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    button->addTarget([weak](ui::Control& c) {
        if (auto self = std::static_pointer_cast<STActivateViewController>(weak.lock())) {
            self->submit(static_cast<ui::Button&>(c));
        }
    }, ui::ControlEventTouchUpInside);
    root->addSubview(userNo);
    root->addSubview(cartNo);
    root->addSubview(button);
    // The number field starts 30 points below the bars (safeTop 47 gives a top of 121) and is 20
    // points in from each side. The card field sits 15 points below it and the button 40 below
    // that, with the same width, and all three are 44 high.
    userNo->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(*root).offset(belowBar() + 30);
        make.left().equalTo(*root).offset(20);
        make.right().equalTo(*root).offset(-20);
        make.height().equalTo(44);
    });
    cartNo->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(userNo->bottomAnchor()).offset(15);
        make.left().right().equalTo(*userNo);
        make.height().equalTo(44);
    });
    button->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(cartNo->bottomAnchor()).offset(40);
        make.left().right().equalTo(*userNo);
        make.height().equalTo(44);
    });
    // Kept only as weak pointers once they are subviews; the view's hierarchy owns them.
    userNoTextField_ = userNo;
    cartNoTextField_ = cartNo;
    activateBtn_ = button;
}

void STActivateViewController::viewDidLoad() {
    portal::BaseViewController::viewDidLoad();
    setTitle("账号启用设置");
    // Runs after loadView, because both steps use the controls it created.
    confirgSubView();
    bindEvent();
}

void STActivateViewController::confirgSubView() {
    // Lays out first so the button's frame has its constrained height; 44 gives a corner radius of
    // 11.
    view()->layoutIfNeeded();
    auto button = activateBtn();
    button->layer().setCornerRadius(button->frame().height() * 0.25);
    button->layer().setMasksToBounds(true);
}

void STActivateViewController::bindEvent() {
    // shared_from_this needs the controller to be owned by a shared_ptr by this point.
    auto self = std::static_pointer_cast<STActivateViewController>(shared_from_this());
    std::weak_ptr<STActivateViewController> weak = self;
    // A non-string text value becomes the empty string, which keeps the button disabled.
    reactive::textSignal(userNoTextField()).subscribeNext([weak](const json& text) {
        if (auto s = weak.lock()) s->setUserNo(text.is_string() ? text.get<std::string>() : "");
    });
    reactive::textSignal(cartNoTextField()).subscribeNext([weak](const json& text) {
        if (auto s = weak.lock()) s->setCartNo(text.is_string() ? text.get<std::string>() : "");
    });
    std::weak_ptr<ui::Button> button = activateBtn_;
    // Each change of either text yields the pair [userNo, cartNo], mapped to 1 only when both are
    // non-empty strings. For example, "2019001" with "" gives 0, which disables the button.
    reactive::Signal::combineLatest({reactive::propertySignal(self, &STActivateViewController::userNoObservable),
                                     reactive::propertySignal(self, &STActivateViewController::cartNoObservable)})
        .map([](const json& all) {
            auto filled = [](const json& v) { return v.is_string() && !v.get<std::string>().empty(); };
            return json(filled(all[0]) && filled(all[1]) ? 1 : 0);
        })
        .subscribeNext([button](const json& enabled) {
            if (auto b = button.lock()) b->setEnabled(enabled == 1);
        });
}

void STActivateViewController::submit(ui::Button&) {
    // Checks the trimmed texts, so entries of spaces only are refused even though they enable the
    // button; the untrimmed values are what gets checked for the card format and sent.
    if (common::trim(userNo_).empty()) return HUD::showError("请输入您的学号或者工号");
    if (common::trim(cartNo_).empty()) return HUD::showError("请输入您的证件号码");
    if (!common::isIdentityCard(cartNo_)) return HUD::showError("请输入正确证件号码");

    auto hud = hud::ProgressHUD::showHUDAddedTo(*view(), true);
    hud->label()->setText("登录中");
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    RequestInterface::verifyAccountWithUserNo(
        userNo_, cartNo_,
        [weak](std::int32_t status, const json& data, const std::shared_ptr<ResponseErrorInfo>& error) {
            auto self = weak.lock();
            // The HUD is hidden only if the screen still exists, but the error or success message
            // is shown either way.
            if (self) hud::ProgressHUD::hideHUDForView(*self->view(), true);
            // Any status other than 200 counts as a failure. The error record's description is
            // shown, or the generic request-failed text when there is none.
            if (status != 200) {
                return HUD::showError(ResponseErrorInfo::descriptionOf(error).value_or(login::text::kRequestFailed));
            }
            if (self) {
                auto next = std::make_shared<STSetingAccountViewController>();
                // Read as the login records read the same fields: numbers as their text,
                // an integer saturated rather than wrapped.
                next->setUserId(records::text(data, "user_id"));
                next->setUserNo(records::text(data, "user_no"));
                // user_type is read only when the answer is an object with that key; otherwise it
                // is 0, which the set-up screen greets as a teacher.
                next->setUserType(data.is_object() && data.contains("user_type")
                                      ? records::integerValue(data["user_type"])
                                      : 0);
                next->setUserName(records::text(data, "user_name"));
                // Pushes only when there is a navigation controller; the success message below
                // still shows when nothing was pushed.
                if (auto* nav = self->navigationController()) nav->pushViewController(next, true);
            }
            HUD::showSuccess("激活成功");
        });
}

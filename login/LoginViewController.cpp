/*
 * Builds and drives the account login screen: province, city and school choosers, account and
 * password fields, the agreement box and sentence, a login button, a chat-platform login button
 * and a hidden activation entry. loadView creates the views and lays them out, then keeps them in
 * members; viewDidLoad styles them, binds the fields to a LoginViewModel, fetches the school tree
 * and registers the screen's observers. The tree in totalDataArr_ feeds the region picker through
 * dataArr_ and the school picker through schoolsOf. A committed school sets the request
 * organization and keeps its routing in pendingRouting_; login and the chat login store that
 * routing before they run and put the earlier school back when they fail. Picker, button and
 * request callbacks hold the screen weakly.
 */
#include "login/LoginViewController.h"

#include <functional>
#include <map>

#include "common/strings/NSStringExtend.h"
#include "common/ui/HUDHelpers.h"
#include "common/ui/UIColorExtension.h"
#include "common/ui/UIViewControllerRCExtend.h"
#include "login/AuthLoginViewController.h"
#include "login/LoginPresentation.h"
#include "login/LoginTexts.h"
#include "login/STActivateViewController.h"
#include "login/picker/MOFSPickerManager.h"
#include "network/RequestInterface.h"
#include "platform/kits/hud/ProgressHUD.h"
#include "platform/kits/reactive/Bindings.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "session/LoginModel.h"
#include "session/LoginRecords.h"

namespace {
const ui::ClassName kClassName("LoginViewController");
}

using nlohmann::json;

namespace {

// Tag passed with the school picker; the region picker is shown without one.
constexpr long kSchoolPickerTag = 1;

// A design length scaled to the key window's width now.
double s(double d) { return d * ui::Application::shared().keyWindowWidth() / 375; }

// A node that is not an object, or has no children array, yields one shared empty array, so
// callers can index and loop without checks of their own.
const json& children(const json& node) {
    static const json none = json::array();
    if (!node.is_object()) return none;
    auto it = node.find("children");
    return it != node.end() && it->is_array() ? *it : none;
}

// A missing or non-string name reads as empty, so two unnamed nodes compare as equal names.
std::string nameOf(const json& node) {
    if (!node.is_object()) return "";
    auto it = node.find("name");
    return it != node.end() && it->is_string() ? it->get<std::string>() : "";
}

std::shared_ptr<ui::View> makeRowBackground() {
    auto bg = std::make_shared<ui::View>();
    bg->setBackgroundColor(ui::Color::white());
    return bg;
}

std::shared_ptr<ui::TextField> makeField(bool secure) {
    auto field = std::make_shared<ui::TextField>();
    field->setFont(ui::Font::systemFont(15));
    field->setSecureTextEntry(secure);
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    return field;
}

// Screens the activation entry creates by class name; a name not listed is nothing.
std::shared_ptr<ui::ViewController> screenNamed(const std::string& name) {
    // The map is built once, on the first call; each call that finds a name makes a new screen.
    static const std::map<std::string, std::function<std::shared_ptr<ui::ViewController>()>> screens = {
        {"STActivateViewController", [] { return std::make_shared<STActivateViewController>(); }},
    };
    auto it = screens.find(name);
    return it == screens.end() ? nullptr : it->second();
}

}  // namespace

LoginViewController::LoginViewController() = default;
LoginViewController::~LoginViewController() = default;

// Each view is built with its look and its constraints, and is stored in a member only at the end;
// configUI, run later from viewDidLoad, reaches the views through the accessors and adds the
// agreement label, the third-party line and the chat button.
void LoginViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(ui::Color::white());
    // Layout starts below the screen's safe top inset, so the title clears the status area.
    const double top = ui::mainScreenProfile().safeTop;

    auto title = std::make_shared<ui::Label>();
    title->setText("账号登录");
    title->setFont(ui::Font::boldSystemFont(22));
    title->setTextColor(ui::Color::rgb255(51, 51, 51));

    auto provincesBg = makeRowBackground();
    auto provinces = makeField(false);
    auto cityBg = makeRowBackground();
    auto city = makeField(false);
    auto schoolBg = makeRowBackground();
    auto school = makeField(false);
    auto accountBg = makeRowBackground();
    auto username = makeField(false);
    auto divider = std::make_shared<ui::View>();
    divider->setBackgroundColor(colorWithHexString("CCCCCC"));
    auto password = makeField(true);
    auto box = login::makeAgreementCheckBox();
    auto instructions = ui::Button::create(ui::ButtonType::Custom);
    instructions->setTitle("用户须知", ui::ControlStateNormal);
    instructions->setTitleColor(colorWithHexString("#278BEA"), ui::ControlStateNormal);
    instructions->titleLabel()->setFont(ui::Font::systemFont(12));
    auto login = ui::Button::create(ui::ButtonType::Custom);
    login->setTitle("登录", ui::ControlStateNormal);
    login->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
    // The disabled title is white at 60% alpha; bindViewModel disables the button whenever the
    // view model's enable signal does not send 1.
    login->setTitleColor(ui::Color::white(0.6), ui::ControlStateDisabled);
    login->setBackgroundColor(ui::Color::rgb255(61, 209, 135));
    login->titleLabel()->setFont(ui::Font::systemFont(17));
    auto activate = ui::Button::create(ui::ButtonType::Custom);
    activate->setTitle("激活账号", ui::ControlStateNormal);
    activate->setTitleColor(ui::Color::rgb255(61, 209, 135), ui::ControlStateNormal);
    activate->titleLabel()->setFont(ui::Font::systemFont(13));
    auto tip = std::make_shared<ui::Label>();
    tip->setText("请使用学校分配的账号登录");
    tip->setFont(ui::Font::systemFont(12));
    tip->setTextColor(colorWithHexString("#999999"));
    tip->setTextAlignment(ui::TextAlignment::Center);

    // The check box's action, and the fields' delegate: this screen.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The box's target holds the screen weakly, so the button does not keep the screen alive.
    box->addTarget([weak](ui::Control& c) {
        if (auto self = std::static_pointer_cast<LoginViewController>(weak.lock())) {
            self->checkUserInstructions(static_cast<ui::Button&>(c));
        }
    }, ui::ControlEventTouchUpInside);
    // An aliasing pointer: it shares ownership with the screen but points at its TextFieldDelegate
    // base. shared_from_this requires the screen to be owned by a shared_ptr already when loadView
    // runs.
    std::shared_ptr<ui::TextFieldDelegate> delegate(shared_from_this(), static_cast<ui::TextFieldDelegate*>(this));
    for (const auto& f : {provinces, city, school, username, password}) f->setDelegate(delegate);

    // Row backgrounds go on the root and fields go inside their backgrounds, so each field's
    // constraints below are made against its own parent.
    for (const std::shared_ptr<ui::View>& v : std::vector<std::shared_ptr<ui::View>>{
             title, provincesBg, cityBg, schoolBg, accountBg, box, instructions, login, activate, tip}) {
        root->addSubview(v);
    }
    provincesBg->addSubview(provinces);
    cityBg->addSubview(city);
    schoolBg->addSubview(school);
    accountBg->addSubview(username);
    accountBg->addSubview(divider);
    accountBg->addSubview(password);

    // Constraints are made only after every view has a parent, since each of them refers to the
    // root or to a sibling.
    title->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*root).offset(s(37.5));
        make.top().equalTo(*root).offset(top + s(40));
    });
    provincesBg->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*root).offset(s(37.5));
        make.top().equalTo(title->bottomAnchor()).offset(s(30));
        make.width().equalTo(s(145));
        make.height().equalTo(s(40));
    });
    // City shares the province's row and size, aligned to the right: two 145-point boxes with
    // 37.5-point margins leave 375 − 75 − 290 = 10 points between them at design width.
    cityBg->makeConstraints([&](ui::ConstraintMaker& make) {
        make.right().equalTo(*root).offset(-s(37.5));
        make.top().equalTo(*provincesBg);
        make.size().equalTo(*provincesBg);
    });
    schoolBg->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*provincesBg);
        make.right().equalTo(*cityBg);
        make.top().equalTo(provincesBg->bottomAnchor()).offset(s(15));
        make.height().equalTo(s(40));
    });
    accountBg->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().right().equalTo(*schoolBg);
        make.top().equalTo(schoolBg->bottomAnchor()).offset(s(15));
        // Two 40-point rows plus the divider: s(80) + 0.5, with the divider's 0.5 points left
        // unscaled.
        make.height().equalTo(s(80) + 0.5);
    });
    for (const auto& [field, bg] : {std::pair{provinces, provincesBg}, {city, cityBg}, {school, schoolBg}}) {
        // bg is captured through an alias of its own because C++17 lambdas cannot capture
        // structured bindings, not even with the [&] default.
        field->makeConstraints([&, &bg = bg](ui::ConstraintMaker& make) {
            // Insets of 10 scaled points on the left and right, none at the top or bottom.
            make.edges().equalTo(*bg).insets({0, s(10), 0, s(10)});
        });
    }
    username->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*accountBg).offset(s(10));
        make.right().equalTo(*accountBg).offset(-s(10));
        make.top().equalTo(*accountBg);
        make.height().equalTo(s(40));
    });
    divider->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().right().equalTo(*accountBg);
        make.top().equalTo(username->bottomAnchor());
        make.height().equalTo(0.5);
    });
    password->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().right().equalTo(*username);
        make.top().equalTo(divider->bottomAnchor());
        make.height().equalTo(s(40));
    });
    box->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(*accountBg);
        make.top().equalTo(accountBg->bottomAnchor()).offset(s(12));
        make.width().height().equalTo(s(20));
    });
    instructions->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(box->rightAnchor()).offset(s(10));
        make.centerY().equalTo(*box);
    });
    login->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().right().equalTo(*accountBg);
        make.top().equalTo(box->bottomAnchor()).offset(s(25));
        make.height().equalTo(s(44));
    });
    activate->makeConstraints([&](ui::ConstraintMaker& make) {
        make.right().equalTo(*login);
        make.top().equalTo(login->bottomAnchor()).offset(s(10));
    });
    tip->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        make.top().equalTo(login->bottomAnchor()).offset(s(40));
    });

    // The members are set only after layout; the accessors that configUI and the handlers use
    // return these.
    provincesBg_ = provincesBg;
    provincesTextField_ = provinces;
    cityBg_ = cityBg;
    cityTextField_ = city;
    schoolBg_ = schoolBg;
    schoolTextField_ = school;
    accountBg_ = accountBg;
    usernameTextField_ = username;
    passwordTextField_ = password;
    userInstructionsBtn_ = box;
    userInstructionsLabel_ = instructions;
    loginBtn_ = login;
    activateBtn_ = activate;
    tipLab_ = tip;
}

// The order matters: configUI needs the views from loadView, bindViewModel needs the fields and
// buttons, and the consent sheet is added last, after the loading HUD from getSchoolData.
void LoginViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Monitoring starts here, so the check in login reads a status that is being watched.
    net::Reachability::shared().startMonitoring();
    configUI();
    bindViewModel();
    getSchoolData();
    // The observations are kept in a member so they last as long as the screen does.
    observations_ = login::observeLoginEvents(std::static_pointer_cast<LoginViewController>(shared_from_this()));
    login::showConsentUnlessGiven(shared_from_this());
}

void LoginViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Asked here because returnsFromDefaultStylePage looks for a page being dismissed, which holds
    // while the screen is about to appear; viewDidAppear then uses the stored answer.
    keepAgreementBox_ = login::returnsFromDefaultStylePage(*this);
    setStatusBarColor(*this, ui::Color::clear());
}

void LoginViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The box is empty each time the screen shows again; reading an agreement from here
    // leaves it as the user left it.
    if (auto box = userInstructionsBtn(); box && !keepAgreementBox_) box->setSelected(false);
}

const std::shared_ptr<linklabel::LinkLabel>& LoginViewController::protocolLabel() {
    // Made on first use; the delegate aliases the screen, like the fields' delegate, and reaches
    // makeAgreementLabel as a weak pointer.
    if (!protocolLabel_) {
        protocolLabel_ = login::makeAgreementLabel(std::shared_ptr<linklabel::LinkLabelDelegate>(
            shared_from_this(), static_cast<linklabel::LinkLabelDelegate*>(this)));
    }
    return protocolLabel_;
}

void LoginViewController::configUI() {
    // Border and radius go on the backgrounds rather than the fields, so each frame takes in the
    // field's 10-point side insets.
    for (const auto& bg : {accountBg(), provincesBg(), cityBg(), schoolBg()}) {
        bg->layer().setCornerRadius(3);
        bg->layer().setBorderColor(colorWithHexString("CCCCCC"));
        bg->layer().setBorderWidth(0.5);
    }
    loginBtn()->layer().setCornerRadius(3);
    loginBtn()->layer().setMasksToBounds(true);

    // The region and school of the last successful login fill the fields; a missing value leaves a
    // field empty.
    auto& store = LoginModel::sharedInstance();
    provincesTextField()->setText(store.provinces().value_or(""));
    setAttributedPlaceholder(*provincesTextField(), "选择省份");
    cityTextField()->setText(store.city().value_or(""));
    setAttributedPlaceholder(*cityTextField(), "选择城市");
    schoolTextField()->setText(store.school().value_or(""));
    setAttributedPlaceholder(*schoolTextField(), "选择学校");
    setAttributedPlaceholder(*usernameTextField(), "账号\\手机号码");
    setAttributedPlaceholder(*passwordTextField(), "请输入密码");

    // The stored site code becomes the organization, so the school check in login can pass without
    // a new choice.
    RequestInterface::setOrganization(store.siteCode());

    // The activation button and the 用户须知 button are hidden; protocolLabel sits beside the check
    // box instead.
    activateBtn()->setHidden(true);
    userInstructionsLabel()->setHidden(true);

    auto root = view();
    auto box = userInstructionsBtn();
    root->addSubview(protocolLabel());
    protocolLabel_->makeConstraints([&](ui::ConstraintMaker& make) {
        // These offsets are plain 10 points, not scaled by s().
        make.left().equalTo(box->rightAnchor()).offset(10);
        make.centerY().equalTo(*box);
        // On a narrow window the sentence wraps rather than running off the screen.
        make.right().lessThanOrEqualTo(root->rightAnchor()).offset(-10);
    });

    // 第三方账号登录 sits 30 scaled points below the tip, and a grey line on each side runs from the
    // 37.5-point margin to the label's edge.
    externalLabel_ = std::make_shared<ui::Label>();
    externalLabel_->setText("第三方账号登录");
    externalLabel_->setTextAlignment(ui::TextAlignment::Center);
    externalLabel_->setTextColor(colorWithHexString("#999999"));
    externalLabel_->setFont(ui::Font::systemFont(12));
    root->addSubview(externalLabel_);
    auto tip = tipLab();
    externalLabel_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        make.width().equalTo(s(100));
        make.height().equalTo(s(14));
        make.top().equalTo(tip->bottomAnchor()).offset(s(30));
    });

    leftLine_ = std::make_shared<ui::View>();
    leftLine_->setBackgroundColor(colorWithHexString("#e4e4e4"));
    root->addSubview(leftLine_);
    leftLine_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*externalLabel_);
        make.left().equalTo(*root).offset(s(37.5));
        make.right().equalTo(externalLabel_->leftAnchor());
        make.height().equalTo(s(0.5));
    });
    rightLine_ = std::make_shared<ui::View>();
    rightLine_->setBackgroundColor(colorWithHexString("#e4e4e4"));
    root->addSubview(rightLine_);
    rightLine_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*externalLabel_);
        make.right().equalTo(*root).offset(-s(37.5));
        make.left().equalTo(externalLabel_->rightAnchor());
        make.height().equalTo(s(0.5));
    });

    // Held weakly like the other targets; wechatLogin runs its own school and agreement checks.
    wechatButton_ = ui::Button::create(ui::ButtonType::Custom);
    wechatButton_->setBackgroundColor(ui::Color::clear());
    wechatButton_->setImage(ui::Image::named("login_wechat_icon"), ui::ControlStateNormal);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    wechatButton_->addTarget([weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<LoginViewController>(weak.lock())) self->wechatLogin();
    }, ui::ControlEventTouchUpInside);
    root->addSubview(wechatButton_);
    wechatButton_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.width().height().equalTo(s(44));
        make.centerX().equalTo(*root);
        make.top().equalTo(externalLabel_->bottomAnchor()).offset(s(30));
    });
}

void LoginViewController::setAttributedPlaceholder(ui::TextField& field, const std::string& text) {
    // The placeholder takes the font the field has at this moment, so this must run after
    // makeField has set size 15; the typed text is set to black as well.
    field.setTextColor(ui::Color::black());
    field.setAttributedPlaceholder(ui::AttributedString(text, {field.font(), colorWithHexString("CCCCCC")}));
}

void LoginViewController::bindViewModel() {
    // A new view model for each call; the screen holds it strongly and every callback holds it
    // weakly.
    loginViewModel_ = LoginViewModel::create();
    std::weak_ptr<LoginViewModel> vm = loginViewModel_;
    // Values that are not strings, such as null, reach the view model as no value.
    auto text = [](const json& t) { return t.is_string() ? std::optional(t.get<std::string>()) : std::nullopt; };
    reactive::textSignal(usernameTextField()).subscribeNext([vm, text](const json& t) {
        if (auto m = vm.lock()) m->setUserCode(text(t));
    });
    reactive::textSignal(passwordTextField()).subscribeNext([vm, text](const json& t) {
        if (auto m = vm.lock()) m->setUserPassword(text(t));
    });
    std::weak_ptr<ui::Button> button = loginBtn_;
    loginViewModel_->loginEnableSignal().subscribeNext([button](const json& enabled) {
        // Only a value that compares equal to 1 enables the button; 0 or null disables it.
        if (auto b = button.lock()) b->setEnabled(enabled == 1);
    });
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<LoginViewController>(weak.lock()); };
    loginBtn()->addTarget([self](ui::Control&) {
        if (auto s = self()) s->login();
    }, ui::ControlEventTouchUpInside);
    activateBtn()->addTarget([self](ui::Control&) {
        if (auto s = self()) s->activate();
    }, ui::ControlEventTouchUpInside);
}

// The tree and the committed region are cleared before the request, so while it runs a tap on a
// region field finds dataArr_ empty and starts another fetch.
void LoginViewController::getSchoolData() {
    dataArr_.clear();
    totalDataArr_ = json::array();
    committedRegion_.reset();
    auto hud = hud::ProgressHUD::showHUDAddedTo(*view(), true);
    hud->label()->setText(kLoadingTree);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    RequestInterface::getSchoolDataWithResponse(
        [weak](std::int32_t status, const json& data, const std::shared_ptr<ResponseErrorInfo>&) {
            auto self = std::static_pointer_cast<LoginViewController>(weak.lock());
            if (!self) return;
            hud::ProgressHUD::hideHUDForView(*self->view(), true);
            // The HUD is hidden first; a status other than 200 leaves the tree empty, so the next
            // tap on a region field fetches again.
            if (status != 200) return HUD::showError(kTreeFailed);
            // A tree that is not a list reads as an empty one.
            self->totalDataArr_ = data.is_array() ? data : json::array();
            // dataArr_ mirrors the tree's first two levels for the picker, and each index is the
            // entry's position: the second province's third city gets province index "1" and city
            // index "2".
            for (const auto& province : self->totalDataArr_) {
                auto record = std::make_shared<AddressModel>();
                record->name = nameOf(province);
                // The size taken before push_back is this record's own position.
                record->index = std::to_string(self->dataArr_.size());
                for (const auto& city : children(province)) {
                    auto c = std::make_shared<CityModel>();
                    c->name = nameOf(city);
                    c->index = std::to_string(record->list.size());
                    record->list.push_back(c);
                }
                self->dataArr_.push_back(record);
            }
        });
}

// Returning false keeps the keyboard away: the region and school fields open pickers when tapped
// instead of taking typed text.
bool LoginViewController::textFieldShouldBeginEditing(ui::TextField& field) {
    if (&field == provincesTextField().get() || &field == cityTextField().get()) {
        if (!dataArr_.empty()) {
            setCity();
        } else {
            getSchoolData();
        }
        return false;
    }
    if (&field == schoolTextField().get()) {
        if (provincesTextField()->text().empty()) {
            HUD::showError(kChooseRegionFirst);
        } else {
            setSchool();
        }
        return false;
    }
    // Account and password can be edited only once a school has set the organization.
    if (RequestInterface::getCurrentOrganization().value_or("").empty()) {
        HUD::showError(login::text::kWechatNoSchool);
        return false;
    }
    return true;
}

// The first province with that name decides: when it lacks the city, the search stops there, even
// if a later province has the same name.
std::optional<LoginViewController::Region> LoginViewController::regionNamed(const std::string& province,
                                                                             const std::string& city) const {
    for (std::size_t p = 0; p < totalDataArr_.size(); ++p) {
        if (nameOf(totalDataArr_[p]) != province) continue;
        const json& cities = children(totalDataArr_[p]);
        for (std::size_t c = 0; c < cities.size(); ++c) {
            if (nameOf(cities[c]) == city) return Region{p, c};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The committed indices are used while they are in range and name exactly what the fields show;
// otherwise the names are looked up, so with two provinces of one name the one the user picked
// still wins.
std::optional<LoginViewController::Region> LoginViewController::regionOfFields() const {
    const std::string province = provincesTextField()->text(), city = cityTextField()->text();
    if (committedRegion_ && committedRegion_->province < totalDataArr_.size()) {
        const json& p = totalDataArr_[committedRegion_->province];
        if (committedRegion_->city < children(p).size() && nameOf(p) == province &&
            nameOf(children(p)[committedRegion_->city]) == city) {
            return committedRegion_;
        }
    }
    return regionNamed(province, city);
}

// r has to come from regionNamed, regionOfFields or commitRegion, each of which checks both
// indices against the tree.
const json& LoginViewController::schoolsOf(const Region& r) const {
    return children(children(totalDataArr_[r.province])[r.city]);
}

// True only for a region that exists and has at least one school.
bool LoginViewController::checkIsinvalidData(const std::string& province, const std::string& city) const {
    auto region = regionNamed(province, city);
    return region && !schoolsOf(*region).empty();
}

void LoginViewController::setCity() {
    // A new region always needs a new school.
    schoolTextField()->setText("");
    // The organization is cleared as well, so login and the chat login refuse to start until a
    // school is picked again.
    RequestInterface::setOrganization(std::string());
    auto& manager = MOFSPickerManager::shareManger();
    manager.addressPicker()->setNumberOfSection(2);
    manager.addressPicker()->setDataArr(dataArr_);
    const std::string province = provincesTextField()->text(), city = cityTextField()->text();
    // Fields with province P and city C open the wheels on "P-C"; when either field is empty the
    // picker starts at kDefaultRegion.
    const std::string place = !province.empty() && !city.empty() ? province + "-" + city : kDefaultRegion;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    manager.showNotAnimationHiddenMOFSAddressPickerWithDefaultAddress(
        place, std::string("选择省市"), std::string("取消"), std::string("确定"),
        [weak](const std::string& address, const std::string&) {
            if (auto self = std::static_pointer_cast<LoginViewController>(weak.lock())) self->commitRegion(address);
        },
        [] {});
}

void LoginViewController::commitRegion(const std::string& address) {
    auto picker = MOFSPickerManager::shareManger().addressPicker();
    // The rows the wheels stand on, when they are the ones the picker reported.
    std::optional<Region> region;
    // The wheels' indices are trusted only when their names rebuild the reported address exactly.
    const auto p = std::size_t(picker->selectedIndex_province()), c = std::size_t(picker->selectedIndex_city());
    if (p < totalDataArr_.size() && c < children(totalDataArr_[p]).size() &&
        nameOf(totalDataArr_[p]) + "-" + nameOf(children(totalDataArr_[p])[c]) == address) {
        region = Region{p, c};
    } else {
        // Otherwise the address is split at dashes: the part before the first dash is the province
        // and the part up to the second is the city, so "A-B-C" looks up province A, city B.
        const auto dash = address.find('-');
        if (dash != std::string::npos) {
            const std::string rest = address.substr(dash + 1);
            region = regionNamed(address.substr(0, dash), rest.substr(0, rest.find('-')));
        }
    }
    // A region with no schools is refused with a message; the picker is not hidden and the fields
    // keep their earlier region.
    if (!region || schoolsOf(*region).empty()) return HUD::showError(kNoSchoolInRegion);
    picker->hiddenWithAnimation();
    // The indices are stored so that later lookups use this exact province even when names repeat.
    committedRegion_ = region;
    provincesTextField()->setText(nameOf(totalDataArr_[region->province]));
    cityTextField()->setText(nameOf(children(totalDataArr_[region->province])[region->city]));
}

void LoginViewController::setSchool() {
    std::vector<std::string> names;
    std::vector<std::shared_ptr<SchoolModel>> records;
    // When no region can be resolved, the picker opens with no rows.
    if (auto region = regionOfFields()) {
        for (const auto& school : schoolsOf(*region)) {
            auto record = SchoolModel::initWithDictionary(school);
            // A school without a full name shows as an empty row but keeps its record, so names
            // and records stay aligned by index.
            names.push_back(SchoolModel::textOf(record->full_name()).value_or(""));
            records.push_back(record);
        }
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    MOFSPickerManager::shareManger().showPickerViewWithDataArray(
        names, kSchoolPickerTag, std::string("选择学校"), std::string("取消"), std::string("确定"),
        [weak, records](const std::string& name) {
            if (auto self = std::static_pointer_cast<LoginViewController>(weak.lock())) self->commitSchool(name, records);
        },
        [] {});
}

void LoginViewController::commitSchool(const std::string& name, const std::vector<std::shared_ptr<SchoolModel>>& records) {
    schoolTextField()->setText(name);
    // The committed row's own record; by name only when the row does not name it.
    const auto row = std::size_t(MOFSPickerManager::shareManger().pickView()->selectedRow());
    std::shared_ptr<SchoolModel> record;
    // Example: with rows "A", "B", "A", choosing the third row takes records[2] by row; if that
    // row's record named something else, the first record named "A", records[0], would be used.
    if (row < records.size() && SchoolModel::textOf(records[row]->full_name()) == name) record = records[row];
    for (std::size_t i = 0; !record && i < records.size(); ++i) {
        if (SchoolModel::textOf(records[i]->full_name()) == name) record = records[i];
    }
    // When no record matches, the field shows the name while the organization and routing stay as
    // they were.
    if (!record) return;
    RequestInterface::setOrganization(SchoolModel::textOf(record->site_code()).value_or(""));
    Routing routing;
    // Hosted unless the flag's integer value is other than 0 (an empty or "0.0" text is 0).
    routing.isLocal = record->is_local() && records::integerValue(*record->is_local()) != 0;
    routing.url = SchoolModel::textOf(record->url());
    routing.url_vw = SchoolModel::textOf(record->url_vw());
    // The routing is kept only here; it reaches the stored school when login or the chat login
    // runs.
    pendingRouting_ = routing;
}

std::optional<StoredSchool> LoginViewController::chosenSchool() const {
    // None until a school has been committed on this screen; the stored school is then left as it
    // is.
    if (!pendingRouting_) return std::nullopt;
    return StoredSchool{RequestInterface::getCurrentOrganization(), schoolTextField()->text(), pendingRouting_->isLocal,
                        pendingRouting_->url, pendingRouting_->url_vw};
}

// The school stored before is returned so that a failed login can put it back; the new one is
// written before the request is sent.
StoredSchool LoginViewController::storeSchool() {
    auto before = StoredSchool::current();
    if (auto school = chosenSchool()) school->store();
    return before;
}

// Checks run in the order of the message texts: network, school, account, password, box, each
// stopping the login after its message. Unlike checkCredentials, account and password are trimmed
// here, so a password of only spaces fails.
void LoginViewController::login() {
    if (!login::checkNetwork()) return;
    if (RequestInterface::getCurrentOrganization().value_or("").empty()) return HUD::showError(login::text::kNoSchool);
    if (common::trim(usernameTextField()->text()).empty()) return HUD::showError(login::text::kNoAccount);
    if (common::trim(passwordTextField()->text()).empty()) return HUD::showError(login::text::kNoPassword);
    if (!userInstructionsBtn()->isSelected()) return HUD::showError(login::text::kNoAgreement);
    const StoredSchool before = storeSchool();
    login::showLoggingIn(*view());
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<LoginViewController>(weak.lock()); };
    // 1 is sent for a patriarch login, 0 for any other.
    loginViewModel_->loginCommand()->execute(isPatriarch_ ? 1 : 0).subscribe(
        {},
        [self, before](const reactive::Error& e) {
            // The earlier school is restored even when the screen is gone, since it is held in the
            // stored session rather than in the screen.
            before.store();
            auto s = self();
            if (!s) return;
            hud::ProgressHUD::hideHUDForView(*s->view(), true);
            HUD::showError(login::errorText(e), s->view().get());
        },
        [self] {
            auto s = self();
            if (!s) return;
            auto& store = LoginModel::sharedInstance();
            store.setUserName(s->usernameTextField()->text());
            // The typed password is not kept: the session store holds no passwords.
            store.setProvinces(s->provincesTextField()->text());
            store.setCity(s->cityTextField()->text());
            store.setSchool(s->schoolTextField()->text());
            // The fields are emptied only after success, so a failed login leaves what was typed
            // in place.
            s->usernameTextField()->setText("");
            s->passwordTextField()->setText("");
            // Programmatic text changes send no editing event; the view model follows.
            s->loginViewModel_->setUserCode("");
            s->loginViewModel_->setUserPassword("");
            hud::ProgressHUD::hideHUDForView(*s->view(), true);
        });
}

// The organization, the fields and the chosen school are captured at the tap, so changes made
// while the chat app is open do not change which school the answer logs into.
void LoginViewController::wechatLogin() {
    if (RequestInterface::getCurrentOrganization().value_or("").empty()) {
        return HUD::showError(login::text::kWechatNoSchool);
    }
    if (!userInstructionsBtn()->isSelected()) return HUD::showError(login::text::kNoAgreement);
    pendingWechatSchool_ = ChatSchool{RequestInterface::getCurrentOrganization(), provincesTextField()->text(),
                                      cityTextField()->text(), schoolTextField()->text(), chosenSchool()};
    // A new tap replaces the pending state, so the earlier request's answer no longer matches; a
    // failed send leaves nothing pending.
    pendingWechatState_ = login::sendWechatAuthorisation();
}

void LoginViewController::wechatAuthCodeCallback(const foundation::Notification& note) {
    auto code = login::takeWechatCode(note, pendingWechatState_);
    // Both a matching state and the capture are needed; the capture is taken out with exchange, so
    // one answer starts at most one login.
    if (!code || !pendingWechatSchool_) return;
    const ChatSchool chat = *std::exchange(pendingWechatSchool_, std::nullopt);
    loginViewModel_->setAuthCode(code);
    loginViewModel_->setSchool(chat.school);
    loginViewModel_->setProvinces(chat.provinces);
    loginViewModel_->setCity(chat.city);
    // The login goes to the school the authorisation was asked for. An unbound identity
    // goes on to the binding screen, whose login needs that school's routing stored; only
    // a failure puts the earlier school and the screen's own choice back.
    const auto choice = RequestInterface::getCurrentOrganization();
    // The organization is switched to the captured school before the stored routing, and the
    // earlier state is kept for the failure branch.
    RequestInterface::setOrganization(chat.siteCode);
    const StoredSchool before = StoredSchool::current();
    if (chat.stored) chat.stored->store();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    loginViewModel_->wechatLoginCommand()->execute(1).subscribe(
        [weak, chat](const json& params) {
            if (auto self = std::static_pointer_cast<LoginViewController>(weak.lock())) self->jumpToAuthVC(params, chat);
        },
        [before, choice](const reactive::Error& e) {
            // A failure puts back both the stored school and the organization the screen had
            // before the answer came.
            before.store();
            RequestInterface::setOrganization(choice);
            HUD::showError(login::errorText(e));
        });
}

void LoginViewController::jumpToAuthVC(const json& params, const ChatSchool& chat) {
    auto auth = std::make_shared<AuthLoginViewController>();
    auth->setParams(params);
    auth->setCity(chat.city);
    auth->setProvinces(chat.provinces);
    auth->setSchool(chat.school);
    // Presented full screen in the green navigation, so coming back from it does not count as
    // returning from a default-style page, and viewDidAppear clears the box.
    presentViewController(login::greenNavigationController(auth), true);
}

void LoginViewController::xhLaunchAdShowFinish() {
    // message_ is shown once when the launch ad ends, then cleared, so a second notification shows
    // nothing.
    if (!message_.empty()) HUD::showError(message_, view().get());
    message_.clear();
}

void LoginViewController::checkUserInstructions(ui::Button& sender) { sender.setSelected(!sender.isSelected()); }

void LoginViewController::didSelectLinkWithURL(linklabel::LinkLabel&, const std::string& url) {
    // Links carry names, not addresses: the "privacy" and "protocol" names set by
    // makeAgreementLabel open fixed pages, and any other name is ignored.
    if (url == "privacy") {
        login::presentFixedAgreementPage(*this, login::kPrivacyPolicyTitle, kPrivacyPath);
    } else if (url == "protocol") {
        login::presentFixedAgreementPage(*this, login::kUserAgreementTitle, kUserAgreementPath);
    }
}

void LoginViewController::activate() {
    if (RequestInterface::getCurrentOrganization().value_or("").empty()) {
        return HUD::showError(login::text::kWechatNoSchool);
    }
    // Looked up by name in screenNamed; a name not listed there gives null and nothing is pushed.
    auto next = screenNamed(isPatriarch_ ? "PActivateViewController" : "STActivateViewController");
    if (!next) return;
    // Pushed only when the screen sits in a navigation controller; otherwise nothing is shown.
    if (auto* nav = navigationController()) nav->pushViewController(next, true);
}

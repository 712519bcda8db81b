#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "login/LoginPresentation.h"
#include "login/LoginViewModel.h"
#include "login/SchoolModel.h"
#include "login/StoredSchool.h"
#include "login/picker/AddressModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/linklabel/LinkLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

// The older login screen: province and city from the platform's region tree (address
// picker), then a school of that city (list picker), then account and password or a
// WeChat sign-in; the agreement box with its two links, the privacy-consent sheet, and a
// hidden activation entry. It works as the root of a navigation controller (activation
// is pushed there). Nothing in the application presents it. Main thread.
//
// The school code lives in the request layer: set from the session store when the screen
// loads, emptied when the region picker opens, set again when a school is committed. The
// chosen school's code, name and routing (isLocal, localUrl, localUrlVw) are stored
// together only when a login is sent, and put back as they were when it fails, so the
// store never pairs one school's code with another school's address.
class LoginViewController : public ui::ViewController,
                            public ui::TextFieldDelegate,
                            public linklabel::LinkLabelDelegate {
public:
    // The school and region a chat authorisation is asked for, taken when the chat button
    // is tapped: a later choice on the screen does not change where its answer logs in.
    struct ChatSchool {
        std::optional<std::string> siteCode;
        std::string provinces, city, school;
        std::optional<StoredSchool> stored;
    };

    LoginViewController();
    ~LoginViewController() override;
    std::string className() const override { return "LoginViewController"; }

    // The screen's view with its fixed controls (rows, fields, check box, buttons, tip).
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void configUI();
    void setAttributedPlaceholder(ui::TextField& field, const std::string& text);
    void bindViewModel();
    // Requests the region tree again (both lists emptied first).
    void getSchoolData();
    void wechatLogin();
    void wechatAuthCodeCallback(const foundation::Notification& note);
    void xhLaunchAdShowFinish();
    void jumpToAuthVC(const nlohmann::json& params, const ChatSchool& chat);
    // The province-and-city picker; the school picker.
    void setCity();
    void setSchool();
    // Whether the named city of the named province (first of each name) has a school.
    bool checkIsinvalidData(const std::string& province, const std::string& city) const;
    void checkUserInstructions(ui::Button& sender);
    // The password login: checks in order, then the login.
    void login();
    // The activation entry: "STActivateViewController" pushed (the parent-role screen
    // does not exist: nothing happens).
    void activate();

    bool textFieldShouldBeginEditing(ui::TextField& field) override;
    void didSelectLinkWithURL(linklabel::LinkLabel& label, const std::string& url) override;

    // The fixed controls, held by the view.
    std::shared_ptr<ui::View> provincesBg() const { return provincesBg_.lock(); }
    std::shared_ptr<ui::TextField> provincesTextField() const { return provincesTextField_.lock(); }
    std::shared_ptr<ui::View> cityBg() const { return cityBg_.lock(); }
    std::shared_ptr<ui::TextField> cityTextField() const { return cityTextField_.lock(); }
    std::shared_ptr<ui::View> schoolBg() const { return schoolBg_.lock(); }
    std::shared_ptr<ui::TextField> schoolTextField() const { return schoolTextField_.lock(); }
    std::shared_ptr<ui::View> accountBg() const { return accountBg_.lock(); }
    std::shared_ptr<ui::TextField> usernameTextField() const { return usernameTextField_.lock(); }
    std::shared_ptr<ui::TextField> passwordTextField() const { return passwordTextField_.lock(); }
    std::shared_ptr<ui::Button> userInstructionsBtn() const { return userInstructionsBtn_.lock(); }
    std::shared_ptr<ui::Button> userInstructionsLabel() const { return userInstructionsLabel_.lock(); }
    std::shared_ptr<ui::Button> loginBtn() const { return loginBtn_.lock(); }
    std::shared_ptr<ui::Button> activateBtn() const { return activateBtn_.lock(); }
    std::shared_ptr<ui::Label> tipLab() const { return tipLab_.lock(); }
    // The views made in code.
    const std::shared_ptr<linklabel::LinkLabel>& protocolLabel();
    const std::shared_ptr<ui::Label>& externalLabel() const { return externalLabel_; }
    const std::shared_ptr<ui::View>& leftLine() const { return leftLine_; }
    const std::shared_ptr<ui::View>& rightLine() const { return rightLine_; }
    const std::shared_ptr<ui::Button>& wechatButton() const { return wechatButton_; }

    const std::shared_ptr<LoginViewModel>& loginViewModel() const { return loginViewModel_; }
    // The province objects of the last good tree answer, and the picker records made
    // from them.
    const nlohmann::json& totalDataArr() const { return totalDataArr_; }
    const std::vector<std::shared_ptr<AddressModel>>& dataArr() const { return dataArr_; }
    bool isPatriarch() const { return isPatriarch_; }
    void setIsPatriarch(bool v) { isPatriarch_ = v; }
    const std::string& message() const { return message_; }
    void setMessage(std::string m) { message_ = std::move(m); }
    const std::optional<std::string>& siteCode() const { return siteCode_; }
    void setSiteCode(std::optional<std::string> v) { siteCode_ = std::move(v); }
    // The state of the WeChat authorisation waiting for its answer (none when idle).
    const std::optional<std::string>& pendingWechatState() const { return pendingWechatState_; }

    static constexpr const char* kDefaultRegion = "北京-北京";
    static constexpr const char* kNoSchoolInRegion = "您所选的地区没入驻学校，请确认选择的地区是否错误?";
    static constexpr const char* kTreeFailed = "获取省市学校失败！";
    static constexpr const char* kLoadingTree = "获取省市学校数据";
    static constexpr const char* kChooseRegionFirst = "请先选择省市";
    static constexpr const char* kPrivacyPath = "/cdn_pkg/kelvo_lm/yszc.html";
    static constexpr const char* kUserAgreementPath = "/cdn_pkg/kelvo_lm/ysixieyi.html";

private:
    struct Routing {
        bool isLocal = false;
        std::optional<std::string> url, url_vw;
    };
    struct Region {
        std::size_t province = 0, city = 0;
    };
    // The region the fields name: the committed rows when they still match the fields,
    // else the first province and city of those names.
    std::optional<Region> regionOfFields() const;
    std::optional<Region> regionNamed(const std::string& province, const std::string& city) const;
    const nlohmann::json& schoolsOf(const Region& r) const;
    void commitRegion(const std::string& address);
    void commitSchool(const std::string& name, const std::vector<std::shared_ptr<SchoolModel>>& records);
    // The committed school's code, name and routing as the store would hold them (none
    // when nothing was chosen on this screen).
    std::optional<StoredSchool> chosenSchool() const;
    // Stores the committed school's code, name and routing before a login goes out;
    // answers what the store held before.
    StoredSchool storeSchool();

    std::weak_ptr<ui::View> provincesBg_, cityBg_, schoolBg_, accountBg_;
    std::weak_ptr<ui::TextField> provincesTextField_, cityTextField_, schoolTextField_, usernameTextField_,
        passwordTextField_;
    std::weak_ptr<ui::Button> userInstructionsBtn_, userInstructionsLabel_, loginBtn_, activateBtn_;
    std::weak_ptr<ui::Label> tipLab_;
    std::shared_ptr<linklabel::LinkLabel> protocolLabel_;
    std::shared_ptr<ui::Label> externalLabel_;
    std::shared_ptr<ui::View> leftLine_, rightLine_;
    std::shared_ptr<ui::Button> wechatButton_;
    std::shared_ptr<LoginViewModel> loginViewModel_;
    std::optional<std::string> siteCode_;
    nlohmann::json totalDataArr_ = nlohmann::json::array();
    std::vector<std::shared_ptr<AddressModel>> dataArr_;
    bool isPatriarch_ = false;
    std::string message_;
    // This appearance ends the reading of an agreement page.
    bool keepAgreementBox_ = false;
    std::optional<Region> committedRegion_;
    std::optional<Routing> pendingRouting_;
    std::optional<std::string> pendingWechatState_;
    std::optional<ChatSchool> pendingWechatSchool_;
    login::LoginEventObservations observations_;
};

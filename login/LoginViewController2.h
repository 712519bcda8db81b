#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/ui/AlertView.h"
#include "login/LoginPresentation.h"
#include "login/LoginViewModel.h"
#include "login/StoredSchool.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/linklabel/LinkLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

// The login screen: the school (chosen in the school chooser), account, password, the
// agreement box and the login button, or a WeChat sign-in that may lead to the binding
// screen. It never switches to the home screen itself: a successful login sets the
// session store's isLogin, on which the application delegate switches. It is the root of
// the login navigation (bar hidden), made once and kept for the process. Main thread.
//
// School routing: a choice is kept on the screen until a login is sent; only then are
// the school's code, name and routing values (isLocal, localUrl, localUrlVw) stored
// together, and a login that fails puts the earlier ones back, so the store never pairs
// one school's code with another school's address.
class LoginViewController2 : public ui::ViewController, public linklabel::LinkLabelDelegate {
public:
    LoginViewController2();
    ~LoginViewController2() override;
    std::string className() const override { return "LoginViewController2"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void initSubviews();
    void configLoginInfo();
    void bindViewModel();
    void chooseSchool();
    // The chooser's selection callback (name, school code, local flag, address, second
    // address, site id).
    void didChooseSchool(const std::optional<std::string>& aName, const std::optional<std::string>& aSiteCode,
                         const std::optional<std::string>& isLocal, const std::optional<std::string>& url,
                         const std::optional<std::string>& url_vw, const std::optional<std::string>& site_id);
    void jumpToAuthVC(const nlohmann::json& params, const std::string& school);
    void forgetPwd();
    void wechatLogin();
    void wechatAuthCodeCallback(const foundation::Notification& note);
    void xhLaunchAdShowFinish();
    void checkUserInstructions(ui::Button& sender);
    void didSelectLinkWithURL(linklabel::LinkLabel& label, const std::string& url) override;
    // The login button's checks and, when they pass, the password login.
    void login();

    // The error text a failed token re-login leaves; shown when the launch ad ends.
    const std::string& message() const { return message_; }
    void setMessage(std::string m) { message_ = std::move(m); }

    const std::shared_ptr<ui::ImageView>& logo() const { return logo_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& chooseSchoolLabel() const { return chooseSchoolLabel_; }
    const std::shared_ptr<ui::TextField>& accountField() const { return accountField_; }
    const std::shared_ptr<ui::TextField>& passWordField() const { return passWordField_; }
    const std::shared_ptr<ui::Button>& userInstructionsBtn() const { return userInstructionsBtn_; }
    const std::shared_ptr<linklabel::LinkLabel>& userInstructionsLabel() const { return userInstructionsLabel_; }
    const std::shared_ptr<ui::Button>& loginBtn() const { return loginBtn_; }
    const std::shared_ptr<ui::Label>& thirdLoginLabel() const { return thirdLoginLabel_; }
    const std::shared_ptr<ui::View>& leftlineView() const { return leftlineView_; }
    const std::shared_ptr<ui::View>& rightlineView() const { return rightlineView_; }
    const std::shared_ptr<ui::Button>& wechatLoginBtn() const { return wechatLoginBtn_; }
    const std::string& siteCode() const { return siteCode_; }
    const std::shared_ptr<LoginViewModel>& loginViewModel() const { return loginViewModel_; }
    const std::shared_ptr<AlertView>& alertView() const { return alertView_; }
    // The state of the WeChat authorisation waiting for its answer (none when idle).
    const std::optional<std::string>& pendingWechatState() const { return pendingWechatState_; }

    // What the school label reads while no school is chosen.
    static constexpr const char* kChooseSchool = "选择学校";
    // The routing prefix of this screen's WeChat authorisations.
    static constexpr const char* kWechatStatePrefix = login::kWechatStatePrefix;
    // Seconds between a failed password login and its message.
    static constexpr double kErrorDelay = 0.5;

private:
    struct PendingSchool {
        bool isLocal = false;
        std::optional<std::string> url, url_vw;
    };
    // The chosen school's code, name and routing as the store would hold them (none when
    // nothing was chosen on this screen).
    std::optional<StoredSchool> chosenSchool() const;
    // Sets the request school code to the chosen school and stores its code, name and
    // routing together; answers what the store held before.
    StoredSchool commitSchool();
    // The school a chat authorisation is asked for, taken when the chat button is tapped:
    // a later choice on the screen does not change where its answer logs in.
    struct ChatSchool {
        std::string siteCode, name;
        std::optional<StoredSchool> stored;
    };
    // Loads the name and logo of the latest chosen school; one load runs at a time.
    void loadSchoolLogo();
    void setWechatRowHidden(bool hidden);

    std::shared_ptr<ui::ImageView> logo_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> chooseSchoolLabel_;
    std::shared_ptr<ui::TextField> accountField_;
    std::shared_ptr<ui::TextField> passWordField_;
    std::shared_ptr<ui::Button> userInstructionsBtn_;
    std::shared_ptr<linklabel::LinkLabel> userInstructionsLabel_;
    std::shared_ptr<ui::Button> loginBtn_;
    std::shared_ptr<ui::Label> thirdLoginLabel_;
    std::shared_ptr<ui::View> leftlineView_;
    std::shared_ptr<ui::View> rightlineView_;
    std::shared_ptr<ui::Button> wechatLoginBtn_;
    std::string siteCode_;
    std::shared_ptr<LoginViewModel> loginViewModel_;
    std::shared_ptr<AlertView> alertView_;
    std::string message_;
    // This appearance ends the reading of an agreement page.
    bool keepAgreementBox_ = false;
    std::optional<PendingSchool> pendingSchool_;
    // The site id whose name and logo the screen should show, and whether a load runs.
    std::optional<std::string> logoSiteId_;
    bool logoLoading_ = false;
    std::optional<std::string> pendingWechatState_;
    std::optional<ChatSchool> pendingWechatSchool_;
    login::LoginEventObservations observations_;
};

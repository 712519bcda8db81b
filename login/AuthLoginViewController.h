#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "login/LoginViewModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/linklabel/LinkLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

// The WeChat binding screen: ends a first sign-in with WeChat by logging in with a school
// account and the binding parameters of the status-8888 answer, so the server binds the
// WeChat identity to the account. The presenter sets params (and school, optionally
// city and provinces) before the view loads, makes it the root of a navigation
// controller with the green bar and presents that full screen. It closes itself when
// isLogin turns YES. Main thread.
class AuthLoginViewController : public ui::ViewController, public linklabel::LinkLabelDelegate {
public:
    AuthLoginViewController();
    ~AuthLoginViewController() override;
    std::string className() const override { return "AuthLoginViewController"; }

    const std::optional<std::string>& city() const { return city_; }
    void setCity(std::optional<std::string> v) { city_ = std::move(v); }
    const std::optional<std::string>& provinces() const { return provinces_; }
    void setProvinces(std::optional<std::string> v) { provinces_ = std::move(v); }
    const std::optional<std::string>& school() const { return school_; }
    void setSchool(std::optional<std::string> v) { school_ = std::move(v); }
    const std::optional<nlohmann::json>& params() const { return params_; }
    void setParams(std::optional<nlohmann::json> v) { params_ = std::move(v); }

    const std::shared_ptr<ui::TextField>& accountField() const { return accountField_; }
    const std::shared_ptr<ui::TextField>& passWordField() const { return passWordField_; }
    const std::shared_ptr<ui::Button>& userInstructionsBtn() const { return userInstructionsBtn_; }
    const std::shared_ptr<ui::Button>& loginBtn() const { return loginBtn_; }
    const std::shared_ptr<linklabel::LinkLabel>& agreementLabel() const { return agreementLabel_; }
    const std::shared_ptr<LoginViewModel>& loginViewModel() const { return loginViewModel_; }

    void viewDidLoad() override;
    void createSubviews();
    void bindViewModel();
    void checkUserInstructions(ui::Button& sender);
    void didSelectLinkWithURL(linklabel::LinkLabel& label, const std::string& url) override;
    // The bind button's checks and, when they pass, the binding login.
    void bind();

    static constexpr double kErrorDelay = 0.5;

private:
    std::optional<std::string> city_, provinces_, school_;
    std::optional<nlohmann::json> params_;
    std::shared_ptr<ui::TextField> accountField_;
    std::shared_ptr<ui::TextField> passWordField_;
    std::shared_ptr<ui::Button> userInstructionsBtn_;
    std::shared_ptr<ui::Button> loginBtn_;
    std::shared_ptr<linklabel::LinkLabel> agreementLabel_;
    std::shared_ptr<LoginViewModel> loginViewModel_;
    foundation::Observation loginObservation_;
};

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Observable.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "portal/BaseViewController.h"

// Account set-up after an activation: greets the verified user, shows the number, and
// sends the chosen login name and password to the platform ("settingAccount"); on
// success it returns to the first screen of its navigation. The four user values are set
// before the screen is shown. Nothing is stored on the device. Main thread.
class STSetingAccountViewController : public portal::BaseViewController {
public:
    STSetingAccountViewController();
    std::string className() const override { return "STSetingAccountViewController"; }

    // The screen's view with its fixed controls (the three entry fields, the number
    // field, the greeting and the button, whose touch-up-inside runs confirm).
    void loadView() override;
    void viewDidLoad() override;
    void bindEvent();
    // The button's action: checks, then the set-up request.
    void confirm(ui::Button& sender);

    // Set by the activation screen from the verification answer.
    const std::optional<std::string>& userName() const { return userName_; }
    void setUserName(std::optional<std::string> v) { userName_ = std::move(v); }
    const std::optional<std::string>& userId() const { return userId_; }
    void setUserId(std::optional<std::string> v) { userId_ = std::move(v); }
    const std::optional<std::string>& userNo() const { return userNo_; }
    void setUserNo(std::optional<std::string> v) { userNo_ = std::move(v); }
    // 1: a student; anything else: a teacher.
    std::int32_t userType() const { return userType_; }
    void setUserType(std::int32_t v) { userType_ = v; }

    // The entries as typed (kept up to date by bindEvent); observable.
    const std::string& account() const { return account_; }
    void setAccount(std::string v);
    const std::string& password() const { return password_; }
    void setPassword(std::string v);
    const std::string& confirmPassword() const { return confirmPassword_; }
    void setConfirmPassword(std::string v);

    // The controls are held by the view.
    std::shared_ptr<ui::TextField> accountTextField() const { return accountTextField_.lock(); }
    std::shared_ptr<ui::TextField> passwordTextField() const { return passwordTextField_.lock(); }
    std::shared_ptr<ui::TextField> confirmPasswordTextField() const { return confirmPasswordTextField_.lock(); }
    std::shared_ptr<ui::TextField> jobNumTextField() const { return jobNumTextField_.lock(); }
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<ui::Button> setingBtn() const { return setingBtn_.lock(); }

    // Shown when the screen was given no account id to set up.
    static constexpr const char* kNoUserId = "缺少待设置的账号，请重新验证";

private:
    void entriesChanged();
    std::weak_ptr<ui::TextField> accountTextField_, passwordTextField_, confirmPasswordTextField_, jobNumTextField_;
    std::weak_ptr<ui::Label> titleLabel_;
    std::weak_ptr<ui::Button> setingBtn_;
    std::optional<std::string> userName_, userId_, userNo_;
    std::int32_t userType_ = 0;
    std::string account_, password_, confirmPassword_;
    // While the set-up request runs the button stays off.
    bool sending_ = false;
};

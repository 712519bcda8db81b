/*
 * Builds the home and login screens and answers questions about the login screen by casting to
 * LoginViewController2: any other controller is not the login screen, takes no message and reports
 * none.
 */
#include "app/Screens.h"

#include "login/LoginViewController2.h"
#include "portal/STHomeViewController.h"

namespace app {

std::shared_ptr<ui::ViewController> makeHomeViewController() {
    return std::make_shared<portal::STHomeViewController>();
}

std::shared_ptr<ui::ViewController> makeLoginViewController() {
    return std::make_shared<LoginViewController2>();
}

bool isLoginScreen(const ui::ViewController& vc) {
    return dynamic_cast<const LoginViewController2*>(&vc) != nullptr;
}

// An absent message is stored as empty text, which loginMessage reads back as none.
void setLoginMessage(ui::ViewController& login, const std::optional<std::string>& message) {
    if (auto* screen = dynamic_cast<LoginViewController2*>(&login)) screen->setMessage(message.value_or(""));
}

std::optional<std::string> loginMessage(const ui::ViewController& login) {
    auto* screen = dynamic_cast<const LoginViewController2*>(&login);
    if (screen && !screen->message().empty()) return screen->message();
    return std::nullopt;
}

}  // namespace app

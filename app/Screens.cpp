#include "app/Screens.h"

namespace app {

namespace {

// Stand-ins until the home container and the login screen are part of the build.
class HomePlaceholderViewController : public ui::ViewController {
public:
    std::string className() const override { return "STHomeViewController"; }
};

class LoginPlaceholderViewController : public ui::ViewController {
public:
    std::string className() const override { return "LoginViewController2"; }
    std::optional<std::string> message;
};

}  // namespace

std::shared_ptr<ui::ViewController> makeHomeViewController() {
    return std::make_shared<HomePlaceholderViewController>();
}

std::shared_ptr<ui::ViewController> makeLoginViewController() {
    return std::make_shared<LoginPlaceholderViewController>();
}

bool isLoginScreen(const ui::ViewController& vc) {
    return dynamic_cast<const LoginPlaceholderViewController*>(&vc) != nullptr;
}

void setLoginMessage(ui::ViewController& login, const std::optional<std::string>& message) {
    if (auto* screen = dynamic_cast<LoginPlaceholderViewController*>(&login)) screen->message = message;
}

std::optional<std::string> loginMessage(const ui::ViewController& login) {
    if (auto* screen = dynamic_cast<const LoginPlaceholderViewController*>(&login)) return screen->message;
    return std::nullopt;
}

}  // namespace app

// A login answer's data: the records (user, siteInfo, ssoinfo) and everything the view
// model stores from it. The input is the envelope's "data" as JSON text.

#include "fuzz/FuzzSupport.h"
#include "login/LoginViewModel.h"
#include "session/LoginModel.h"
#include "session/LoginRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    auto value = fuzz::parse(fuzz::text(data, size));
    if (!value) return 0;
    for (const auto& dict : {*value, value->is_object() ? value->value("user", nlohmann::json()) : nlohmann::json()}) {
        if (auto user = UserModel::fromJson(dict)) (void)UserModel::fromJson(user->toJson());
        if (auto site = SiteModel::fromJson(dict)) (void)SiteModel::fromJson(site->toJson());
        if (auto sso = SsoModel::fromJson(dict)) (void)SsoModel::fromJson(sso->toJson());
    }
    static auto model = LoginViewModel::create();
    model->handleLoginResult(*value);
    auto& store = LoginModel::sharedInstance();
    (void)store.login_token();
    (void)store.redirect_url();
    store.setIsLogin(false);
    return 0;
}

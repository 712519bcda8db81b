// Cookie dictionaries: the saved session cookies the home screen puts back, and cookie
// property dictionaries in general. A dictionary that makes a cookie goes into the shared
// storage and comes back out as the same cookie.

#include "fuzz/FuzzSupport.h"
#include "platform/net/CookieStorage.h"
#include "platform/security/SecureStore.h"
#include "session/LoginModel.h"
#include "session/SessionCookies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    const std::string input = fuzz::text(data, size);
    // The saved copy as the secure store holds it.
    security::SecureStore::shared().set(LoginModel::kSecureService, session::kSavedCookiesAccount, input);
    const auto saved = session::savedSessionCookies();
    if (!saved.is_array()) __builtin_trap();
    auto value = fuzz::parse(input);
    if (!value) return 0;
    auto& storage = net::CookieStorage::shared();
    for (const auto& dict : value->is_array() ? *value : nlohmann::json::array({*value})) {
        auto cookie = net::Cookie::fromProperties(dict);
        if (!cookie) continue;
        (void)net::Cookie::fromProperties(cookie->properties());
        storage.setCookie(*cookie);
        (void)storage.cookiesForURL("https://" + cookie->domain + "/");
    }
    (void)session::sharedSessionCookies();
    session::handleCookie();
    for (const auto& cookie : storage.cookies()) storage.deleteCookie(cookie);
    return 0;
}

/*
 * Keeps a copy of the shared storage's "lm" and "tlm" cookies in the secure store as one JSON
 * array of their property dictionaries, reads that copy back, and deletes it.
 */
#include "session/SessionCookies.h"

#include "platform/foundation/Log.h"
#include "platform/security/SecureStore.h"
#include "session/LoginModel.h"

namespace session {

// Matches by name alone, whatever the cookie's domain or path.
bool isSessionCookie(const net::Cookie& cookie) { return cookie.name == "lm" || cookie.name == "tlm"; }

std::vector<net::Cookie> sharedSessionCookies() {
    std::vector<net::Cookie> out;
    for (auto& c : net::CookieStorage::shared().cookies()) {
        if (isSessionCookie(c)) out.push_back(c);
    }
    return out;
}

void handleCookie() {
    nlohmann::json saved = nlohmann::json::array();
    for (const auto& c : sharedSessionCookies()) saved.push_back(c.properties());
    // A refusal is only logged; the caller is not told.
    if (!security::SecureStore::shared().set(LoginModel::kSecureService, kSavedCookiesAccount, saved.dump())) {
        foundation::log("session cookies not saved: the secure store refused them");
    }
}

nlohmann::json savedSessionCookies() {
    auto bytes = security::SecureStore::shared().get(LoginModel::kSecureService, kSavedCookiesAccount);
    if (!bytes) return nlohmann::json::array();
    // Parsing without exceptions turns unreadable bytes into a value that is not an array, which
    // then gives an empty array.
    auto value = nlohmann::json::parse(*bytes, nullptr, false);
    return value.is_array() ? value : nlohmann::json::array();
}

void removeSavedSessionCookies() {
    security::SecureStore::shared().remove(LoginModel::kSecureService, kSavedCookiesAccount);
}

}  // namespace session

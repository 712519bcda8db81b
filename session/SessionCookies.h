#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/CookieStorage.h"

// The platform's session cookies "lm" and "tlm": saved after every login and token
// re-login, put back by the home screen, removed at log-out and at a forced update.
// They are session secrets, so the saved copy lives in the secure store (service
// LoginModel::kSecureService, account "kelvoCookies"), not in the user defaults.
namespace session {

inline constexpr const char* kSavedCookiesAccount = "kelvoCookies";

// Whether the cookie is one of the two session cookies.
bool isSessionCookie(const net::Cookie& cookie);

// Saves the property dictionary of every "lm" and "tlm" cookie of the shared cookie
// storage (all of them, also more than two), replacing the earlier copy; an empty
// array when there is none.
void handleCookie();

// The saved property dictionaries (an empty array when none were saved or the copy is
// unreadable).
nlohmann::json savedSessionCookies();

// Forgets the saved copy.
void removeSavedSessionCookies();

// The session cookies of the shared storage now.
std::vector<net::Cookie> sharedSessionCookies();

}  // namespace session

#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace foundation {

// Plain console lines, no levels. Every line passes a last redaction step (values of
// secret keys in query/form pairs and JSON members) before it is written.
void log(std::string_view line);
// printf-style; arguments are formatted as given, so callers pass values through
// redactedDescription() when they may hold secrets.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True for keys whose values are secrets (password, user_pwd, login_token, token,
// code, sign, card_no, cookie, authorization, ... matched without regard to case).
bool isSecretKey(std::string_view key);
// A copy of `value` with the values of secret keys replaced by "<redacted>", at any depth.
nlohmann::json redacted(const nlohmann::json& value);
// The redacted value as one line of text (the form the log lines use for "%@").
std::string redactedDescription(const nlohmann::json& value);
// Redacts "Cookie"/"Set-Cookie" style text: names stay, values go.
std::string redactCookieText(std::string_view cookies);

// Tests capture what would be written; an empty function restores the console.
void setLogSink(std::function<void(const std::string&)> sink);

}  // namespace foundation

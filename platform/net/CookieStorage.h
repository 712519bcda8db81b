#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace net {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // a leading "." also matches sub-domains
    std::string path = "/";
    std::optional<double> expires;  // seconds since the epoch; none: a session cookie
    bool secure = false;
    bool httpOnly = false;

    // The property dictionary for storing the cookie elsewhere: "Name", "Value",
    // "Domain", "Path", "Expires" (seconds since the epoch, only when set), "Secure",
    // "HttpOnly".
    nlohmann::json properties() const;
    // The cookie such a dictionary describes; nullopt when it makes no cookie (no name,
    // no value or no domain).
    static std::optional<Cookie> fromProperties(const nlohmann::json& properties);

    bool operator==(const Cookie&) const = default;
};

// The shared cookie storage of the HTTP client (a SoupCookieJar held for the process):
// answers' Set-Cookie fill it, and each request sends the cookies that match. Use it on
// the main thread, like the client.
class CookieStorage {
public:
    static CookieStorage& shared();

    std::vector<Cookie> cookies() const;
    // The cookies a request to that address would send (nothing for a bad address).
    std::vector<Cookie> cookiesForURL(const std::string& url) const;
    // Adds or replaces the cookie of the same name, domain and path; an expired one
    // removes it.
    void setCookie(const Cookie& cookie);
    void deleteCookie(const Cookie& cookie);

private:
    CookieStorage() = default;
};

}  // namespace net

#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace net {

// When a cookie goes along with requests that another site starts.
enum class SameSite {
    None,    // always (also what a cookie that names no policy gets)
    Lax,     // on top-level GET navigations from elsewhere, not on sub-requests or POSTs
    Strict,  // only when the request starts on the cookie's own site
};

struct Cookie {
    std::string name;
    std::string value;
    // Without a leading ".": this host only (host-only). With one: the domain and its
    // sub-domains.
    std::string domain;
    std::string path = "/";
    std::optional<double> expires;  // seconds since the epoch; none: a session cookie
    bool secure = false;
    bool httpOnly = false;
    SameSite sameSite = SameSite::None;

    // The property dictionary for storing the cookie elsewhere: "Name", "Value",
    // "Domain", "Path", "Expires" (seconds since the epoch, only when set), "Secure",
    // "HttpOnly", "SameSite" ("lax" or "strict", only when set).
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

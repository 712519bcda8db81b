/*
 * Converts between the kit's Cookie values, libsoup SoupCookie objects and JSON property
 * dictionaries, and gives access to one process-wide SoupCookieJar through CookieStorage. Reads
 * copy each cookie the jar returns into a Cookie and free the list. Writes build a new SoupCookie
 * from the Cookie: setCookie gives it to the jar, while deleteCookie uses it only to look up the
 * jar's entry and frees it after. properties and fromProperties translate the dictionary form, and
 * a SameSite of None is written as no key and read back as the default.
 */
#include "platform/net/CookieStorage.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/net/SoupAccess.h"

namespace net {

SoupCookieJar* sharedCookieJar() {
    // Made on the first call, set to accept every cookie, and never released.
    static SoupCookieJar* jar = [] {
        SoupCookieJar* j = soup_cookie_jar_new();
        soup_cookie_jar_set_accept_policy(j, SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
        return j;
    }();
    return jar;
}

Cookie cookieFromSoup(SoupCookie* cookie) {
    Cookie out;
    out.name = soup_cookie_get_name(cookie);
    out.value = soup_cookie_get_value(cookie);
    // A missing domain becomes empty and a missing path "/"; the expiry keeps its microseconds as
    // a fraction of a second.
    out.domain = soup_cookie_get_domain(cookie) ? soup_cookie_get_domain(cookie) : "";
    out.path = soup_cookie_get_path(cookie) ? soup_cookie_get_path(cookie) : "/";
    if (GDateTime* expires = soup_cookie_get_expires(cookie)) {
        out.expires = static_cast<double>(g_date_time_to_unix(expires)) +
                      static_cast<double>(g_date_time_get_microsecond(expires)) / 1e6;
    }
    out.secure = soup_cookie_get_secure(cookie);
    out.httpOnly = soup_cookie_get_http_only(cookie);
    switch (soup_cookie_get_same_site_policy(cookie)) {
        case SOUP_SAME_SITE_POLICY_STRICT: out.sameSite = SameSite::Strict; break;
        case SOUP_SAME_SITE_POLICY_LAX: out.sameSite = SameSite::Lax; break;
        default: out.sameSite = SameSite::None; break;
    }
    return out;
}

SoupCookie* cookieToSoup(const Cookie& cookie) {
    // A max-age of -1 makes a session cookie unless an expiry is set below; an empty path is sent
    // as "/".
    SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                       cookie.path.empty() ? "/" : cookie.path.c_str(), -1);
    if (cookie.expires && std::isfinite(*cookie.expires)) {
        // Stored dictionaries may hold any number; GDateTime spans the years 1 to 9999.
        const double seconds = std::clamp(std::floor(*cookie.expires), -62135596800.0, 253402300799.0);
        GDateTime* when = g_date_time_new_from_unix_utc(static_cast<gint64>(seconds));
        // With no GDateTime the cookie stays a session cookie.
        if (when) {
            soup_cookie_set_expires(soup, when);
            g_date_time_unref(when);
        }
    }
    soup_cookie_set_secure(soup, cookie.secure);
    soup_cookie_set_http_only(soup, cookie.httpOnly);
    switch (cookie.sameSite) {
        case SameSite::Strict: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT); break;
        case SameSite::Lax: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX); break;
        case SameSite::None: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE); break;
    }
    return soup;
}

nlohmann::json Cookie::properties() const {
    nlohmann::json p = {{"Name", name}, {"Value", value}, {"Domain", domain}, {"Path", path},
                        {"Secure", secure}, {"HttpOnly", httpOnly}};
    // Expires and SameSite are only written when set, matching what fromProperties assumes when
    // they are absent.
    if (expires) p["Expires"] = *expires;
    if (sameSite == SameSite::Lax) p["SameSite"] = "lax";
    if (sameSite == SameSite::Strict) p["SameSite"] = "strict";
    return p;
}

std::optional<Cookie> Cookie::fromProperties(const nlohmann::json& p) {
    if (!p.is_object()) return std::nullopt;
    auto text = [&p](const char* key) -> std::optional<std::string> {
        auto it = p.find(key);
        if (it == p.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto flag = [&p](const char* key) {
        auto it = p.find(key);
        if (it == p.end()) return false;
        if (it->is_boolean()) return it->get<bool>();
        // Any non-zero number is true; of strings, only "TRUE", "true" and "1" are.
        if (it->is_number()) return it->get<double>() != 0;
        if (it->is_string()) {
            auto s = it->get<std::string>();
            return s == "TRUE" || s == "true" || s == "1";
        }
        return false;
    };
    Cookie c;
    auto name = text("Name");
    auto value = text("Value");
    auto domain = text("Domain");
    // The value may be empty but must be a string; the name and domain must be non-empty strings.
    if (!name || name->empty() || !value || !domain || domain->empty()) return std::nullopt;
    c.name = *name;
    c.value = *value;
    c.domain = *domain;
    if (auto path = text("Path"); path && !path->empty()) c.path = *path;
    // An Expires that is not a number is ignored, which gives a session cookie.
    if (auto it = p.find("Expires"); it != p.end() && it->is_number()) c.expires = it->get<double>();
    c.secure = flag("Secure");
    c.httpOnly = flag("HttpOnly");
    if (auto policy = text("SameSite")) {
        std::string v = *policy;
        // Compared in lower case; any other value leaves SameSite::None.
        std::transform(v.begin(), v.end(), v.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        if (v == "strict") c.sameSite = SameSite::Strict;
        if (v == "lax") c.sameSite = SameSite::Lax;
    }
    return c;
}

CookieStorage& CookieStorage::shared() {
    static CookieStorage storage;
    // Called here so the jar exists before any caller reaches it through the storage.
    sharedCookieJar();
    return storage;
}

namespace {

std::vector<Cookie> fromList(GSList* list) {
    std::vector<Cookie> out;
    for (GSList* l = list; l; l = l->next) out.push_back(cookieFromSoup(static_cast<SoupCookie*>(l->data)));
    // Frees the list and its cookies; fromList has already copied everything it needs into Cookie
    // values.
    soup_cookies_free(list);
    return out;
}

}  // namespace

std::vector<Cookie> CookieStorage::cookies() const { return fromList(soup_cookie_jar_all_cookies(sharedCookieJar())); }

std::vector<Cookie> CookieStorage::cookiesForURL(const std::string& url) const {
    // An address that does not parse gives an empty result.
    GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return {};
    // TRUE asks for the cookies an HTTP request would send, HttpOnly ones included.
    auto out = fromList(soup_cookie_jar_get_cookie_list(sharedCookieJar(), uri, TRUE));
    g_uri_unref(uri);
    return out;
}

void CookieStorage::setCookie(const Cookie& cookie) {
    // Cookies without a name or a domain are dropped silently.
    if (cookie.name.empty() || cookie.domain.empty()) return;
    soup_cookie_jar_add_cookie(sharedCookieJar(), cookieToSoup(cookie));  // the jar takes it
}

void CookieStorage::deleteCookie(const Cookie& cookie) {
    SoupCookie* soup = cookieToSoup(cookie);
    // This cookie is only used to match the jar's entry; the jar does not take it, so it is freed
    // here.
    soup_cookie_jar_delete_cookie(sharedCookieJar(), soup);
    soup_cookie_free(soup);
}

}  // namespace net

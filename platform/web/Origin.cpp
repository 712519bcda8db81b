/*
 * Derives origins from address text with GLib's URI parser, keeping only http and https addresses
 * whose host is non-empty and holds no character browsers read differently. Scheme and host are
 * lowered and a missing port is filled in, so two spellings of one site compare equal;
 * TrustedOrigins keeps such origins without duplicates and parses an address the same way before
 * looking it up.
 */
#include "platform/web/Origin.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include <glib.h>

namespace web {

namespace {

std::string lower(std::string s) {
    // Casting to unsigned char first keeps std::tolower defined for bytes above 0x7f.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Browsers read an address's authority differently from GLib where it holds what no web
// host can (in "a@@b" and "a\@b" they find another host): such an address has no origin
// rather than one the page would not see.
bool webHost(std::string_view host) {
    for (unsigned char c : host) {
        if (c <= 0x20 || c == 0x7f || std::string_view("#%/<>?@[\\]^|").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Origin> Origin::fromURL(std::string_view url) {
    std::string text(url);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<Origin> result;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const char* user = g_uri_get_userinfo(uri);
    // webHost sees only the host, so a backslash that GLib left in the user part is refused here.
    if (scheme && host && *host && webHost(host) && !(user && std::strchr(user, '\\'))) {
        Origin o;
        o.scheme = lower(scheme);
        o.host = lower(host);
        if (o.scheme == "http" || o.scheme == "https") {
            int port = g_uri_get_port(uri);
            o.port = port > 0 ? port : (o.scheme == "https" ? 443 : 80);
            result = o;
        }
    }
    g_uri_unref(uri);
    return result;
}

std::string Origin::toString() const {
    // A colon can appear in a host only as an IPv6 literal, which GLib returns without brackets,
    // so they are put back.
    bool ipv6 = host.find(':') != std::string::npos;
    return scheme + "://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string Origin::serialized() const {
    bool ipv6 = host.find(':') != std::string::npos;
    bool defaultPort = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
    return scheme + "://" + (ipv6 ? "[" + host + "]" : host) + (defaultPort ? "" : ":" + std::to_string(port));
}

bool isWebURL(std::string_view url) { return Origin::fromURL(url).has_value(); }

bool TrustedOrigins::add(std::string_view url) {
    auto origin = Origin::fromURL(url);
    if (!origin) return false;
    if (!contains(*origin)) origins_.push_back(*origin);
    return true;
}

bool TrustedOrigins::contains(const Origin& origin) const {
    return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool TrustedOrigins::containsURL(std::string_view url) const {
    auto origin = Origin::fromURL(url);
    return origin && contains(*origin);
}

}  // namespace web

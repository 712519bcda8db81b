/*
 * Builds and inspects addresses. It percent-encodes single components, flattens a JSON parameter
 * object into query text and joins that query onto an address. It also splits an absolute address
 * into scheme, host, port, path and query with GLib's URI parser. encodeQuery hands each top-level
 * key to the recursive addPairs, which encodes every key and value through percentEncode.
 * isHttpUrl is a check built on parseUrl.
 */
#include "platform/net/Url.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace net {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string scalarText(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    // Booleans become "1" or "0". Other non-strings (numbers) take their JSON text, so 2.5 gives
    // "2.5".
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    return v.dump();
}

// Flattens one value under `key`: object members extend the key with [sub], array elements with
// []. So {"a":{"b":[1,2]}} gives a%5Bb%5D%5B%5D=1&a%5Bb%5D%5B%5D=2, since the brackets are
// percent-encoded with the key.
void addPairs(const std::string& key, const nlohmann::json& value, std::string& out) {
    auto append = [&out](const std::string& piece) {
        // `out` is shared by the whole recursion, so the separator goes between pieces of all keys
        // and the result never starts with '&'.
        if (!out.empty()) out += '&';
        out += piece;
    };
    if (value.is_object()) {
        // An empty object or array appends nothing, so its key is absent from the query.
        for (auto it = value.begin(); it != value.end(); ++it) addPairs(key + "[" + it.key() + "]", it.value(), out);
    } else if (value.is_array()) {
        for (const auto& element : value) addPairs(key + "[]", element, out);
    } else if (value.is_null()) {
        append(percentEncode(key));
    } else {
        append(percentEncode(key) + "=" + percentEncode(scalarText(value)));
    }
}

}  // namespace

std::string percentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first, then low: a space (0x20) gives "%20". A multi-byte UTF-8
            // character is encoded byte by byte.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string encodeQuery(const nlohmann::json& params) {
    std::string out;
    // Arrays, scalars and null give an empty query.
    if (!params.is_object()) return out;
    for (auto it = params.begin(); it != params.end(); ++it) addPairs(it.key(), it.value(), out);
    return out;
}

std::string appendQuery(const std::string& url, const std::string& query) {
    if (query.empty()) return url;
    // Avoids a doubled separator: "a?" with "x=1" gives "a?x=1", not "a?&x=1".
    if (!url.empty() && (url.back() == '?' || url.back() == '&')) return url + query;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

std::optional<UrlParts> parseUrl(std::string_view text) {
    // A string_view need not end in a null byte, and g_uri_parse takes a C string.
    std::string copy(text);
    GError* error = nullptr;
    // G_URI_FLAGS_ENCODED leaves percent escapes in the parts as written instead of decoding them.
    // Text that is not an absolute URI fails to parse.
    GUri* uri = g_uri_parse(copy.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    UrlParts parts;
    const char* scheme = g_uri_get_scheme(uri);
    parts.scheme = scheme ? scheme : "";
    // Lowered so that scheme comparisons, such as isHttpUrl's, also match "HTTP".
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const char* host = g_uri_get_host(uri);
    parts.host = host ? host : "";
    parts.port = g_uri_get_port(uri);
    const char* path = g_uri_get_path(uri);
    parts.path = path ? path : "";
    if (const char* query = g_uri_get_query(uri)) parts.query = query;
    // Every part has been copied into `parts` before the unref frees the URI's strings.
    g_uri_unref(uri);
    return parts;
}

bool isHttpUrl(std::string_view text) {
    auto parts = parseUrl(text);
    // "mailto:x@y" parses but has no host, so it is false.
    return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

}  // namespace net

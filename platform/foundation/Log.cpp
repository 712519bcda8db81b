#include "platform/foundation/Log.h"

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace foundation {

namespace {

std::mutex sinkMutex;
std::function<void(const std::string&)> sink;

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

const char* const kRedacted = "<redacted>";

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Header lines whose whole value is a secret ("Authorization: Bearer x").
bool isHeaderKey(std::string_view key) {
    const std::string k = lower(key);
    return k == "authorization" || k == "proxy-authorization" || k == "cookie" || k == "set-cookie";
}

// The last step before a line is written: values of secret keys that a caller left in
// plain text are replaced: query or form pairs (user_pwd=x, password = x, user_pwd="a b"),
// JSON members, pretty-printed or not and also as JSON text inside a JSON string
// ("token" : "x", \"token\":\"x\"), and "key: value" lines (password: x; the whole
// value of Authorization, Cookie and Set-Cookie lines).
std::string redactLine(std::string_view line) {
    const std::string_view marker = kRedacted;
    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        out += c;
        ++i;
        if (c != '=' && c != ':') continue;
        // The key before the separator: blanks, then an optional closing quote (escaped
        // when the JSON sits inside another JSON string), then the name.
        std::size_t k = i - 1;
        while (k > 0 && isBlank(line[k - 1])) --k;
        std::size_t quote = 0;
        if (k > 0 && line[k - 1] == '"') quote = (k > 1 && line[k - 2] == '\\') ? 2 : 1;
        k -= quote;
        const std::size_t keyEnd = k;
        while (k > 0 && isNameChar(line[k - 1])) --k;
        const std::string_view key = line.substr(k, keyEnd - k);
        if (key.empty() || !isSecretKey(key)) continue;
        // The value: blanks, then a quoted text, or a bare token, or (headers) the rest of the line.
        std::size_t v = i;
        while (v < line.size() && isBlank(line[v])) ++v;
        std::size_t open = 0;
        if (v < line.size() && (line[v] == '"' || line[v] == '\'')) open = 1;
        if (v + 1 < line.size() && line[v] == '\\' && line[v + 1] == '"') open = 2;
        if (quote > 0 && open == 0) continue;  // JSON numbers and objects: left to redacted()
        const std::size_t start = v + open;
        if (line.substr(start, marker.size()) == marker) continue;
        std::size_t e = start;
        if (open > 0) {
            const std::string_view close = line.substr(v, open);
            while (e < line.size() && line.substr(e, open) != close) e += (open == 1 && line[e] == '\\') ? 2 : 1;
        } else if (c == ':' && isHeaderKey(key)) {
            while (e < line.size() && line[e] != '\r' && line[e] != '\n') ++e;
        } else {
            while (e < line.size() && std::string_view("&;, \t\r\n\"'").find(line[e]) == std::string_view::npos) ++e;
        }
        if (e == start && open == 0) continue;
        out.append(line.substr(i, start - i));
        out += kRedacted;
        i = std::min(e, line.size());
    }
    return out;
}

}  // namespace

void log(std::string_view line) {
    std::function<void(const std::string&)> s;
    {
        std::lock_guard lock(sinkMutex);
        s = sink;
    }
    std::string out = redactLine(line);
    if (s) {
        s(out);
        return;
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (n > 0) {
        std::vector<char> buf(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        line.assign(buf.data(), static_cast<std::size_t>(n));
    }
    va_end(args);
    log(line);
}

bool isSecretKey(std::string_view key) {
    const std::string k = lower(key);
    static const char* const exact[] = {"code", "sign", "signature", "card_no", "pwd", "passwd", "authorization",
                                        "auth", "secret", "x-oss-signature", "ticket", "session", "sessionid"};
    for (const char* e : exact) {
        if (k == e) return true;
    }
    static const char* const parts[] = {"password", "pwd",    "token",   "cookie",  "secret",    "authorization",
                                        "auth_code", "authcode", "card_no", "cardno", "idcard", "id_card", "sessionid"};
    for (const char* p : parts) {
        if (k.find(p) != std::string::npos) return true;
    }
    return false;
}

nlohmann::json redacted(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            out[it.key()] = isSecretKey(it.key()) ? nlohmann::json(kRedacted) : redacted(it.value());
        }
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& v : value) out.push_back(redacted(v));
        return out;
    }
    return value;
}

std::string redactedDescription(const nlohmann::json& value) {
    return redacted(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string redactCookieText(std::string_view cookies) {
    // Attributes of Set-Cookie lines are not secrets; every other name=value is. Commas
    // separate cookies in a folded header; the comma inside an Expires date leaves a
    // piece without "=", which stays as it is. Any other piece without "=" may be a
    // cookie sent without a name (only its value), so it goes too.
    static const char* const attributes[] = {"path", "domain", "expires", "max-age", "samesite", "secure", "httponly",
                                             "version", "comment", "partitioned"};
    auto isAttribute = [](const std::string& name) {
        for (const char* a : attributes) {
            if (name == a) return true;
        }
        return false;
    };
    auto trimmed = [](std::string_view v) {
        std::size_t b = v.find_first_not_of(" \t");
        if (b == std::string_view::npos) return std::string();
        std::size_t e = v.find_last_not_of(" \t");
        return lower(v.substr(b, e - b + 1));
    };
    std::string out;
    std::size_t pos = 0;
    bool afterExpires = false;  // the previous piece was "Expires=<weekday>"
    for (;;) {
        std::size_t end = cookies.find_first_of(";,", pos);
        std::string_view item = cookies.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        const bool afterComma = pos > 0 && cookies[pos - 1] == ',';
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            const std::string word = trimmed(item);
            if (word.empty() || (afterComma && afterExpires) || isAttribute(word)) {
                out.append(item);
            } else {
                out.append(item.substr(0, item.find_first_not_of(" \t")));
                out += kRedacted;
            }
            afterExpires = false;
        } else {
            const std::string name = trimmed(item.substr(0, eq));
            out.append(item.substr(0, eq + 1));
            if (isAttribute(name)) {
                out.append(item.substr(eq + 1));
            } else {
                out += kRedacted;
            }
            afterExpires = name == "expires";
        }
        if (end == std::string_view::npos) break;
        out += cookies[end];
        pos = end + 1;
    }
    return out;
}

void setLogSink(std::function<void(const std::string&)> s) {
    std::lock_guard lock(sinkMutex);
    sink = std::move(s);
}

}  // namespace foundation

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

// The last step before a line is written: values of secret keys that a caller left in
// plain text, as query or form pairs (user_pwd=...) or as JSON members ("token":"..."),
// are replaced.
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
        // The key just before the separator (a JSON key keeps its quotes).
        std::size_t keyEnd = i - 1;
        const bool quotedKey = c == ':' && keyEnd > 0 && line[keyEnd - 1] == '"';
        if (c == ':' && !quotedKey) continue;
        if (quotedKey) --keyEnd;
        std::size_t keyStart = keyEnd;
        while (keyStart > 0 && isNameChar(line[keyStart - 1])) --keyStart;
        if (keyStart == keyEnd || !isSecretKey(line.substr(keyStart, keyEnd - keyStart))) continue;
        std::size_t v = i;
        if (quotedKey) {
            while (v < line.size() && line[v] == ' ') ++v;
            if (v >= line.size() || line[v] != '"') continue;  // numbers and objects: left to redacted()
            ++v;
            if (line.substr(v, marker.size()) == marker) continue;
            std::size_t e = v;
            while (e < line.size() && line[e] != '"') e += line[e] == '\\' ? 2 : 1;
            out.append(line.substr(i, v - i));
            out += kRedacted;
            i = std::min(e, line.size());
        } else {
            if (line.substr(v, marker.size()) == marker) continue;
            std::size_t e = v;
            while (e < line.size() && std::string_view("&;, \t\r\n\"'").find(line[e]) == std::string_view::npos) ++e;
            if (e == v) continue;
            out += kRedacted;
            i = e;
        }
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

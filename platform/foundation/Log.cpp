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
bool isSpace(char c) { return isBlank(c) || c == '\r' || c == '\n'; }
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Header lines whose whole value is a secret ("Authorization: Bearer x").
bool isHeaderKey(std::string_view key) {
    const std::string k = lower(key);
    return k == "authorization" || k == "proxy-authorization" || k == "cookie" || k == "set-cookie";
}

// Length of the percent-encoded character `hex` ("3d") at `at`, also encoded once more
// ("%253D"), or 0.
std::size_t encodedLength(std::string_view line, std::size_t at, std::string_view hex) {
    if (at >= line.size() || line[at] != '%') return 0;
    std::size_t e = at + 1;
    while (line.substr(e, 2) == "25") e += 2;
    if (e + 1 < line.size() && lower(line.substr(e, 2)) == hex) return e + 2 - at;
    return 0;
}

// Length of the separator at `at`: "=", ":", or "=" percent-encoded once or more.
std::size_t separatorLength(std::string_view line, std::size_t at) {
    if (line[at] == '=' || line[at] == ':') return 1;
    return encodedLength(line, at, "3d");
}

// A key as written may spell letters as JSON escapes ("pass\u0077ord").
std::string unescapedKey(std::string_view key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '\\' && i + 5 < key.size() && key[i + 1] == 'u' && isHex(key[i + 2]) && isHex(key[i + 3]) &&
            isHex(key[i + 4]) && isHex(key[i + 5])) {
            unsigned long code = std::stoul(std::string(key.substr(i + 2, 4)), nullptr, 16);
            out += code < 0x80 ? static_cast<char>(code) : '?';
            i += 5;
        } else {
            out += key[i];
        }
    }
    return out;
}

// The end of a JSON array or object starting at `at`, strings and nesting included; the
// end of the text when it never closes.
std::size_t endOfComposite(std::string_view line, std::size_t at) {
    int depth = 0;
    char quote = 0;
    for (std::size_t e = at; e < line.size(); ++e) {
        const char ch = line[e];
        if (quote) {
            if (ch == '\\') ++e;
            else if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '[' || ch == '{') {
            ++depth;
        } else if ((ch == ']' || ch == '}') && --depth == 0) {
            return e + 1;
        }
    }
    return line.size();
}

bool isJwtChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A JSON web token standing alone (header "eyJ...", payload, signature) is a secret whatever key it has.
std::string redactBareTokens(const std::string& line) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t at = line.find("eyJ", i);
        if (at == std::string::npos || (at > 0 && isJwtChar(line[at - 1]))) {
            const std::size_t upto = at == std::string::npos ? line.size() : at + 3;
            out.append(line, i, upto - i);
            i = upto;
            continue;
        }
        std::size_t e = at;
        int dots = 0;
        std::size_t segment = 0;
        bool ok = true;
        while (e < line.size() && (isJwtChar(line[e]) || line[e] == '.')) {
            if (line[e] == '.') {
                if (segment == 0) ok = false;
                ++dots;
                segment = 0;
            } else {
                ++segment;
            }
            ++e;
        }
        out.append(line, i, at - i);
        if (ok && dots == 2) {
            out += kRedacted;
        } else {
            out.append(line, at, e - at);
        }
        i = e;
    }
    return out;
}

// The last step before a line is written: values of secret keys that a caller left in
// plain text are replaced: query or form pairs (user_pwd=x, password = x, user_pwd="a b",
// password%3Dx once or twice encoded), JSON members, pretty-printed or not, with single
// quotes, escaped letters in the key, key and colon on separate lines, and also as JSON
// text inside a JSON string ("token" : "x", \"token\":\"x\"), whatever the value's kind
// (text, number, array, object), description lists ("user_pwd" = x;), "key: value" lines
// (password: x; the whole value of Authorization, Cookie and Set-Cookie lines), and
// bare JSON web tokens.
std::string redactLine(std::string_view line) {
    const std::string_view marker = kRedacted;
    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t sep = separatorLength(line, i);
        if (sep == 0) {
            out += line[i++];
            continue;
        }
        const std::size_t sepAt = i;
        const char c = line[i];
        out.append(line.substr(i, sep));
        i += sep;
        // The key before the separator: white space, then an optional closing quote (escaped
        // when the JSON sits inside another JSON string), then the name.
        std::size_t k = sepAt;
        while (k > 0 && isSpace(line[k - 1])) --k;
        std::size_t quote = 0;
        if (k > 0 && (line[k - 1] == '"' || line[k - 1] == '\'')) quote = (k > 1 && line[k - 2] == '\\') ? 2 : 1;
        k -= quote;
        const std::size_t keyEnd = k;
        while (k > 0 && (isNameChar(line[k - 1]) || line[k - 1] == '\\')) --k;
        // In an encoded address the key follows an encoded character ("%3Fcode", "%253Fcode").
        if (k > 0 && line[k - 1] == '%' && keyEnd - k >= 2 && isHex(line[k]) && isHex(line[k + 1])) {
            bool again = line.substr(k, 2) == "25";
            k += 2;
            while (again && keyEnd - k >= 2 && isHex(line[k]) && isHex(line[k + 1])) {
                again = line.substr(k, 2) == "25";
                k += 2;
            }
        }
        const std::string key = unescapedKey(line.substr(k, keyEnd - k));
        if (key.empty() || !isSecretKey(key)) continue;
        // The value: white space, then a quoted text, an array or object, or a bare token,
        // or (headers) the rest of the line.
        std::size_t v = i;
        while (v < line.size() && (quote > 0 ? isSpace(line[v]) : isBlank(line[v]))) ++v;
        std::size_t open = 0;
        if (v < line.size() && (line[v] == '"' || line[v] == '\'')) open = 1;
        if (v + 1 < line.size() && line[v] == '\\' && line[v + 1] == '"') open = 2;
        const std::size_t start = v + open;
        if (line.substr(start, marker.size()) == marker) continue;
        std::size_t e = start;
        if (open > 0) {
            const std::string_view close = line.substr(v, open);
            while (e < line.size() && line.substr(e, open) != close) e += (open == 1 && line[e] == '\\') ? 2 : 1;
        } else if (v < line.size() && (line[v] == '[' || line[v] == '{')) {
            e = endOfComposite(line, v);
        } else if (c == ':' && quote == 0 && isHeaderKey(key)) {
            while (e < line.size() && line[e] != '\r' && line[e] != '\n') ++e;
        } else {
            while (e < line.size() && std::string_view("&;, \t\r\n\"'}])").find(line[e]) == std::string_view::npos &&
                   encodedLength(line, e, "26") == 0) {
                ++e;
            }
        }
        if (e == start && open == 0) continue;
        out.append(line.substr(i, start - i));
        out += kRedacted;
        i = std::min(e, line.size());
    }
    return redactBareTokens(out);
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
                                        "auth", "secret", "x-oss-signature", "ticket", "session", "sessionid", "pin"};
    for (const char* e : exact) {
        if (k == e) return true;
    }
    static const char* const parts[] = {"password", "pwd",    "token",   "cookie",  "secret",    "authorization",
                                        "auth_code", "authcode", "card_no", "cardno", "idcard", "id_card", "sessionid",
                                        "verify_code", "verifycode", "privatekey", "private_key", "credential"};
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

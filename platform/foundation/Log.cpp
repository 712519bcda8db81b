#include "platform/foundation/Log.h"

#include <cstdarg>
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

}  // namespace

void log(std::string_view line) {
    std::function<void(const std::string&)> s;
    {
        std::lock_guard lock(sinkMutex);
        s = sink;
    }
    if (s) {
        s(std::string(line));
        return;
    }
    std::string out(line);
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
    static const char* const parts[] = {"password", "pwd", "token", "cookie", "secret", "authorization", "auth_code",
                                        "authcode"};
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
    // piece without "=", which stays as it is.
    static const char* const attributes[] = {"path", "domain", "expires", "max-age", "samesite", "secure", "httponly",
                                             "version", "comment"};
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = cookies.find_first_of(";,", pos);
        std::string_view item = cookies.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            out.append(item);
        } else {
            std::string name = lower(item.substr(0, eq));
            name.erase(0, name.find_first_not_of(' '));
            bool attr = false;
            for (const char* a : attributes) attr = attr || name == a;
            out.append(item.substr(0, eq + 1));
            if (attr) {
                out.append(item.substr(eq + 1));
            } else {
                out += kRedacted;
            }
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

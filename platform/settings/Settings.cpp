/*
 * Keeps the client's configuration as a map of text values that starts as the built-in table and
 * is overlaid by the entries of one JSON file, read once in the constructor. shared() builds the
 * process's instance lazily under its own mutex, and resetShared() drops it so the next call reads
 * the file again. Address keys go through checked() both when they come from the file and when
 * set() replaces them, so each such value is either its default or an http(s) address. Reads and
 * set() take the instance mutex.
 */
#include "platform/settings/Settings.h"

#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/net/Url.h"

namespace settings {

namespace {

// This map is both the defaults and the list of known keys: the constructor and set() refuse any
// key missing here, so a new setting needs its entry. The function-local static is built once,
// even with concurrent first callers.
const std::map<std::string, std::string>& defaults() {
    static const std::map<std::string, std::string> d = {
        {"jqHost", "https://jq.kelvo.cn/"},
        {"vwHost", "https://vw.kelvo.cn/"},
        {"baseHost", "https://base.kelvo.cn/"},
        {"publicHost", "https://api.kelvo.cn/"},
        {"downloadPage", "https://www.kelvo.cn/pages/official/h5/download.jsp"},
        {"staticPageHost", "https://static.kelvo.cn"},
        {"supportQQ", "800018765"},
        {"locationApiKey", "0c2288dcc087b063d3f9d99120602dcb"},
        {"pushAppId", "Rk4TqWn7LpZx2VhYe9GmC3"},
        {"pushAppKey", "Tu5UiAa4AfH0zAd3AlXyP8"},
        {"pushAppSecret", "Ep4ZeGk7ExP0tDv3EpXlA3"},
        {"qqAppId", "3049158827"},
        {"qqAppKey", "Kd1RtCz2QfUg5OnZ"},
        {"wechatAppId", "wx3c0e9f162ad47b85"},
        {"universalLink", "https://share.kelvo.cn/"},
        // "file" keeps the keychain in its file even where a Secret Service answers.
        {"secureStore", "auto"},
        // Bridge message logging (values of secret keys are redacted even then).
        {"bridgeLogging", "0"},
    };
    return d;
}

// Only these four get a trailing "/" appended by checked(); the other address keys keep their
// ending.
bool isHostKey(const std::string& key) {
    return key == "jqHost" || key == "vwHost" || key == "baseHost" || key == "publicHost";
}

// Hosts are joined to paths by plain concatenation, so they must be http(s) and end in "/".
std::optional<std::string> checked(const std::string& key, std::string value) {
    // Keys that are not addresses take any text unchanged.
    if (!isHostKey(key) && key != "downloadPage" && key != "universalLink" && key != "staticPageHost") return value;
    // A refused address yields nullopt: the constructor then keeps the default and set() returns
    // false.
    if (!net::isHttpUrl(value)) return std::nullopt;
    if (isHostKey(key) && value.back() != '/') value += '/';
    return value;
}

// The slot and its mutex are function-local statics, so both exist on first use whatever the order
// of static initialisation.
std::unique_ptr<Settings>& sharedSlot() {
    static std::unique_ptr<Settings> slot;
    return slot;
}

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

Settings& Settings::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    // The first caller builds the instance from defaultPath(). Later callers get the same object
    // until resetShared() destroys it, so a reference must not be kept across that call.
    if (!slot) slot = std::make_unique<Settings>(defaultPath());
    return *slot;
}

void Settings::resetShared() {
    std::lock_guard lock(sharedMutex());
    sharedSlot().reset();
}

std::string Settings::defaultPath() {
    // An empty KELVO_SETTINGS counts as unset.
    const char* env = std::getenv("KELVO_SETTINGS");
    if (env && *env) return env;
    return foundation::appHome() + "/settings.json";
}

// values_ starts as a full copy of the defaults, so each early return below still leaves every key
// with a value.
Settings::Settings(std::string path) : path_(std::move(path)), values_(defaults()) {
    // The file names the hosts the client trusts: one that another user could have put
    // there is never obeyed.
    if (std::string why = foundation::foreignPathReason(path_); !why.empty()) {
        foundation::logf("settings: refused %s: it %s; using the built-in values", path_.c_str(), why.c_str());
        return;
    }
    // The folder is checked only when there is a slash past the first character. A bare file name,
    // or one directly under "/", gets no folder check.
    if (auto slash = path_.rfind('/'); slash != std::string::npos && slash > 0) {
        const std::string dir = path_.substr(0, slash);
        if (std::string why = foundation::foreignPathReason(dir); !why.empty()) {
            foundation::logf("settings: refused %s: its folder %s; using the built-in values", path_.c_str(), why.c_str());
            return;
        }
    }
    auto text = foundation::readFile(path_);
    // A missing or unreadable file silently leaves the defaults, unlike a malformed one, which is
    // logged.
    if (!text) return;
    // Parsing with exceptions off turns bad JSON into a discarded value instead of throwing.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        foundation::logf("settings: %s is not a JSON object; using the built-in values", path_.c_str());
        return;
    }
    // Each entry stands alone: a bad one is logged and skipped, and the others still apply.
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (!defaults().count(it.key())) {
            foundation::logf("settings: unknown key %s ignored", it.key().c_str());
            continue;
        }
        std::optional<std::string> value;
        // Only JSON strings are accepted: "bridgeLogging": 1 counts as a bad value, while "1" is
        // taken.
        if (it.value().is_string()) value = checked(it.key(), it.value().get<std::string>());
        if (!value) {
            foundation::logf("settings: bad value for %s; using the built-in value", it.key().c_str());
            continue;
        }
        values_[it.key()] = *value;
    }
}

std::optional<std::string> Settings::value(const std::string& key) const {
    // The lock pairs with set(), which may replace a value from another thread.
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // Known keys are always present from the defaults, so nullopt here means an unknown key.
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool Settings::set(const std::string& key, const std::string& value) {
    // checked() runs before the lock because it touches no shared state.
    if (!defaults().count(key)) return false;
    auto v = checked(key, value);
    if (!v) return false;
    std::lock_guard lock(mutex_);
    values_[key] = *v;
    return true;
}

// An unknown key reads as the empty string; the accessors below pass only known keys.
std::string Settings::get(const std::string& key) const { return value(key).value_or(""); }

std::string Settings::jqHost() const { return get("jqHost"); }
std::string Settings::vwHost() const { return get("vwHost"); }
std::string Settings::baseHost() const { return get("baseHost"); }
std::string Settings::publicHost() const { return get("publicHost"); }
// The order is jqHost, vwHost, baseHost, publicHost.
std::vector<std::string> Settings::platformHosts() const { return {jqHost(), vwHost(), baseHost(), publicHost()}; }
std::string Settings::downloadPage() const { return get("downloadPage"); }
std::string Settings::staticPageHost() const {
    // Fixed page paths start with "/", so the host is kept without a trailing one.
    std::string host = get("staticPageHost");
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}
std::string Settings::supportQQ() const { return get("supportQQ"); }
std::string Settings::locationApiKey() const { return get("locationApiKey"); }
std::string Settings::pushAppId() const { return get("pushAppId"); }
std::string Settings::pushAppKey() const { return get("pushAppKey"); }
std::string Settings::pushAppSecret() const { return get("pushAppSecret"); }
std::string Settings::qqAppId() const { return get("qqAppId"); }
std::string Settings::qqAppKey() const { return get("qqAppKey"); }
std::string Settings::wechatAppId() const { return get("wechatAppId"); }
std::string Settings::universalLink() const { return get("universalLink"); }

}  // namespace settings

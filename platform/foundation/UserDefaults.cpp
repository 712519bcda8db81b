#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace foundation {

namespace {

std::mutex standardMutex;
std::unique_ptr<UserDefaults> standardStore;

// The platform's reading of a text as a boolean: leading blanks, an optional sign and
// zeros are skipped; then Y, y, T, t or a digit 1-9 means YES.
bool textBool(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex);
    if (!standardStore) standardStore = std::make_unique<UserDefaults>(preferencesDir() + "/kelvo.json");
    return *standardStore;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex);
    standardStore.reset();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { load(); }

void UserDefaults::load() {
    auto text = readFile(path_);
    if (!text && !pathExists(path_)) return;  // absent: a first start
    if (text) {
        nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            values_ = std::move(parsed);
            return;
        }
    }
    // Keep the damaged file for inspection instead of overwriting it.
    if (auto aside = setFileAside(path_)) {
        logf("UserDefaults: unreadable %s set aside as %s", path_.c_str(), aside->c_str());
    } else {
        logf("UserDefaults: unreadable %s could not be set aside", path_.c_str());
    }
}

std::optional<nlohmann::json> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_integer()) return v->get<long long>() != 0;
    if (v->is_number()) return v->get<double>() != 0.0;
    if (v->is_string()) return textBool(v->get<std::string>());
    return false;
}

long long UserDefaults::integerForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_unsigned()) {
        return static_cast<long long>(std::min<unsigned long long>(v->get<unsigned long long>(), LLONG_MAX));
    }
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number()) {
        // A stored number beyond the integer range saturates (converting it is undefined).
        const double d = v->get<double>();
        if (std::isnan(d)) return 0;
        if (d >= 9223372036854775807.0) return LLONG_MAX;
        if (d <= -9223372036854775808.0) return LLONG_MIN;
        return static_cast<long long>(d);
    }
    if (v->is_string()) return std::strtoll(v->get<std::string>().c_str(), nullptr, 10);
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) return std::strtod(v->get<std::string>().c_str(), nullptr);
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_boolean()) return std::string(v->get<bool>() ? "1" : "0");
    if (v->is_number()) return v->dump();
    return std::nullopt;
}

std::optional<double> UserDefaults::dateForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

void UserDefaults::setObject(const std::string& key, const nlohmann::json& value) {
    std::lock_guard lock(mutex_);
    if (value.is_null()) {
        values_.erase(key);
    } else {
        values_[key] = value;
    }
    dirty_ = true;
    persistLocked();
}

void UserDefaults::setBool(const std::string& key, bool value) { setObject(key, value); }
void UserDefaults::setInteger(const std::string& key, long long value) { setObject(key, value); }
void UserDefaults::setDouble(const std::string& key, double value) { setObject(key, value); }
void UserDefaults::setString(const std::string& key, const std::string& value) { setObject(key, value); }
void UserDefaults::setDate(const std::string& key, double secondsSinceEpoch) { setObject(key, secondsSinceEpoch); }

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0) {
        dirty_ = true;
        persistLocked();
    }
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return persistLocked();
}

bool UserDefaults::persistLocked() {
    if (!dirty_) return true;
    std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!writeFileAtomically(path_, text, 0600)) {
        logf("UserDefaults: could not write %s", path_.c_str());
        return false;
    }
    dirty_ = false;
    return true;
}

}  // namespace foundation

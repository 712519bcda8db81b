/*
 * Keeps preferences as a JSON object in memory, guarded by mutex_ and backed by a StoreFile. Each
 * setter records its change in both values_ and pending_ and then calls persistLocked. Under the
 * cross-process file lock, persistLocked reloads the file if another process changed it, reapplies
 * the pending changes on top, and writes the result. Typed getters convert whatever JSON type is
 * stored into the requested type. A process-wide standard store is created lazily under its own
 * mutex.
 */
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/JsonDepth.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace foundation {

namespace {

std::mutex standardMutex;
std::unique_ptr<UserDefaults> standardStore;

}  // namespace

// Examples: "  -007" and "0y" give true, "-0" and "  " give false, and "no" gives false.
bool textBool(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex);
    if (!standardStore) standardStore = std::make_unique<UserDefaults>(preferencesDir() + "/kelvo.json");
    return *standardStore;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex);
    standardStore.reset();
}

// The lock is held through removeLeftovers and the first load, so no write by another store, which
// also runs under that lock, has temporary files in flight. The lock is released when the
// constructor returns.
UserDefaults::UserDefaults(std::string path) : path_(std::move(path)), file_(path_, "UserDefaults") {
    auto lock = file_.lock();
    file_.removeLeftovers();
    file_.reload(values_);
}

std::optional<nlohmann::json> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Returns a copy, so the caller can use it after the mutex is released.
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
    // Integers are tested before other numbers: 0.0 is false, 0.5 is true.
    if (v->is_number_integer()) return v->get<long long>() != 0;
    if (v->is_number()) return v->get<double>() != 0.0;
    if (v->is_string()) return textBool(v->get<std::string>());
    return false;
}

long long UserDefaults::integerForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    // Unsigned values above LLONG_MAX clamp: 18446744073709551615 gives LLONG_MAX.
    if (v->is_number_unsigned()) {
        return static_cast<long long>(std::min<unsigned long long>(v->get<unsigned long long>(), LLONG_MAX));
    }
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number()) {
        // A stored number beyond the integer range saturates (converting it is undefined).
        const double d = v->get<double>();
        if (std::isnan(d)) return 0;
        // The literal rounds to 2^63 as a double, so this catches every value too large for long
        // long. -2^63 is exact and maps to LLONG_MIN.
        if (d >= 9223372036854775807.0) return LLONG_MAX;
        if (d <= -9223372036854775808.0) return LLONG_MIN;
        return static_cast<long long>(d);
    }
    // strtoll reads a leading number: "12abc" gives 12, "abc" gives 0, and out-of-range text gives
    // LLONG_MAX or LLONG_MIN.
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
    // Booleans become "1" or "0", and numbers their JSON text (2.5 gives "2.5"). Arrays, objects
    // and null give nullopt.
    if (v->is_boolean()) return std::string(v->get<bool>() ? "1" : "0");
    if (v->is_number()) return v->dump();
    return std::nullopt;
}

std::optional<double> UserDefaults::dateForKey(const std::string& key) const {
    auto v = objectForKey(key);
    // Only numbers count as dates; a stored string is not parsed.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

void UserDefaults::setObject(const std::string& key, const nlohmann::json& value) {
    // kMaxDepth - 1 because the value sits one level inside the file's top-level object.
    if (nestsDeeperThan(value, StoreFile::kMaxDepth - 1)) {
        logf("UserDefaults: the value for %s is nested too deep; not stored", key.c_str());
        return;
    }
    std::lock_guard lock(mutex_);
    // Storing null is a removal, recorded as nullopt in pending_.
    change(key, value.is_null() ? std::nullopt : std::optional<nlohmann::json>(value));
    persistLocked();
}

void UserDefaults::change(const std::string& key, std::optional<nlohmann::json> value) {
    if (value) {
        values_[key] = *value;
    } else {
        values_.erase(key);
    }
    // Only the latest change per key is kept. A removal stays recorded so that a merge with the
    // file erases the key there too.
    pending_[key] = std::move(value);
}

void UserDefaults::setBool(const std::string& key, bool value) { setObject(key, value); }
void UserDefaults::setInteger(const std::string& key, long long value) { setObject(key, value); }
void UserDefaults::setDouble(const std::string& key, double value) { setObject(key, value); }
void UserDefaults::setString(const std::string& key, const std::string& value) { setObject(key, value); }
void UserDefaults::setDate(const std::string& key, double secondsSinceEpoch) { setObject(key, secondsSinceEpoch); }

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing an absent key neither records a change nor writes.
    if (!values_.contains(key)) return;
    change(key, std::nullopt);
    persistLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return persistLocked();
}

// Read-modify-write under the file's lock: what another process wrote since this store
// last saw the file is taken in, and only this store's own changes go on top.
bool UserDefaults::persistLocked() {
    // With nothing pending the file is not touched, so synchronize after a successful write
    // returns at once.
    if (pending_.empty()) return true;
    auto fileLock = file_.lock();
    // Only when the file changed does values_ get replaced and the pending changes reapplied.
    // Example: this store set "a" while another process wrote "b"; the reload gives {b}, and
    // reapplying gives {a, b}. If the file is unchanged, values_ already holds the pending
    // changes.
    if (file_.reload(values_)) {
        for (const auto& [key, value] : pending_) {
            if (value) {
                values_[key] = *value;
            } else {
                values_.erase(key);
            }
        }
    }
    switch (file_.write(values_)) {
        case StoreFile::WriteResult::Written:
            pending_.clear();
            return true;
        case StoreFile::WriteResult::TooLarge:
            // The changes that made it too large are dropped; the file stays as it was.
            pending_.clear();
            values_ = nlohmann::json::object();
            // Without forget the stamp would still match the last read, and reload would leave
            // values_ empty.
            file_.forget();
            file_.reload(values_);
            return false;
        // pending_ is kept, so the next setter or synchronize tries these changes again.
        case StoreFile::WriteResult::Failed:
            logf("UserDefaults: could not write %s", path_.c_str());
            break;
    }
    return false;
}

}  // namespace foundation

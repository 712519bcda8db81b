#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/StoreFile.h"

namespace foundation {

// The platform's reading of a text as a boolean: leading blanks, an optional sign and
// zeros are skipped; then Y, y, T, t or a digit 1-9 means YES.
bool textBool(const std::string& s);

// Key-value preferences in one JSON file (mode 0600), written through atomically.
// Thread-safe, and safe across processes: a write merges into what the file holds
// now, so copies running side by side keep each other's keys. A damaged, unreadable,
// oversized or too deeply nested file is renamed aside (and logged); the store then
// starts empty rather than crashing or overwriting it.
class UserDefaults {
public:
    // The standard store: <appHome>/Library/Preferences/kelvo.json.
    static UserDefaults& standard();
    // Tests: forget the standard store so the next standard() reads the files again.
    static void resetStandard();

    explicit UserDefaults(std::string path);

    std::optional<nlohmann::json> objectForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const;
    // The platform's boolean reading: true, non-zero numbers, and texts that start
    // with Y/y/T/t or a non-zero digit; everything else (and absent) is false.
    bool boolForKey(const std::string& key) const;
    long long integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Dates are stored as seconds since the epoch.
    std::optional<double> dateForKey(const std::string& key) const;

    // A value nested deeper than the file may hold is refused (and logged).
    void setObject(const std::string& key, const nlohmann::json& value);
    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, long long value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setDate(const std::string& key, double secondsSinceEpoch);
    void removeObjectForKey(const std::string& key);

    // Every write goes through to the file at once; this retries a write that failed.
    // False when the file could not be written.
    bool synchronize();
    const std::string& path() const { return path_; }

private:
    void change(const std::string& key, std::optional<nlohmann::json> value);
    bool persistLocked();
    std::string path_;
    StoreFile file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    // Changes not yet in the file; none is a null value (that is a removal).
    std::map<std::string, std::optional<nlohmann::json>> pending_;
};

}  // namespace foundation

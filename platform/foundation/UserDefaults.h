#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace foundation {

// Key-value preferences in one JSON file (mode 0600), written through atomically.
// Thread-safe. A corrupt or unreadable file is renamed aside (and logged); the store
// then starts empty rather than crashing or overwriting it.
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
    void load();
    bool persistLocked();
    std::string path_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    bool dirty_ = false;
};

}  // namespace foundation

#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/StoreFile.h"

namespace security {

// The keychain of this host: items by (service, account) holding bytes, in one file of
// its own (mode 0600, atomic writes, locked across processes), apart from the user
// defaults and outside the application container, so it outlives a reinstallation.
class SecureStore {
public:
    // <secureStoreDir>/items.json
    static SecureStore& shared();
    static void resetShared();  // tests: read the files again on next use
    explicit SecureStore(std::string path);

    // False when the item could not be written (nothing is stored then).
    bool set(const std::string& service, const std::string& account, const std::string& bytes);
    std::optional<std::string> get(const std::string& service, const std::string& account) const;
    bool remove(const std::string& service, const std::string& account);

    const std::string& path() const { return path_; }

private:
    std::string path_;
    mutable foundation::StoreFile file_;
    mutable std::mutex mutex_;
    mutable nlohmann::json items_ = nlohmann::json::object();
};

}  // namespace security

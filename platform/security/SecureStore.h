#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/StoreFile.h"

namespace security {

class SecretServiceKeyring;

// The keychain of this host: items by (service, account) holding bytes. Two backends:
// - the desktop's Secret Service (libsecret) where one answers on the session bus; items
//   still in the file are moved into it on first use and then leave the file;
// - else one file of its own (mode 0600, atomic writes, locked across processes), apart
//   from the user defaults and outside the application container, so it outlives a
//   reinstallation. The setting "secureStore" = "file" forces it.
// The file also catches what the keyring refuses: a keyring that is locked, does not answer
// or goes away leaves the rest of the run to the file, and what `set` answered as stored is
// in one of the two. A removal the keyring could not take waits in the file as a null entry
// and reaches the keyring with the next move. Nobody waits on the bus longer than the one
// bounded wait of a process (see SecretServiceKeyring).
class SecureStore {
public:
    enum class Backend { File, SecretService };

    // The process's store over <secureStoreDir>/items.json, made on first use; the keyring is
    // looked for on a worker (see SecretServiceKeyring), once per process.
    static SecureStore& shared();
    // Tests: read the files again, and choose the backend again, on next use.
    static void resetShared();
    // The file store at `path`.
    explicit SecureStore(std::string path);
    // The Secret Service, taking in the items of the file at `path`.
    SecureStore(std::string path, Backend backend);
    ~SecureStore();

    // Where items go now; SecretService while the keyring takes them (waits for its load).
    Backend backend() const;
    // Whether the keyring is tried at all (it logs where items are kept once it knows).
    bool triesKeyring() const { return keyring_ != nullptr; }
    // Where the items are kept, for the log: "the desktop's Secret Service" or the file.
    std::string backendDescription() const;
    // Waits until every write has reached the backend (tests).
    void flush();

    // False when the item could not be written (nothing is stored then).
    bool set(const std::string& service, const std::string& account, const std::string& bytes);
    std::optional<std::string> get(const std::string& service, const std::string& account) const;
    bool remove(const std::string& service, const std::string& account);

    const std::string& path() const { return path_; }

private:
    bool fileSet(const std::string& service, const std::string& account, const std::optional<std::string>& bytes) const;
    bool fileErase(const std::string& service, const std::string& account) const;
    std::optional<std::string> fileGet(const std::string& service, const std::string& account) const;

    std::string path_;
    mutable foundation::StoreFile file_;
    mutable std::mutex mutex_;
    mutable nlohmann::json items_ = nlohmann::json::object();
    std::unique_ptr<SecretServiceKeyring> keyring_;
};

}  // namespace security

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
// The file also catches what the keyring refuses: a keyring that is locked, absent, does not
// answer or goes away leaves the rest of the run to the file, and what `set` answered as
// stored is in one of the two. A removal the keyring could not take (in a run without a
// session bus too) waits in the file as a null entry and reaches the keyring with the next
// move; what the keyring holds is never overwritten by a stand-in (Write::Fallback). Nobody waits on the bus longer than the one
// bounded wait of a process (see SecretServiceKeyring). A file nested past the store
// file's depth bound is set aside but what lies within the bound stays in its place
// (StoreFile::Deep::KeepWithinBound), so a removal waiting there is never lost with it.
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

    // How a write meets what the keyring holds. Replace: it wins (a token written later wins
    // over an older one). Fallback: a value made because none could be read (a new device
    // identifier); where the keyring cannot be read now, it waits in the file as a stand-in
    // that gives way to an item the keyring turns out to hold, so that item is never
    // overwritten by it.
    enum class Write { Replace, Fallback };
    // False when the item could not be written (nothing is stored then).
    bool set(const std::string& service, const std::string& account, const std::string& bytes,
             Write how = Write::Replace);
    std::optional<std::string> get(const std::string& service, const std::string& account) const;
    bool remove(const std::string& service, const std::string& account);
    // For a value that is no secret and that a run without the keyring must read as the
    // keyring has it (the device identifier): while the keyring holds the item, the file
    // keeps a copy, which never moves into the keyring and follows the keyring's later
    // writes and removal. Nothing to do where the file holds the item itself.
    bool keepCopyInFile(const std::string& service, const std::string& account, const std::string& bytes);

    const std::string& path() const { return path_; }

private:
    bool fileSet(const std::string& service, const std::string& account, const std::optional<std::string>& bytes,
                 bool fallback = false, bool copy = false) const;
    bool hasFileCopy(const std::string& service, const std::string& account) const;
    bool fileErase(const std::string& service, const std::string& account) const;
    std::optional<std::string> fileGet(const std::string& service, const std::string& account) const;

    std::string path_;
    mutable foundation::StoreFile file_;
    mutable std::mutex mutex_;
    mutable nlohmann::json items_ = nlohmann::json::object();
    std::unique_ptr<SecretServiceKeyring> keyring_;
    // A file store of a run without a session bus: a keyring of the desktop may hold items.
    bool keyringElsewhere_ = false;
};

}  // namespace security

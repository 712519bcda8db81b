#include "platform/security/SecureStore.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Hex.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/security/SecretServiceKeyring.h"
#include "platform/settings/Settings.h"

namespace security {

namespace {

std::mutex sharedMutex;
std::unique_ptr<SecureStore> sharedStore;

// Item values are bytes; JSON holds them as hex so any byte survives.
using foundation::fromHex;
using foundation::toHex;

// Values made while the keyring could not be read ({service: {account: {"hex": value}}}): an
// entry is a stand-in while it still holds that value. Under a key of its own, with no text
// at the level of an item, so stores that know nothing of it read every item as before.
constexpr const char* kFallbacks = "#fallbacks";
// Copies of keyring items kept for runs without the keyring, in the same form: an entry is
// a copy while it still holds that value, and a copy never moves into the keyring.
constexpr const char* kCopies = "#copies";

bool isMarkSection(const std::string& service) { return service == kFallbacks || service == kCopies; }

bool isMarked(const char* section, const nlohmann::json& items, const std::string& service, const std::string& account,
              const nlohmann::json& entry) {
    auto all = items.find(section);
    if (all == items.end() || !all->is_object()) return false;
    auto s = all->find(service);
    if (s == all->end() || !s->is_object()) return false;
    auto a = s->find(account);
    return a != s->end() && a->is_object() && a->value("hex", nlohmann::json()) == entry && entry.is_string();
}

bool isFallback(const nlohmann::json& items, const std::string& service, const std::string& account,
                const nlohmann::json& entry) {
    return isMarked(kFallbacks, items, service, account, entry);
}

void setMark(const char* section, nlohmann::json& items, const std::string& service, const std::string& account,
             const std::optional<std::string>& hex) {
    if (hex) {
        if (!items[section].is_object()) items[section] = nlohmann::json::object();
        auto& s = items[section][service];
        if (!s.is_object()) s = nlohmann::json::object();
        s[account] = {{"hex", *hex}};
        return;
    }
    auto all = items.find(section);
    if (all == items.end() || !all->is_object()) return;
    auto s = all->find(service);
    if (s == all->end() || !s->is_object()) return;
    s->erase(account);
    if (s->empty()) all->erase(service);
    if (all->empty()) items.erase(section);
}

void setFallbackMark(nlohmann::json& items, const std::string& service, const std::string& account,
                     const std::optional<std::string>& hex) {
    setMark(kFallbacks, items, service, account, hex);
}

}  // namespace

SecureStore& SecureStore::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedStore) {
        std::string path = foundation::secureStoreDir() + "/items.json";
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const bool fileChosen = settings::Settings::shared().value("secureStore") == "file";
        if (!fileChosen && bus && *bus) {
            sharedStore = std::make_unique<SecureStore>(path, Backend::SecretService);
        } else {
            sharedStore = std::make_unique<SecureStore>(path);
            // Without a session bus the desktop's keyring may still hold items of this client.
            sharedStore->keyringElsewhere_ = !fileChosen;
        }
    }
    return *sharedStore;
}

void SecureStore::resetShared() {
    std::lock_guard lock(sharedMutex);
    sharedStore.reset();
}

// A removal waiting in the file (a null entry, a sign-out the keyring has yet to take) must
// not go with values nested too deep beside it: the token would come back.
SecureStore::SecureStore(std::string path)
    : path_(std::move(path)), file_(path_, "SecureStore", foundation::StoreFile::Deep::KeepWithinBound) {
    auto lock = file_.lock();
    file_.removeLeftovers();
    file_.reload(items_);
}

SecureStore::SecureStore(std::string path, Backend backend) : SecureStore(std::move(path)) {
    if (backend != Backend::SecretService) return;
    std::vector<SecretServiceKeyring::Item> moveIn;
    for (const auto& [service, accounts] : items_.items()) {
        if (!accounts.is_object() || isMarkSection(service)) continue;
        for (const auto& [account, hex] : accounts.items()) {
            // The keyring holds it already; the copy stays for runs without the keyring.
            if (isMarked(kCopies, items_, service, account, hex)) continue;
            if (hex.is_null()) {
                moveIn.push_back({service, account, {}, true});
            } else if (auto bytes = hex.is_string() ? fromHex(hex.get<std::string>()) : std::nullopt) {
                moveIn.push_back({service, account, *bytes, false, isFallback(items_, service, account, hex)});
            }
        }
    }
    SecretServiceKeyring::FileSide side;
    side.description = path_;
    side.moved = [this](const SecretServiceKeyring::Item& item) {
        // Only the copy that moved leaves: a newer one written meanwhile stays.
        std::lock_guard lock(mutex_);
        auto fileLock = file_.lock();
        file_.reload(items_);
        auto s = items_.find(item.service);
        if (s == items_.end() || !s->is_object()) return;
        auto a = s->find(item.account);
        if (a == s->end()) return;
        const bool same = item.removed ? a->is_null() : a->is_string() && fromHex(a->get<std::string>()) == item.bytes;
        if (!same) return;
        s->erase(item.account);
        if (s->empty()) items_.erase(item.service);
        setFallbackMark(items_, item.service, item.account, std::nullopt);
        file_.write(items_);
    };
    side.keep = [this](const SecretServiceKeyring::Item& item) {
        std::optional<std::string> bytes;
        if (!item.removed) bytes = item.bytes;
        if (!fileSet(item.service, item.account, bytes)) {
            foundation::logf("SecureStore: the file did not take %s (%s) either", item.service.c_str(), item.account.c_str());
        }
    };
    keyring_ = std::make_unique<SecretServiceKeyring>(std::move(moveIn), std::move(side));
}

SecureStore::~SecureStore() = default;

SecureStore::Backend SecureStore::backend() const {
    return keyring_ && keyring_->state() == SecretServiceKeyring::State::Ready ? Backend::SecretService : Backend::File;
}

std::string SecureStore::backendDescription() const {
    return backend() == Backend::SecretService ? std::string("the desktop's Secret Service") : path_;
}

void SecureStore::flush() {
    if (keyring_) keyring_->flush();
}

bool SecureStore::set(const std::string& service, const std::string& account, const std::string& bytes, Write how) {
    if (keyring_) {
        switch (keyring_->set(service, account, bytes)) {
            case SecretServiceKeyring::Route::Keyring:
                // A copy follows the keyring's value.
                if (hasFileCopy(service, account)) fileSet(service, account, bytes, false, true);
                return true;
            case SecretServiceKeyring::Route::Refused: return false;
            case SecretServiceKeyring::Route::File: break;
        }
        if (!fileSet(service, account, bytes, how == Write::Fallback && !keyring_->itemsKnown())) return false;
        keyring_->remember(service, account, bytes);
        return true;
    }
    return fileSet(service, account, bytes, how == Write::Fallback && keyringElsewhere_);
}

std::optional<std::string> SecureStore::get(const std::string& service, const std::string& account) const {
    if (keyring_) {
        if (auto held = keyring_->get(service, account)) return *held;
    }
    return fileGet(service, account);
}

bool SecureStore::remove(const std::string& service, const std::string& account) {
    if (keyring_) {
        if (keyring_->remove(service, account) == SecretServiceKeyring::Route::Keyring) {
            if (hasFileCopy(service, account)) fileErase(service, account);
            return true;
        }
        // The keyring may still hold the item: a null entry takes its removal there later.
        const bool removed = fileSet(service, account, std::nullopt);
        if (removed) keyring_->remember(service, account, std::nullopt);
        return removed;
    }
    return keyringElsewhere_ ? fileSet(service, account, std::nullopt) : fileErase(service, account);
}

bool SecureStore::keepCopyInFile(const std::string& service, const std::string& account, const std::string& bytes) {
    // Without the keyring the file holds the item itself.
    if (!keyring_ || backend() != Backend::SecretService) return true;
    if (hasFileCopy(service, account) && fileGet(service, account) == bytes) return true;
    return fileSet(service, account, bytes, false, true);
}

bool SecureStore::hasFileCopy(const std::string& service, const std::string& account) const {
    std::lock_guard lock(mutex_);
    {
        auto fileLock = file_.lock();
        file_.reload(items_);
    }
    auto s = items_.find(service);
    if (isMarkSection(service) || s == items_.end() || !s->is_object()) return false;
    auto a = s->find(account);
    return a != s->end() && isMarked(kCopies, items_, service, account, *a);
}

// Every file operation takes in what another process wrote since this one last looked.
bool SecureStore::fileSet(const std::string& service, const std::string& account,
                          const std::optional<std::string>& bytes, bool fallback, bool copy) const {
    if (isMarkSection(service)) return false;
    std::lock_guard lock(mutex_);
    auto fileLock = file_.lock();
    file_.reload(items_);
    if (auto s = items_.find(service); s != items_.end() && !s->is_object()) {
        // A damaged entry is left for inspection rather than thrown over.
        foundation::logf("SecureStore: the entry of a service in %s is damaged; item not stored", path_.c_str());
        return false;
    }
    nlohmann::json before = items_;
    items_[service][account] = bytes ? nlohmann::json(toHex(*bytes)) : nlohmann::json();
    setFallbackMark(items_, service, account, fallback && bytes ? std::optional<std::string>(toHex(*bytes)) : std::nullopt);
    setMark(kCopies, items_, service, account, copy && bytes ? std::optional<std::string>(toHex(*bytes)) : std::nullopt);
    if (file_.write(items_) != foundation::StoreFile::WriteResult::Written) {
        items_ = std::move(before);
        return false;
    }
    return true;
}

std::optional<std::string> SecureStore::fileGet(const std::string& service, const std::string& account) const {
    if (isMarkSection(service)) return std::nullopt;
    std::lock_guard lock(mutex_);
    {
        auto fileLock = file_.lock();
        file_.reload(items_);
    }
    auto s = items_.find(service);
    if (s == items_.end() || !s->is_object()) return std::nullopt;
    auto a = s->find(account);
    if (a == s->end() || !a->is_string()) return std::nullopt;
    return fromHex(a->get<std::string>());
}

bool SecureStore::fileErase(const std::string& service, const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto fileLock = file_.lock();
    file_.reload(items_);
    auto s = items_.find(service);
    if (isMarkSection(service) || s == items_.end() || !s->is_object() || !s->contains(account)) return true;
    nlohmann::json before = items_;
    s->erase(account);
    if (s->empty()) items_.erase(service);
    setFallbackMark(items_, service, account, std::nullopt);
    setMark(kCopies, items_, service, account, std::nullopt);
    if (file_.write(items_) != foundation::StoreFile::WriteResult::Written) {
        items_ = std::move(before);
        return false;
    }
    return true;
}

}  // namespace security

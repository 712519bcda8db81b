#include "platform/security/SecureStore.h"

#include <cstdio>
#include <memory>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/security/SecretServiceKeyring.h"
#include "platform/settings/Settings.h"

namespace security {

namespace {

std::mutex sharedMutex;
std::unique_ptr<SecureStore> sharedStore;

// Item values are bytes; JSON holds them as hex so any byte survives.
std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> fromHex(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = val(hex[i]), lo = val(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

}  // namespace

SecureStore& SecureStore::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedStore) {
        std::string path = foundation::secureStoreDir() + "/items.json";
        if (settings::Settings::shared().value("secureStore") != "file" && SecretServiceKeyring::available()) {
            sharedStore = std::make_unique<SecureStore>(path, Backend::SecretService);
        } else {
            sharedStore = std::make_unique<SecureStore>(path);
        }
    }
    return *sharedStore;
}

void SecureStore::resetShared() {
    std::lock_guard lock(sharedMutex);
    sharedStore.reset();
}

SecureStore::SecureStore(std::string path) : path_(std::move(path)), file_(path_, "SecureStore") {
    auto lock = file_.lock();
    file_.removeLeftovers();
    file_.reload(items_);
}

SecureStore::SecureStore(std::string path, Backend backend) : SecureStore(std::move(path)) {
    if (backend != Backend::SecretService) return;
    std::vector<SecretServiceKeyring::Item> moveIn;
    for (const auto& [service, accounts] : items_.items()) {
        if (!accounts.is_object()) continue;
        for (const auto& [account, hex] : accounts.items()) {
            auto bytes = hex.is_string() ? fromHex(hex.get<std::string>()) : std::nullopt;
            if (bytes) moveIn.push_back({service, account, *bytes});
        }
    }
    if (!moveIn.empty()) foundation::logf("SecureStore: moving %zu item(s) from %s into the keyring", moveIn.size(), path_.c_str());
    keyring_ = std::make_unique<SecretServiceKeyring>(std::move(moveIn), [this](const SecretServiceKeyring::Item& item) {
        // Runs on the keyring's worker, once the keyring holds the item.
        std::lock_guard lock(mutex_);
        auto fileLock = file_.lock();
        file_.reload(items_);
        auto s = items_.find(item.service);
        if (s == items_.end() || !s->is_object() || !s->contains(item.account)) return;
        s->erase(item.account);
        if (s->empty()) items_.erase(item.service);
        file_.write(items_);
    });
}

SecureStore::~SecureStore() = default;

std::string SecureStore::backendDescription() const {
    return keyring_ ? std::string("the desktop's Secret Service") : path_;
}

void SecureStore::flush() {
    if (keyring_) keyring_->flush();
}

// Every operation takes in what another process wrote since this one last looked.
bool SecureStore::set(const std::string& service, const std::string& account, const std::string& bytes) {
    if (keyring_) return keyring_->set(service, account, bytes);
    std::lock_guard lock(mutex_);
    auto fileLock = file_.lock();
    file_.reload(items_);
    if (auto s = items_.find(service); s != items_.end() && !s->is_object()) {
        // A damaged entry is left for inspection rather than thrown over.
        foundation::logf("SecureStore: the entry of a service in %s is damaged; item not stored", path_.c_str());
        return false;
    }
    nlohmann::json before = items_;
    items_[service][account] = toHex(bytes);
    if (file_.write(items_) != foundation::StoreFile::WriteResult::Written) {
        items_ = std::move(before);
        return false;
    }
    return true;
}

std::optional<std::string> SecureStore::get(const std::string& service, const std::string& account) const {
    if (keyring_) return keyring_->get(service, account);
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

bool SecureStore::remove(const std::string& service, const std::string& account) {
    if (keyring_) return keyring_->remove(service, account);
    std::lock_guard lock(mutex_);
    auto fileLock = file_.lock();
    file_.reload(items_);
    auto s = items_.find(service);
    if (s == items_.end() || !s->is_object() || !s->contains(account)) return true;
    nlohmann::json before = items_;
    s->erase(account);
    if (s->empty()) items_.erase(service);
    if (file_.write(items_) != foundation::StoreFile::WriteResult::Written) {
        items_ = std::move(before);
        return false;
    }
    return true;
}

}  // namespace security

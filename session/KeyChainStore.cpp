#include "session/KeyChainStore.h"

#include "platform/foundation/Log.h"
#include "platform/security/SecureStore.h"
#include "platform/text/Unicode.h"

nlohmann::json KeyChainStore::getKeychainQuery(const std::string& service) {
    return {
        {"class", "genericPassword"},
        {"service", service},
        {"account", service},
        // Readable in the background once the device has been unlocked after a start.
        {"accessibility", "afterFirstUnlock"},
    };
}

void KeyChainStore::save(const std::string& service, const std::string& data, security::SecureStore::Write how) {
    auto& store = security::SecureStore::shared();
    const auto query = getKeychainQuery(service);
    // Delete first so that a refused write leaves nothing rather than the old value. A value
    // made because none was loaded has no old value to hide, and a removal waiting for a
    // keyring that could not be read would take that keyring's own item.
    if (how == security::SecureStore::Write::Replace) {
        store.remove(query["service"].get<std::string>(), query["account"].get<std::string>());
    }
    store.set(query["service"].get<std::string>(), query["account"].get<std::string>(), data, how);
}

std::optional<std::string> KeyChainStore::load(const std::string& service) {
    const auto query = getKeychainQuery(service);
    auto bytes = security::SecureStore::shared().get(query["service"].get<std::string>(), query["account"].get<std::string>());
    if (!bytes) return std::nullopt;
    if (!text::isValidUtf8(*bytes)) {
        foundation::logf("Unarchive of %s failed: %s", service.c_str(), "the item is not a UTF-8 text");
        return std::nullopt;
    }
    return bytes;
}

void KeyChainStore::deleteKeyData(const std::string& service) { security::SecureStore::shared().remove(service, service); }

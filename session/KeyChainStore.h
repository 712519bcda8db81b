#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/security/SecureStore.h"

// A small wrapper over the secure store: one item per service name, whose account is
// the service name too. The stored value is a text; its archive is the text's own
// UTF-8 bytes. An item that is not UTF-8 text (written by something else, or damaged)
// reads as missing and is logged.
class KeyChainStore {
public:
    // The item's attributes: class, service, account and accessibility.
    static nlohmann::json getKeychainQuery(const std::string& service);
    // Replaces the item. A store that refuses the write leaves no item behind. A value made
    // because none was loaded (Fallback) never replaces the item of a keyring that could not
    // be read meanwhile (see security::SecureStore::Write).
    static void save(const std::string& service, const std::string& data,
                     security::SecureStore::Write how = security::SecureStore::Write::Replace);
    static std::optional<std::string> load(const std::string& service);
    static void deleteKeyData(const std::string& service);
};

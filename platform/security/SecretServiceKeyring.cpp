#include "platform/security/SecretServiceKeyring.h"

#include <chrono>

#include <libsecret/secret.h>

#include "platform/foundation/Log.h"

namespace security {

namespace {

const SecretSchema kSchema = {
    "cn.kelvo.Keychain",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::string takeMessage(GError*& error, const char* fallback) {
    std::string text = error ? error->message : fallback;
    g_clear_error(&error);
    return text;
}

// The attribute table borrows the texts; it must not outlive `service` and `account`.
GHashTable* attributesOf(const std::string& service, const std::string& account) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attributes;
}

// Attribute values cross D-Bus as strings, which must be UTF-8.
bool isAttributeText(const std::string& text) { return g_utf8_validate(text.data(), gssize(text.size()), nullptr); }

bool storeItem(SecretCollection* collection, const SecretServiceKeyring::Item& item) {
    GHashTable* attributes = attributesOf(item.service, item.account);
    std::string label = "Kelvo: " + item.service + " (" + item.account + ")";
    SecretValue* value = secret_value_new(item.bytes.data(), gssize(item.bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    SecretItem* stored = secret_item_create_sync(collection, &kSchema, attributes, label.c_str(), value,
                                                 SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!stored) {
        foundation::logf("SecureStore: the keyring did not store %s (%s): %s", item.service.c_str(), item.account.c_str(),
                         takeMessage(error, "no answer").c_str());
        return false;
    }
    g_object_unref(stored);
    return true;
}

bool clearItem(SecretService* service, const SecretServiceKeyring::Key& key) {
    GHashTable* attributes = attributesOf(key.first, key.second);
    GError* error = nullptr;
    secret_service_clear_sync(service, &kSchema, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        foundation::logf("SecureStore: the keyring did not remove %s (%s): %s", key.first.c_str(), key.second.c_str(),
                         takeMessage(error, "").c_str());
        return false;
    }
    return true;
}

// This client's items, read without unlocking anything. Empty on failure, with `reason` set.
std::map<SecretServiceKeyring::Key, std::string> loadItems(SecretService* service, std::string& reason) {
    std::map<SecretServiceKeyring::Key, std::string> items;
    GHashTable* none = g_hash_table_new(g_str_hash, g_str_equal);
    GError* error = nullptr;
    GList* found = secret_service_search_sync(
        service, &kSchema, none, SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(none);
    if (error) {
        reason = "the keyring's items could not be read: " + takeMessage(error, "");
        return items;
    }
    int locked = 0;
    for (GList* node = found; node; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
        if (!value) {
            ++locked;
            continue;
        }
        GHashTable* attributes = secret_item_get_attributes(item);
        auto* s = static_cast<const char*>(g_hash_table_lookup(attributes, "service"));
        auto* a = static_cast<const char*>(g_hash_table_lookup(attributes, "account"));
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        if (s && a) items[{s, a}] = std::string(bytes, length);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
    }
    g_list_free_full(found, g_object_unref);
    if (locked) foundation::logf("SecureStore: %d item(s) are in a locked collection and read as absent", locked);
    return items;
}

}  // namespace

bool SecretServiceKeyring::available() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                   "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                                   G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    bool owned = false;
    if (answer) {
        gboolean has = FALSE;
        g_variant_get(answer, "(b)", &has);
        owned = has;
        g_variant_unref(answer);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

SecretServiceKeyring::SecretServiceKeyring(std::vector<Item> moveIn, std::function<void(const Item&)> moved) {
    worker_ = std::thread([this, moveIn = std::move(moveIn), moved = std::move(moved)]() mutable {
        run(std::move(moveIn), std::move(moved));
    });
}

SecretServiceKeyring::~SecretServiceKeyring() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void SecretServiceKeyring::run(std::vector<Item> moveIn, std::function<void(const Item&)> moved) {
    GError* error = nullptr;
    std::string reason;
    std::map<Key, std::string> loaded;
    SecretCollection* collection = nullptr;
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        reason = "the Secret Service did not answer: " + takeMessage(error, "");
    } else {
        collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        if (!collection) {
            reason = "the keyring has no default collection" + (error ? ": " + takeMessage(error, "") : std::string());
        } else if (secret_collection_get_locked(collection)) {
            reason = "the keyring is locked";
        } else {
            loaded = loadItems(service, reason);
        }
    }
    // Items move in only once the keyring holds them; the old copy goes after that, so a
    // kill at any point leaves every item in one place or both.
    if (reason.empty()) {
        for (const auto& item : moveIn) {
            if (!isAttributeText(item.service) || !isAttributeText(item.account) || !storeItem(collection, item)) continue;
            loaded[{item.service, item.account}] = item.bytes;
            if (moved) moved(item);
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (reason.empty()) {
            items_ = std::move(loaded);
            state_ = State::Ready;
        } else {
            reason_ = reason;
            state_ = State::Unusable;
            foundation::logf("SecureStore: %s; nothing stored can be read", reason.c_str());
        }
    }
    changed_.notify_all();

    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        if (job.store) {
            storeItem(collection, job.item);
        } else {
            clearItem(service, {job.item.service, job.item.account});
        }
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
    lock.unlock();
    if (collection) g_object_unref(collection);
    if (service) g_object_unref(service);
}

bool SecretServiceKeyring::waitLoaded(std::unique_lock<std::mutex>& lock) {
    bool ended = changed_.wait_for(lock, std::chrono::duration<double>(kLoadWait), [this] { return state_ != State::Loading; });
    if (!ended) {
        foundation::log("SecureStore: the keyring did not answer in time; nothing stored is read");
        return false;
    }
    return state_ == State::Ready;
}

bool SecretServiceKeyring::set(const std::string& service, const std::string& account, const std::string& bytes) {
    if (!isAttributeText(service) || !isAttributeText(account)) return false;
    std::unique_lock lock(mutex_);
    if (!waitLoaded(lock)) return false;
    items_[{service, account}] = bytes;
    jobs_.push_back({true, {service, account, bytes}});
    changed_.notify_all();
    return true;
}

std::optional<std::string> SecretServiceKeyring::get(const std::string& service, const std::string& account) {
    std::unique_lock lock(mutex_);
    if (!waitLoaded(lock)) return std::nullopt;
    auto found = items_.find({service, account});
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

bool SecretServiceKeyring::remove(const std::string& service, const std::string& account) {
    std::unique_lock lock(mutex_);
    if (!waitLoaded(lock)) return false;
    if (!items_.erase({service, account})) return true;
    jobs_.push_back({false, {service, account, {}}});
    changed_.notify_all();
    return true;
}

void SecretServiceKeyring::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Loading && jobs_.empty() && !busy_; });
}

std::string SecretServiceKeyring::unusableReason() {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    return reason_;
}

}  // namespace security

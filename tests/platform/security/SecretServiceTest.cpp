#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <libsecret/secret.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/security/SecureStore.h"
#include "platform/settings/Settings.h"
#include "session/DeviceIdentifier.h"
#include "tests/support/TestSupport.h"

// Run by with-keyring: a real gnome-keyring-daemon on a private bus, unlocked.
namespace {

using security::SecureStore;

// What the keyring itself holds for a key, read past the store with libsecret.
struct KeyringItem {
    bool found = false;
    std::string label, bytes;
};

KeyringItem readKeyring(const std::string& service, const std::string& account) {
    KeyringItem out;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>("cn.kelvo.Keychain"));
    GError* error = nullptr;
    GList* found = secret_service_search_sync(nullptr, nullptr, attributes,
                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    g_clear_error(&error);
    if (found) {
        auto* item = SECRET_ITEM(found->data);
        out.found = true;
        gchar* label = secret_item_get_label(item);
        out.label = label ? label : "";
        g_free(label);
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            out.bytes.assign(bytes, length);
            secret_value_unref(value);
        }
    }
    g_list_free_full(found, g_object_unref);
    return out;
}

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(getenv("KELVO_TEST_KEYRING")) << "run through with-keyring";
        foundation::setAppHome(testsupport::makeTempDir("keyring"));
        filePath = foundation::secureStoreDir() + "/items.json";
        foundation::setLogSink([this](const std::string& line) { logged.push_back(line); });
        settings::Settings::resetShared();
        SecureStore::resetShared();
    }
    void TearDown() override {
        SecureStore::resetShared();
        settings::Settings::resetShared();
        session::setVendorIdentifierProvider(nullptr);
        foundation::setLogSink(nullptr);
    }
    bool logHas(const std::string& text) const {
        for (const auto& line : logged)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string filePath;
    std::vector<std::string> logged;
};

TEST_F(Keyring, ChosenWhereOneAnswersUnlessTheSettingSaysFile) {
    EXPECT_EQ(SecureStore::shared().backend(), SecureStore::Backend::SecretService);
    EXPECT_EQ(SecureStore::shared().backendDescription(), "the desktop's Secret Service");

    SecureStore::resetShared();
    settings::Settings::shared().set("secureStore", "file");
    EXPECT_EQ(SecureStore::shared().backend(), SecureStore::Backend::File);
    EXPECT_EQ(SecureStore::shared().backendDescription(), filePath);
}

TEST_F(Keyring, SaveLoadRemoveReachTheKeyring) {
    const std::string binary("tok\0en\xff", 7);
    {
        SecureStore store(filePath, SecureStore::Backend::SecretService);
        ASSERT_TRUE(store.set("com.kelvo.test", "login", binary));
        EXPECT_EQ(store.get("com.kelvo.test", "login"), binary);
        ASSERT_TRUE(store.set("com.kelvo.test", "other", "second"));
        store.flush();
    }
    auto held = readKeyring("com.kelvo.test", "login");
    ASSERT_TRUE(held.found);
    EXPECT_EQ(held.bytes, binary);
    EXPECT_EQ(held.label, "Kelvo: com.kelvo.test (login)");
    // Nothing of it went to the file.
    EXPECT_FALSE(SecureStore(filePath).get("com.kelvo.test", "login"));

    // A new process reads what the keyring holds, and a removal reaches it.
    {
        SecureStore store(filePath, SecureStore::Backend::SecretService);
        EXPECT_EQ(store.get("com.kelvo.test", "login"), binary);
        ASSERT_TRUE(store.remove("com.kelvo.test", "login"));
        EXPECT_FALSE(store.get("com.kelvo.test", "login"));
    }
    EXPECT_FALSE(readKeyring("com.kelvo.test", "login").found);
    EXPECT_EQ(readKeyring("com.kelvo.test", "other").bytes, "second");
}

TEST_F(Keyring, ItemsMoveFromTheFileOnceAndLeaveIt) {
    {
        SecureStore file(filePath);
        ASSERT_TRUE(file.set("com.kelvo.move", "token", "t-1"));
        ASSERT_TRUE(file.set("com.kelvo.move", "cookies", "[{\"name\":\"lm\"}]"));
    }
    // A move killed after the keyring took an item but before the file let it go: the item
    // is in both, and the file's copy is what moves.
    {
        SecureStore store(filePath, SecureStore::Backend::SecretService);
        ASSERT_TRUE(store.set("com.kelvo.move", "token", "t-1"));
        store.flush();
    }
    {
        SecureStore store(filePath, SecureStore::Backend::SecretService);
        EXPECT_EQ(store.get("com.kelvo.move", "token"), "t-1");
        EXPECT_EQ(store.get("com.kelvo.move", "cookies"), "[{\"name\":\"lm\"}]");
        store.flush();
    }
    EXPECT_FALSE(SecureStore(filePath).get("com.kelvo.move", "token"));
    EXPECT_FALSE(SecureStore(filePath).get("com.kelvo.move", "cookies"));
    EXPECT_EQ(readKeyring("com.kelvo.move", "cookies").bytes, "[{\"name\":\"lm\"}]");
    EXPECT_TRUE(logHas("moving 2 item(s)"));
}

TEST_F(Keyring, DeviceIdentifierSurvivesAWipedContainerWithEachBackend) {
    for (const std::string backend : {"auto", "file"}) {
        SCOPED_TRACE(backend);
        foundation::setAppHome(testsupport::makeTempDir("device"));
        settings::Settings::resetShared();
        settings::Settings::shared().set("secureStore", backend);
        SecureStore::resetShared();
        std::string vendor = backend == "auto" ? "aaaaaaaa-1111-4111-8111-111111111111" : "bbbbbbbb-2222-4222-8222-222222222222";
        session::setVendorIdentifierProvider([&vendor] { return vendor; });
        const std::string first = session::getUUIDst();
        EXPECT_EQ(first, vendor);
        EXPECT_EQ(SecureStore::shared().backend(),
                  backend == "auto" ? SecureStore::Backend::SecretService : SecureStore::Backend::File);
        SecureStore::shared().flush();

        // A reinstallation wipes the container and hands out a new vendor identifier.
        std::filesystem::remove_all(foundation::appHome());
        SecureStore::resetShared();
        vendor = "cccccccc-3333-4333-8333-333333333333";
        EXPECT_EQ(session::getUUIDst(), first);
    }
}

// Last in its own keyring daemon: a locked keyring is never unlocked here.
TEST_F(Keyring, LockedKeyringReadsAsNothingStoredAndKeepsTheFile) {
    {
        SecureStore store(filePath, SecureStore::Backend::SecretService);
        ASSERT_TRUE(store.set("com.kelvo.locked", "token", "kept"));
        store.flush();
    }
    ASSERT_TRUE(SecureStore(filePath).set("com.kelvo.locked", "waiting", "in-file"));

    GError* error = nullptr;
    ::SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    GList* collections = secret_service_get_collections(service);
    ASSERT_GE(secret_service_lock_sync(service, collections, nullptr, nullptr, &error), 1) << (error ? error->message : "");
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);

    SecureStore store(filePath, SecureStore::Backend::SecretService);
    EXPECT_FALSE(store.get("com.kelvo.locked", "token"));
    EXPECT_TRUE(logHas("the keyring is locked"));
    EXPECT_FALSE(store.set("com.kelvo.locked", "token", "new"));
    // The item waiting in the file stays there until a keyring can take it.
    EXPECT_EQ(SecureStore(filePath).get("com.kelvo.locked", "waiting"), "in-file");
}

}  // namespace

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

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
    ::SecretService* opened = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    g_clear_error(&error);
    GList* found = opened ? secret_service_search_sync(opened, nullptr, attributes,
                                                        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                                        nullptr, &error)
                           : nullptr;
    g_hash_table_unref(attributes);
    g_clear_error(&error);
    if (opened) g_object_unref(opened);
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

// The process that owns `name` on the session bus (the bus itself for org.freedesktop.DBus).
pid_t ownerOf(const char* name) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!bus) return 0;
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                   "GetConnectionUnixProcessID", g_variant_new("(s)", name),
                                                   G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_clear_error(&error);
    g_object_unref(bus);
    guint32 pid = 0;
    if (answer) {
        g_variant_get(answer, "(u)", &pid);
        g_variant_unref(answer);
    }
    return pid_t(pid);
}

// Waits for `done`, at most `seconds`.
bool waitFor(const std::function<bool()>& done, double seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        g_usleep(20000);
    }
    return true;
}

// A keyring daemon started again the way with-keyring starts it, once the last one has gone.
bool startKeyringAgain() {
    if (pid_t old = ownerOf("org.freedesktop.secrets")) {
        ::kill(old, SIGKILL);
        if (!waitFor([old] { return ownerOf("org.freedesktop.secrets") != old; })) return false;
    }
    gint status = 0;
    const char* argv[] = {"sh", "-c",
                          "printf kelvo-test-password | gnome-keyring-daemon --replace --daemonize --unlock "
                          "--components=secrets >/dev/null 2>&1",
                          nullptr};
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                      &status, nullptr))
        return false;
    // Answering and unlocked.
    return waitFor([] {
        GError* error = nullptr;
        ::SecretService* service =
            secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (!service) return false;
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        g_clear_error(&error);
        const bool unlocked = collection && !secret_collection_get_locked(collection);
        if (collection) g_object_unref(collection);
        g_object_unref(service);
        return unlocked;
    });
}

// A process stopped (SIGSTOP) until the end of the scope.
struct Stopped {
    explicit Stopped(pid_t pid) : pid(pid) {
        if (pid > 0) ::kill(pid, SIGSTOP);
    }
    ~Stopped() {
        if (pid > 0) ::kill(pid, SIGCONT);
    }
    pid_t pid;
};

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(getenv("KELVO_TEST_KEYRING")) << "run through with-keyring";
        foundation::setAppHome(testsupport::makeTempDir("keyring"));
        filePath = foundation::secureStoreDir() + "/items.json";
        foundation::setLogSink([this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logged.push_back(line);
        });
        settings::Settings::resetShared();
        SecureStore::resetShared();
    }
    void TearDown() override {
        SecureStore::resetShared();
        settings::Settings::resetShared();
        session::setVendorIdentifierProvider(nullptr);
        foundation::setLogSink(nullptr);
    }
    bool logHas(const std::string& text) const { return logCount(text) > 0; }
    int logCount(const std::string& text) const {
        std::lock_guard lock(logMutex);
        int n = 0;
        for (const auto& line : logged)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    // The file's own entry for a key: its JSON value, null for a removal waiting, none.
    std::optional<nlohmann::json> fileEntry(const std::string& service, const std::string& account) const {
        std::ifstream in(filePath);
        auto items = nlohmann::json::parse(in, nullptr, false);
        if (!items.is_object() || !items.contains(service) || !items[service].contains(account)) return std::nullopt;
        return items[service][account];
    }
    std::string filePath;
    mutable std::mutex logMutex;  // the keyring's worker logs too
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
    EXPECT_EQ(store.backend(), SecureStore::Backend::File);
    // The item waiting in the file stays there until a keyring can take it, and so does
    // what is written meanwhile: the file catches it.
    EXPECT_EQ(store.get("com.kelvo.locked", "waiting"), "in-file");
    EXPECT_TRUE(store.set("com.kelvo.locked", "token", "new"));
    EXPECT_EQ(store.get("com.kelvo.locked", "token"), "new");
    EXPECT_EQ(SecureStore(filePath).get("com.kelvo.locked", "waiting"), "in-file");
    EXPECT_EQ(SecureStore(filePath).get("com.kelvo.locked", "token"), "new");
    // A removal waits in the file too: the locked keyring still holds its own copy.
    EXPECT_TRUE(store.remove("com.kelvo.locked", "token"));
    EXPECT_FALSE(store.get("com.kelvo.locked", "token"));
    EXPECT_EQ(fileEntry("com.kelvo.locked", "token"), nlohmann::json());
}

// A keyring that goes away while the client runs (its daemon killed; the bus may start a new,
// locked one that knows nothing of the old session): what `set` answered as stored reaches
// the file at once, and moves into the keyring once one answers again.
TEST_F(Keyring, WritesTheKeyringRefusesAfterItWentAwayReachTheFileAndMoveInLater) {
    {
        SecureStore store(filePath, SecureStore::Backend::SecretService);
        ASSERT_TRUE(store.set("com.kelvo.gone", "before", "b-1"));
        ASSERT_TRUE(store.set("com.kelvo.gone", "kept", "k-1"));
        store.flush();
        ASSERT_EQ(readKeyring("com.kelvo.gone", "before").bytes, "b-1");

        const pid_t daemon = ownerOf("org.freedesktop.secrets");
        ASSERT_GT(daemon, 0);
        ASSERT_EQ(::kill(daemon, SIGKILL), 0);
        ASSERT_TRUE(waitFor([daemon] { return ownerOf("org.freedesktop.secrets") != daemon; }));

        EXPECT_TRUE(store.set("com.kelvo.gone", "token", "t-2"));
        store.flush();
        EXPECT_TRUE(logHas("items are written to " + filePath + " for the rest of this run"));
        EXPECT_EQ(SecureStore(filePath).get("com.kelvo.gone", "token"), "t-2");
        // Later writes go to the file at once; reads still see everything.
        EXPECT_TRUE(store.set("com.kelvo.gone", "cookies", "c-2"));
        EXPECT_EQ(SecureStore(filePath).get("com.kelvo.gone", "cookies"), "c-2");
        EXPECT_TRUE(store.remove("com.kelvo.gone", "before"));
        EXPECT_EQ(fileEntry("com.kelvo.gone", "before"), nlohmann::json());
        EXPECT_EQ(store.get("com.kelvo.gone", "token"), "t-2");
        EXPECT_EQ(store.get("com.kelvo.gone", "kept"), "k-1");
        EXPECT_FALSE(store.get("com.kelvo.gone", "before"));
    }
    // A restart with no keyring answering reads the file.
    EXPECT_EQ(SecureStore(filePath).get("com.kelvo.gone", "token"), "t-2");

    ASSERT_TRUE(startKeyringAgain());
    {
        SecureStore store(filePath, SecureStore::Backend::SecretService);
        EXPECT_EQ(store.get("com.kelvo.gone", "token"), "t-2");
        EXPECT_EQ(store.get("com.kelvo.gone", "cookies"), "c-2");
        EXPECT_EQ(store.get("com.kelvo.gone", "kept"), "k-1");
        EXPECT_FALSE(store.get("com.kelvo.gone", "before"));
        store.flush();
    }
    EXPECT_EQ(readKeyring("com.kelvo.gone", "token").bytes, "t-2");
    EXPECT_EQ(readKeyring("com.kelvo.gone", "cookies").bytes, "c-2");
    EXPECT_FALSE(readKeyring("com.kelvo.gone", "before").found);
    for (const char* account : {"token", "cookies", "before"}) EXPECT_FALSE(fileEntry("com.kelvo.gone", account)) << account;
}

// A sign-out the keyring has yet to take waits in the file as a null entry; a file nested
// past the bound beside it keeps the entry, so the old token never reads back.
TEST_F(Keyring, ASignOutWaitingInAFileNestedTooDeepStillReachesTheKeyring) {
    {
        SecureStore store(filePath, SecureStore::Backend::SecretService);
        ASSERT_TRUE(store.set("com.kelvo.deep", "token", "t-1"));
        store.flush();
    }
    ASSERT_EQ(readKeyring("com.kelvo.deep", "token").bytes, "t-1");
    std::ofstream(filePath, std::ios::trunc) << R"({"com.kelvo.deep":{"token":null},"junk":)" << std::string(100000, '[')
                                              << std::string(100000, ']') << "}";
    {
        SecureStore store(filePath, SecureStore::Backend::SecretService);
        EXPECT_FALSE(store.get("com.kelvo.deep", "token"));
        store.flush();
    }
    EXPECT_FALSE(readKeyring("com.kelvo.deep", "token").found);
    EXPECT_FALSE(SecureStore(filePath, SecureStore::Backend::SecretService).get("com.kelvo.deep", "token"));
    EXPECT_TRUE(logHas("nested too deep"));
}

// A keyring or bus that is stopped answers nothing: one bounded wait, then the file for the
// run, and a store that ends without waiting on the bus (a wait would be D-Bus's 25 s).
TEST_F(Keyring, StoppedKeyringOrBusCostsOneWaitThenTheFile) {
    ASSERT_TRUE(SecureStore(filePath).set("com.kelvo.stopped", "waiting", "in-file"));
    struct Row {
        const char* name;
        const char* owner;
        std::string reason;
    };
    const Row rows[] = {
        {"keyring stopped", "org.freedesktop.secrets", "the keyring did not answer within 3 s"},
        {"bus stopped", "org.freedesktop.DBus", "the session bus did not answer within 1 s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard lock(logMutex);
            logged.clear();
        }
        const pid_t pid = ownerOf(row.owner);
        ASSERT_GT(pid, 0);
        {
            Stopped stopped(pid);
            SecureStore store(filePath, SecureStore::Backend::SecretService);
            EXPECT_EQ(store.get("com.kelvo.stopped", "waiting"), "in-file");
            EXPECT_FALSE(store.get("com.kelvo.stopped", row.name));
            EXPECT_TRUE(store.set("com.kelvo.stopped", row.name, "stored"));
            EXPECT_EQ(store.get("com.kelvo.stopped", row.name), "stored");
            EXPECT_EQ(store.backend(), SecureStore::Backend::File);
            EXPECT_EQ(SecureStore(filePath).get("com.kelvo.stopped", row.name), "stored");
        }
        EXPECT_EQ(logCount(row.reason), 1);
        EXPECT_EQ(logCount("items are kept in " + filePath + " for the rest of this run"), 1);
        // The file's items stay there for a keyring that answers later.
        EXPECT_EQ(SecureStore(filePath).get("com.kelvo.stopped", "waiting"), "in-file");
    }
}


// Run by with-keyring-on-demand: the bus starts the keyring daemon when one asks for it.
// The daemon behind the Secret Service's name, stopped; the bus starts another on demand.
bool stopKeyring() {
    const pid_t pid = ownerOf("org.freedesktop.secrets");
    if (pid <= 0) return true;
    ::kill(pid, SIGTERM);
    return waitFor([] { return ownerOf("org.freedesktop.secrets") == 0; });
}

// Whether the bus offers to start the keyring (its service file in place), as a desktop
// with gnome-keyring installed does, or not, as one without any.
bool offerKeyring(bool offered) {
    const char* dir = getenv("KELVO_TEST_SERVICE_DIR");
    if (!dir) return false;
    const std::string on = std::string(dir) + "/org.freedesktop.secrets.service", off = std::string(dir) + "/withdrawn";
    std::error_code ignored;
    std::filesystem::rename(offered ? off : on, offered ? on : off, ignored);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!bus) return false;
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                   "ReloadConfig", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_clear_error(&error);
    g_object_unref(bus);
    if (answer) g_variant_unref(answer);
    return answer != nullptr && std::filesystem::exists(on) == offered;
}

class KeyringOnDemand : public Keyring {
protected:
    void SetUp() override {
        Keyring::SetUp();
        ASSERT_STREQ(getenv("KELVO_TEST_KEYRING"), "on-demand") << "run through with-keyring-on-demand";
        ASSERT_TRUE(offerKeyring(true));
        session::setVendorIdentifierProvider([this] { return vendor; });
    }
    // A new start of the client: nothing of the last run is in memory.
    void restart(const std::string& newVendor) {
        SecureStore::resetShared();
        vendor = newVendor;
    }
    std::string vendor = "aaaaaaaa-1111-4111-8111-111111111111";
    const std::string kId = "com.kelvo.eplmvwst";
};

// A desktop starts its keyring on demand, so nothing owns the name when the client starts:
// the store has the bus start it, and the keyring's items are the client's, run after run.
TEST_F(KeyringOnDemand, AKeyringTheBusStartsOnDemandIsStartedAndItsItemsStay) {
    ASSERT_TRUE(stopKeyring());
    std::string first;
    {
        SCOPED_TRACE("first run");
        restart("aaaaaaaa-1111-4111-8111-111111111111");
        first = session::getUUIDst();
        EXPECT_EQ(first, vendor);
        EXPECT_EQ(SecureStore::shared().backend(), SecureStore::Backend::SecretService);
        ASSERT_TRUE(SecureStore::shared().set("com.kelvo.session", "token", "old-token"));
        SecureStore::shared().flush();
        EXPECT_TRUE(logHas("the session bus started the Secret Service"));
    }
    // Each later start finds the keyring stopped again; the container was wiped in between, so
    // the vendor identifier is a new one each time.
    const char* vendors[] = {"bbbbbbbb-2222-4222-8222-222222222222", "cccccccc-3333-4333-8333-333333333333"};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "second run: signs out" : "third run");
        ASSERT_TRUE(stopKeyring());
        restart(vendors[run]);
        EXPECT_EQ(session::getUUIDst(), first);
        EXPECT_EQ(SecureStore::shared().backend(), SecureStore::Backend::SecretService);
        if (run == 0) {
            EXPECT_EQ(SecureStore::shared().get("com.kelvo.session", "token"), "old-token");
            ASSERT_TRUE(SecureStore::shared().remove("com.kelvo.session", "token"));
        }
        EXPECT_FALSE(SecureStore::shared().get("com.kelvo.session", "token"));
        SecureStore::shared().flush();
    }
    SecureStore::resetShared();
    EXPECT_EQ(readKeyring(kId, kId).bytes, first);
    EXPECT_FALSE(readKeyring("com.kelvo.session", "token").found);
    // The file keeps only a copy of the identifier, for runs without the keyring.
    EXPECT_EQ(SecureStore(filePath).get(kId, kId), first);
    EXPECT_FALSE(fileEntry("com.kelvo.session", "token"));
}

// Where the keyring really cannot be reached for a run (no Secret Service on the bus at all,
// or no session bus), that run still answers, and at the next start with the keyring nothing
// is lost or brought back: the keyring's device identifier stays, the sign-out's removals
// reach it, and the token written later wins over the one it held.
TEST_F(KeyringOnDemand, ARunWithoutTheKeyringLosesNothingAndBringsNothingBack) {
    const std::string bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    struct Row {
        const char* name;
        bool withoutBus;
    };
    const Row rows[] = {{"no Secret Service on the bus", false}, {"no session bus", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        foundation::setAppHome(testsupport::makeTempDir("keyring"));
        filePath = foundation::secureStoreDir() + "/items.json";
        {
            SCOPED_TRACE("signed in with the keyring");
            restart("aaaaaaaa-1111-4111-8111-111111111111");
            SecureStore::shared().remove(kId, kId);  // a new device for each row
        }
        std::string first;
        {
            restart("aaaaaaaa-1111-4111-8111-111111111111");
            first = session::getUUIDst();
            ASSERT_TRUE(SecureStore::shared().set("com.kelvo.session", "token", "old-token"));
            ASSERT_TRUE(SecureStore::shared().set("com.kelvo.session", "cookies", "old-cookies"));
            EXPECT_EQ(SecureStore::shared().backend(), SecureStore::Backend::SecretService);
            SecureStore::shared().flush();
        }
        {
            SCOPED_TRACE("without the keyring: signs out, then in again");
            if (row.withoutBus) {
                unsetenv("DBUS_SESSION_BUS_ADDRESS");
            } else {
                ASSERT_TRUE(offerKeyring(false));
                ASSERT_TRUE(stopKeyring());
            }
            restart("bbbbbbbb-2222-4222-8222-222222222222");
            const std::string standIn = session::getUUIDst();
            EXPECT_EQ(SecureStore::shared().backend(), SecureStore::Backend::File);
            EXPECT_EQ(session::getUUIDst(), standIn) << "the same identifier for the whole run";
            ASSERT_TRUE(SecureStore::shared().remove("com.kelvo.session", "cookies"));
            ASSERT_TRUE(SecureStore::shared().remove("com.kelvo.session", "token"));
            ASSERT_TRUE(SecureStore::shared().set("com.kelvo.session", "token", "new-token"));
            EXPECT_FALSE(SecureStore::shared().get("com.kelvo.session", "cookies"));
            // Stores that know nothing of stand-ins read each item as a text, as they always did.
            ASSERT_TRUE(fileEntry(kId, kId));
            EXPECT_TRUE(fileEntry(kId, kId)->is_string());
            EXPECT_EQ(fileEntry("com.kelvo.session", "cookies"), nlohmann::json());
            SecureStore::resetShared();
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
            ASSERT_TRUE(offerKeyring(true));
        }
        const char* vendors[] = {"cccccccc-3333-4333-8333-333333333333", "dddddddd-4444-4444-8444-444444444444"};
        for (const char* v : vendors) {
            SCOPED_TRACE(std::string("with the keyring again, vendor ") + v);
            restart(v);
            EXPECT_EQ(session::getUUIDst(), first);
            EXPECT_EQ(SecureStore::shared().backend(), SecureStore::Backend::SecretService);
            EXPECT_EQ(SecureStore::shared().get("com.kelvo.session", "token"), "new-token");
            EXPECT_FALSE(SecureStore::shared().get("com.kelvo.session", "cookies"));
            SecureStore::shared().flush();
        }
        SecureStore::resetShared();
        EXPECT_EQ(readKeyring(kId, kId).bytes, first);
        EXPECT_EQ(readKeyring("com.kelvo.session", "token").bytes, "new-token");
        EXPECT_FALSE(readKeyring("com.kelvo.session", "cookies").found);
        // The file keeps only a copy of the identifier, for runs without the keyring.
        EXPECT_EQ(SecureStore(filePath).get(kId, kId), first);
        std::ifstream in(filePath);
        auto left = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(left.is_object());
        left.erase(kId);
        left.erase("#copies");
        EXPECT_TRUE(left.empty()) << left.dump();
    }
}

// Signed in with the keyring, then reinstalled (the container and its vendor identifier
// new each time) and started without a session bus and with the keyring in turn: every run
// reports the one identifier of the installation, to the server one device. Where the copy
// for runs without the keyring is missing (kept by an older client), the one run before the
// keyring answers again is the only one with a stand-in.
TEST_F(KeyringOnDemand, RunsWithAndWithoutTheBusAfterAReinstallReportOneIdentifier) {
    const std::string bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    for (bool copyMissing : {false, true}) {
        SCOPED_TRACE(copyMissing ? "no copy in the file at first" : "signed in with this client");
        foundation::setAppHome(testsupport::makeTempDir("keyring"));
        filePath = foundation::secureStoreDir() + "/items.json";
        restart("aaaaaaaa-1111-4111-8111-111111111111");
        SecureStore::shared().remove(kId, kId);  // a new device for each row
        restart("aaaaaaaa-1111-4111-8111-111111111111");
        const std::string first = session::getUUIDst();
        EXPECT_EQ(SecureStore::shared().backend(), SecureStore::Backend::SecretService);
        SecureStore::shared().flush();
        SecureStore::resetShared();
        if (copyMissing) std::filesystem::remove(filePath);
        const char* vendors[] = {"bbbbbbbb-2222-4222-8222-222222222222", "cccccccc-3333-4333-8333-333333333333",
                                 "dddddddd-4444-4444-8444-444444444444", "eeeeeeee-5555-4555-8555-555555555555"};
        for (int run = 0; run < 4; ++run) {
            const bool withoutBus = run % 2 == 0;
            SCOPED_TRACE(std::string(withoutBus ? "without a session bus" : "with the keyring") + ", run " +
                         std::to_string(run + 1));
            std::filesystem::remove_all(foundation::appHome());
            if (withoutBus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
            restart(vendors[run]);
            const std::string id = session::getUUIDst();
            EXPECT_EQ(SecureStore::shared().backend(),
                      withoutBus ? SecureStore::Backend::File : SecureStore::Backend::SecretService);
            if (copyMissing && run == 0) {
                EXPECT_EQ(id, vendors[run]) << "the keyring cannot be read: a stand-in";
            } else {
                EXPECT_EQ(id, first);
            }
            SecureStore::shared().flush();
            SecureStore::resetShared();
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        }
        EXPECT_EQ(readKeyring(kId, kId).bytes, first);
    }
    // The copy stays through a run with the keyring that never asks for the identifier, and
    // follows the keyring's item when it is written or removed.
    const std::string first = session::getUUIDst();
    const std::string rewritten = "12121212-8888-4888-8888-888888888888";
    struct Row {
        const char* name;
        int change;  // 0 none, 1 written, 2 removed
    };
    for (const Row& row : {Row{"a run that does not ask", 0}, Row{"the keyring's item written", 1},
                           Row{"the keyring's item removed", 2}}) {
        SCOPED_TRACE(row.name);
        restart("ffffffff-6666-4666-8666-666666666666");
        EXPECT_EQ(SecureStore::shared().backend(), SecureStore::Backend::SecretService);
        if (row.change == 1) {
            ASSERT_TRUE(SecureStore::shared().set(kId, kId, rewritten));
        }
        if (row.change == 2) {
            ASSERT_TRUE(SecureStore::shared().remove(kId, kId));
        }
        SecureStore::shared().flush();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        restart("abababab-7777-4777-8777-777777777777");
        EXPECT_EQ(session::getUUIDst(), row.change == 0 ? first : row.change == 1 ? rewritten : vendor);
        SecureStore::resetShared();
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    }
}

}  // namespace

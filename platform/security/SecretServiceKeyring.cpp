/*
 * Keeps this client's secret items in the desktop Secret Service through libsecret, with every
 * D-Bus call made off the caller's thread. The constructor starts two threads. run() loads the
 * items once through load() and finishLoad(), then drains the jobs_ queue of writes. watch()
 * cancels the shared cancellable once the deadline published by call() passes. Public calls first
 * wait in waitLoaded() for the load, at most until loadBy_, then answer from the copy items_ and
 * queue jobs. All shared state is guarded by mutex_, and every change is signalled on changed_.
 */
#include "platform/security/SecretServiceKeyring.h"

#include <chrono>
#include <cstdio>

#include <libsecret/secret.h>

#include "platform/foundation/Log.h"

namespace security {

namespace {

// Items are matched on exactly two string attributes. The entry with a null name ends the
// attribute list, and the trailing zeros fill the structure's remaining fields.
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

// Yields the error's message, or `fallback` when there is no error, and frees the error so callers
// never do.
std::string takeMessage(GError*& error, const char* fallback) {
    std::string text = error ? error->message : fallback;
    g_clear_error(&error);
    return text;
}

// The attribute table borrows the texts; it must not outlive `service` and `account`.
GHashTable* attributesOf(const std::string& service, const std::string& account) {
    // The table has no destroy functions, so neither keys nor values are freed with it; this is
    // what lets it borrow the strings.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attributes;
}

// Attribute values cross D-Bus as strings, which must be UTF-8.
bool isAttributeText(const std::string& text) { return g_utf8_validate(text.data(), gssize(text.size()), nullptr); }

// SECRET_ITEM_CREATE_REPLACE overwrites an existing item with the same two attributes instead of
// adding a second one. False, after a log line, when the keyring does not store it.
bool storeItem(SecretCollection* collection, const SecretServiceKeyring::Item& item, GCancellable* cancellable) {
    GHashTable* attributes = attributesOf(item.service, item.account);
    std::string label = "Kelvo: " + item.service + " (" + item.account + ")";
    // Stored as an octet stream so that any byte survives, not only text.
    SecretValue* value = secret_value_new(item.bytes.data(), gssize(item.bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    SecretItem* stored = secret_item_create_sync(collection, &kSchema, attributes, label.c_str(), value,
                                                 SECRET_ITEM_CREATE_REPLACE, cancellable, &error);
    // The value and attributes are released before the result is checked, so both paths free them.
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

bool clearItem(SecretService* service, const SecretServiceKeyring::Key& key, GCancellable* cancellable) {
    GHashTable* attributes = attributesOf(key.first, key.second);
    GError* error = nullptr;
    // Only an error counts as failure, so clearing an item the keyring does not have succeeds.
    secret_service_clear_sync(service, &kSchema, attributes, cancellable, &error);
    g_hash_table_unref(attributes);
    if (error) {
        foundation::logf("SecureStore: the keyring did not remove %s (%s): %s", key.first.c_str(), key.second.c_str(),
                         takeMessage(error, "").c_str());
        return false;
    }
    return true;
}

// This client's items, read without unlocking anything. Empty on failure, with `reason` set.
std::map<SecretServiceKeyring::Key, std::string> loadItems(SecretService* service, GCancellable* cancellable,
                                                            std::string& reason) {
    std::map<SecretServiceKeyring::Key, std::string> items;
    // An empty attribute table matches every item of the schema, that is, all of this client's
    // items.
    GHashTable* none = g_hash_table_new(g_str_hash, g_str_equal);
    GError* error = nullptr;
    GList* found = secret_service_search_sync(
        service, &kSchema, none, SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable, &error);
    g_hash_table_unref(none);
    if (error) {
        reason = "the keyring's items could not be read: " + takeMessage(error, "");
        return items;
    }
    int locked = 0;
    for (GList* node = found; node; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        // A locked item, or one whose secret did not load, is counted instead of read, so callers
        // see it as absent.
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
        // Items lacking either attribute are skipped. Two items with the same pair leave the one
        // found last.
        if (s && a) items[{s, a}] = std::string(bytes, length);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
    }
    // Frees the list and drops the reference on each item.
    g_list_free_full(found, g_object_unref);
    if (locked) foundation::logf("SecureStore: %d item(s) are in a locked collection and read as absent", locked);
    return items;
}

// A connection of its own to the session bus: it neither starts a bus (no autolaunch without
// DBUS_SESSION_BUS_ADDRESS) nor outlives the question. Null with `why` set on failure.
GDBusConnection* openBus(GCancellable* cancellable, std::string& why) {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // Without an address there is no connection, and `why` is left unchanged.
    if (!address || !*address) return nullptr;
    GError* error = nullptr;
    // A private connection rather than the shared session bus object, so closing it affects
    // nothing else in the process. MESSAGE_BUS_CONNECTION registers with the bus so its methods
    // can be called.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &error);
    if (!bus) why = takeMessage(error, "no connection");
    return bus;
}

void closeBus(GDBusConnection* bus, GCancellable* cancellable) {
    // Errors on close are ignored; the unref then frees the connection.
    g_dbus_connection_close_sync(bus, cancellable, nullptr);
    g_object_unref(bus);
}

// Whether a Secret Service owns its name on the session bus. False with `why` set when the
// bus did not answer; no bus at all answers that none runs.
bool askBus(GCancellable* cancellable, bool& owned, std::string& why) {
    owned = false;
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // No bus address counts as an answer: no service runs. The function returns true with `owned`
    // false.
    if (!address || !*address) return true;
    GDBusConnection* bus = openBus(cancellable, why);
    if (!bus) return false;
    GError* error = nullptr;
    // The -1 timeout is the default; the real bound is the deadline, enforced through the
    // cancellable by watch().
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                   "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                                   G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error);
    if (answer) {
        gboolean has = FALSE;
        g_variant_get(answer, "(b)", &has);
        owned = has;
        g_variant_unref(answer);
    } else {
        why = takeMessage(error, "no answer");
    }
    closeBus(bus, cancellable);
    // True exactly when the bus replied, whatever the reply said.
    return answer != nullptr;
}

// Desktops start their keyring on demand: the bus starts a service that offers the name (an
// activatable one), as libsecret's own calls would. `offered` is false when none does.
// False with `why` set when the start failed or the bus did not answer.
bool startService(GCancellable* cancellable, bool& offered, std::string& why) {
    offered = false;
    GDBusConnection* bus = openBus(cancellable, why);
    if (!bus) return false;
    GError* error = nullptr;
    GVariant* answer =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "StartServiceByName", g_variant_new("(su)", "org.freedesktop.secrets", 0u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error);
    bool ok = answer != nullptr;
    if (answer) {
        // Any reply means the name now has an owner, whether it was just started or already
        // running.
        offered = true;
        g_variant_unref(answer);
    } else if (error && g_dbus_error_is_remote_error(error)) {
        gchar* name = g_dbus_error_get_remote_error(error);
        // ServiceUnknown means no service offers the name. That is still an answer, so the result
        // is ok with `offered` false.
        const bool unknown = g_strcmp0(name, "org.freedesktop.DBus.Error.ServiceUnknown") == 0;
        g_free(name);
        if (unknown) {
            g_clear_error(&error);
            ok = true;
        } else {
            // Any other remote error means a service is offered but failed to start.
            offered = true;
            why = takeMessage(error, "");
        }
    } else {
        // Local failures, including cancellation by the watcher.
        why = takeMessage(error, "no answer");
    }
    closeBus(bus, cancellable);
    return ok;
}

std::string seconds(double s) {
    char text[32];
    // %g drops trailing zeros: kLoadWait 3.0 prints "3 s".
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

}  // namespace

// loadBy_ is fixed once: kLoadWait from construction is the single deadline shared by the load and
// by every caller's wait.
SecretServiceKeyring::SecretServiceKeyring(std::vector<Item> moveIn, FileSide file)
    : moveIn_(std::move(moveIn)), file_(std::move(file)), loadBy_(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                                      std::chrono::duration<double>(kLoadWait))),
      cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this] { watch(); });
    worker_ = std::thread([this] { run(); });
}

SecretServiceKeyring::~SecretServiceKeyring() {
    bool loading = false;
    {
        std::lock_guard lock(mutex_);
        // stopping_ ends the worker's idle wait and lets call() refuse new calls after exitBy_,
        // which bounds the queued writes to kExitWait.
        stopping_ = true;
        exitBy_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kExitWait));
        loading = state_ == State::Loading;
    }
    changed_.notify_all();
    // Nobody needs a load that has not ended; queued writes get their short while.
    if (loading) cancelCalls();
    // The worker must end first: it sets done_, which is what lets the watcher leave its loop.
    worker_.join();
    watcher_.join();
    // Released only after both threads, which use it, have been joined.
    g_object_unref(cancellable_);
}

void SecretServiceKeyring::cancelCalls() { g_cancellable_cancel(cancellable_); }

// Cancels the call in flight at its deadline (or at the exit's, once stopping). A cancelled
// call ends the keyring's use for the run, so the cancellable is never reset.
void SecretServiceKeyring::watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
        if (!deadline_) {
            changed_.wait(lock);
            continue;
        }
        // While stopping, whichever of the call's deadline and the exit deadline comes first.
        auto until = stopping_ ? std::min(*deadline_, exitBy_) : *deadline_;
        if (Clock::now() >= until) {
            // Reset before cancelling so the same deadline does not fire twice. The lock is
            // dropped so that cancellation does not run under mutex_.
            deadline_.reset();
            lock.unlock();
            cancelCalls();
            lock.lock();
            continue;
        }
        // Wakes early when deadline_ changes or stopping brings a tighter bound.
        changed_.wait_until(lock, until);
    }
}

bool SecretServiceKeyring::call(Clock::time_point deadline, const std::function<bool()>& fn) {
    {
        std::lock_guard lock(mutex_);
        // Past the exit deadline no new call starts. fn is not run and false comes back, which
        // run() treats as a write the keyring did not hold.
        if (stopping_ && Clock::now() >= exitBy_) return false;
        deadline_ = deadline;
    }
    changed_.notify_all();
    bool ok = fn();
    {
        std::lock_guard lock(mutex_);
        // Cleared so the watcher does not cancel a later call. A cancellable that already fired
        // stays cancelled, so later calls fail at once.
        deadline_.reset();
    }
    return ok;
}

void SecretServiceKeyring::load(void*& serviceOut, void*& collectionOut) {
    // The availability question gets at most kAvailabilityWait, and never more than loadBy_: with
    // loadBy_ three seconds away, min gives now plus one second.
    const auto availabilityBy =
        std::min(loadBy_, Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kAvailabilityWait)));
    bool owned = false;
    std::string why;
    if (!call(availabilityBy, [&] { return askBus(cancellable_, owned, why); })) {
        // A cancelled cancellable marks a timeout; otherwise the bus answered with an error.
        finishLoad(g_cancellable_is_cancelled(cancellable_) ? "the session bus did not answer within " + seconds(kAvailabilityWait)
                                                            : "the session bus did not answer (" + why + ")",
                   {});
        return;
    }
    // No owner yet: have the bus activate an offered service, within what remains of loadBy_.
    if (!owned) {
        bool offered = false;
        if (!call(loadBy_, [&] { return startService(cancellable_, offered, why); })) {
            finishLoad(g_cancellable_is_cancelled(cancellable_)
                           ? "the Secret Service did not start within " + seconds(kLoadWait)
                           : "the Secret Service could not be started (" + why + ")",
                       {});
            return;
        }
        if (!offered) {
            finishLoad("no Secret Service runs or can be started on the session bus", {});
            return;
        }
        foundation::log("SecureStore: the session bus started the Secret Service");
    }
    std::string reason;
    std::map<Key, std::string> loaded;
    SecretService* service = nullptr;
    SecretCollection* collection = nullptr;
    GError* error = nullptr;
    // Opening the service, finding the default collection and reading the items all share the one
    // deadline loadBy_.
    const bool answered = call(loadBy_, [&] {
        // SECRET_SERVICE_OPEN_SESSION opens the session needed to transfer secret values, which
        // loadItems reads.
        service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable_, &error);
        if (!service) {
            reason = "the Secret Service did not answer: " + takeMessage(error, "");
            return false;
        }
        collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                      cancellable_, &error);
        if (!collection) {
            reason = "the keyring has no default collection" + (error ? ": " + takeMessage(error, "") : std::string());
        } else if (secret_collection_get_locked(collection)) {
            reason = "the keyring is locked";
        } else {
            loaded = loadItems(service, cancellable_, reason);
        }
        return reason.empty();
    });
    // fn returns false only with `reason` set. So a false result with an empty reason means call()
    // never ran fn, because the store was past its exit deadline.
    if (!answered && g_cancellable_is_cancelled(cancellable_)) {
        reason = "the keyring did not answer within " + seconds(kLoadWait);
    } else if (!answered && reason.empty()) {
        reason = "the store closed before the keyring was asked";
    }
    // Handed out even on failure so that run() releases them. Writes use them only while Ready.
    serviceOut = service;
    collectionOut = collection;
    finishLoad(reason, std::move(loaded));
}

void SecretServiceKeyring::finishLoad(const std::string& reason, std::map<Key, std::string> loaded) {
    std::size_t moving = 0;
    {
        std::lock_guard lock(mutex_);
        // waitLoaded may already have given up at loadBy_. A late result is then dropped, and the
        // items stay in the file.
        if (state_ != State::Loading) return;  // given up by a caller already
        if (!reason.empty()) {
            reason_ = reason;
            state_ = State::Unusable;
            foundation::logf("SecureStore: %s; items are kept in %s for the rest of this run", reason.c_str(),
                             file_.description.c_str());
        } else {
            // Items waiting in the file are this client's newest: they win over the keyring's
            // copy at once, and reach the keyring as the first writes.
            std::size_t keptOwn = 0;
            for (auto& item : moveIn_) {
                // Keys that cannot be attributes get no job, so `moved` is never called and they
                // stay in the file.
                if (!isAttributeText(item.service) || !isAttributeText(item.account)) continue;
                if (item.fallback && loaded.count({item.service, item.account})) {
                    // Made while the keyring could not be read: what the keyring holds stays,
                    // and the file lets go of the stand-in.
                    jobs_.push_back({std::move(item), true, true});
                    ++keptOwn;
                    continue;
                }
                // A removal drops the keyring's value from the copy; otherwise the file's value
                // replaces it. Either way the job then carries it to the keyring.
                if (item.removed) {
                    loaded.erase({item.service, item.account});
                } else {
                    loaded[{item.service, item.account}] = item.bytes;
                }
                jobs_.push_back({std::move(item), true});
                ++moving;
            }
            // The items now live in jobs_ and the copy.
            moveIn_.clear();
            items_ = std::move(loaded);
            state_ = State::Ready;
            foundation::log("SecureStore: items are kept in the desktop's Secret Service");
            if (moving) foundation::logf("SecureStore: moving %zu item(s) from %s into the keyring", moving, file_.description.c_str());
            if (keptOwn) {
                foundation::logf("SecureStore: the keyring's own copy of %zu item(s) stays over the one made while it "
                                 "could not be read",
                                 keptOwn);
            }
        }
    }
    changed_.notify_all();
}

void SecretServiceKeyring::run() {
    void* service = nullptr;
    void* collection = nullptr;
    load(service, collection);

    std::unique_lock lock(mutex_);
    for (;;) {
        // After stopping, queued jobs still drain; the loop ends only once the queue is empty.
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // Read per job: once the state is Broken, later jobs skip the keyring and end in the file.
        const bool toKeyring = state_ == State::Ready;
        const auto deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kCallWait));
        lock.unlock();
        bool held = job.forgetOnly;
        if (toKeyring && !job.forgetOnly) {
            held = call(deadline, [&] {
                return job.item.removed
                           ? clearItem(static_cast<SecretService*>(service), {job.item.service, job.item.account}, cancellable_)
                           : storeItem(static_cast<SecretCollection*>(collection), job.item, cancellable_);
            });
        }
        lock.lock();
        // Only the first failure moves Ready to Broken and sets the reason; a cancelled
        // cancellable means the watcher's deadline passed.
        if (toKeyring && !held && state_ == State::Ready) {
            state_ = State::Broken;
            reason_ = g_cancellable_is_cancelled(cancellable_) ? "the keyring did not answer in time" : "the keyring refused a write";
            foundation::logf("SecureStore: %s; items are written to %s for the rest of this run", reason_.c_str(),
                             file_.description.c_str());
        }
        lock.unlock();
        // Each item ends in one place or both, never in none: the file lets go of an item
        // only once the keyring holds it, and takes what the keyring refused.
        if (held) {
            if (job.fromFile && file_.moved) file_.moved(job.item);
        } else if (!job.fromFile && file_.keep) {
            file_.keep(job.item);
        }
        lock.lock();
        // Wakes set(), remove() and flush(), which wait for an empty queue and an idle worker.
        busy_ = false;
        changed_.notify_all();
    }
    // Set under the lock and then signalled, so the watcher sees it and leaves.
    done_ = true;
    lock.unlock();
    changed_.notify_all();
    // Either may be null after a failed load.
    if (collection) g_object_unref(collection);
    if (service) g_object_unref(service);
}

void SecretServiceKeyring::waitLoaded(std::unique_lock<std::mutex>& lock) {
    // The predicate form returns true once the load has ended, and false at loadBy_ while it is
    // still Loading.
    if (changed_.wait_until(lock, loadBy_, [this] { return state_ != State::Loading; })) return;
    // The one wait of this process is over: the file answers from now on.
    reason_ = "the keyring did not answer within " + seconds(kLoadWait);
    // Giving up here makes a later finishLoad drop its result.
    state_ = State::Unusable;
    foundation::logf("SecureStore: %s; items are kept in %s for the rest of this run", reason_.c_str(),
                     file_.description.c_str());
    lock.unlock();
    changed_.notify_all();
    // Cancels the load still in flight so the worker stops waiting on the bus.
    cancelCalls();
    lock.lock();
}

SecretServiceKeyring::State SecretServiceKeyring::state() {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    return state_;
}

SecretServiceKeyring::Route SecretServiceKeyring::set(const std::string& service, const std::string& account,
                                                      const std::string& bytes) {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    if (state_ == State::Ready) {
        // Refused only while Ready; in the other states such keys go to the file.
        if (!isAttributeText(service) || !isAttributeText(account)) return Route::Refused;
        // The copy changes at once, so get() returns the new value before the keyring has it.
        items_[{service, account}] = bytes;
        // fromFile false: if the keyring refuses this job, run() hands it to `keep`.
        jobs_.push_back({{service, account, bytes}, false});
        changed_.notify_all();
        return Route::Keyring;
    }
    // Broken: what was queued before goes to the file first, so the caller's write is the newest
    // there. Those are file writes only: no call waits on the bus any more.
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    return Route::File;
}

SecretServiceKeyring::Route SecretServiceKeyring::remove(const std::string& service, const std::string& account) {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    if (state_ == State::Ready) {
        // Not in the copy: the keyring has nothing to remove, so no job is queued.
        if (!items_.erase({service, account})) return Route::Keyring;
        jobs_.push_back({{service, account, {}, true}, false});
        changed_.notify_all();
        return Route::Keyring;
    }
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    return Route::File;
}

std::optional<std::optional<std::string>> SecretServiceKeyring::get(const std::string& service, const std::string& account) {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    // Broken still answers from the copy, which `remember` keeps in step with the file.
    if (state_ == State::Unusable) return std::nullopt;
    auto found = items_.find({service, account});
    // The outer value is present with an empty inner one: known to be absent, with no need to read
    // the file.
    if (found == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
}

void SecretServiceKeyring::remember(const std::string& service, const std::string& account,
                                    const std::optional<std::string>& bytes) {
    std::lock_guard lock(mutex_);
    // Only Broken keeps the copy this way. Unusable reads the file, and Ready updates the copy in
    // set() and remove().
    if (state_ != State::Broken) return;
    if (bytes) {
        items_[{service, account}] = *bytes;
    } else {
        items_.erase({service, account});
    }
}

void SecretServiceKeyring::flush() {
    std::unique_lock lock(mutex_);
    // Waits for the load to end as well as for the queue. Unlike the public reads, it sets no
    // deadline of its own.
    changed_.wait(lock, [this] { return state_ != State::Loading && jobs_.empty() && !busy_; });
}

std::string SecretServiceKeyring::unusableReason() {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    return reason_;
}

bool SecretServiceKeyring::itemsKnown() {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    // Broken still counts as known: its copy came from the keyring's load.
    return state_ != State::Unusable;
}

}  // namespace security

#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct _GCancellable GCancellable;

namespace security {

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret: one item per
// (service, account) in the default collection, with the attributes "service" and
// "account" of the schema "cn.kelvo.Keychain", labelled "Kelvo: <service> (<account>)".
//
// Every D-Bus call runs on a worker thread of its own, under a deadline after which it is
// cancelled, so no caller waits on the bus: the worker looks for a Secret Service on the
// session bus (has the bus start one that it offers on demand, within the load's wait, as
// libsecret does), loads this client's items once, and then writes behind a copy that answers
// the reads. A failing keyring or bus costs one bounded wait per process at most:
// - before the first load has ended a call waits for it, at most `kLoadWait`, once; a load
//   that has not ended by then is given up and the keyring is `Unusable` for the run;
// - a locked keyring is never unlocked (that would ask the user for a password in the middle
//   of a start): it is `Unusable` too, and so is a keyring that cannot be read;
// - a write the keyring refuses or does not answer within `kCallWait` goes to the file side
//   (`keep`), and the keyring is `Broken` for the rest of the run: reads keep answering from
//   the copy, and every later write goes to the file at once.
// Items that wait in the file move in after the load, as writes, except a stand-in made while
// the keyring could not be read (`Item::fallback`) for an item the keyring holds: the
// keyring's own stays. `moved` lets the file side forget each one once the keyring holds it
// (or keeps its own). Callbacks run on the worker, never under a lock.
// Any thread may call. The destructor cancels what is still in flight after `kExitWait`;
// writes that did not reach the keyring by then go to the file side.
class SecretServiceKeyring {
public:
    using Key = std::pair<std::string, std::string>;  // service, account
    // An item's bytes, or (removed) its removal.
    struct Item {
        std::string service, account, bytes;
        bool removed = false;
        // Made while the keyring could not be read: an item the keyring holds wins over it.
        bool fallback = false;
    };
    enum class State { Loading, Ready, Broken, Unusable };

    // Longest waits (seconds of real time): for the bus to say whether a Secret Service runs,
    // for the first load (the start of a service the bus offers included), for one write, and
    // for the writes still queued at exit.
    static constexpr double kAvailabilityWait = 1.0;
    static constexpr double kLoadWait = 3.0;
    static constexpr double kCallWait = 3.0;
    static constexpr double kExitWait = 1.0;

    struct FileSide {
        std::string description;                 // where the file is, for the log
        std::function<void(const Item&)> moved;  // the keyring now holds this item from the file
        std::function<void(const Item&)> keep;   // the keyring refused this write: the file takes it
    };
    // Starts the worker. `moveIn` are items (and removals) kept in the file until now.
    explicit SecretServiceKeyring(std::vector<Item> moveIn = {}, FileSide file = {});
    ~SecretServiceKeyring();
    SecretServiceKeyring(const SecretServiceKeyring&) = delete;
    SecretServiceKeyring& operator=(const SecretServiceKeyring&) = delete;

    // The state once the first load has ended or been given up (the one wait).
    State state();
    // Where a call went: into the keyring's copy, or nowhere (the caller uses the file:
    // the keyring is unusable, or broken, and then `remember` keeps the copy in step).
    // Refused: a key the keyring cannot hold (attribute texts must be UTF-8).
    enum class Route { Keyring, File, Refused };
    Route set(const std::string& service, const std::string& account, const std::string& bytes);
    Route remove(const std::string& service, const std::string& account);
    // nullopt when the caller reads the file instead; else the copy's answer.
    std::optional<std::optional<std::string>> get(const std::string& service, const std::string& account);
    // A write the caller has put in the file while the keyring is broken.
    void remember(const std::string& service, const std::string& account, const std::optional<std::string>& bytes);

    // Waits until every queued write has reached the keyring or the file (tests, shutdown).
    void flush();
    // Why the keyring is not used, empty while it is.
    std::string unusableReason();
    // Whether this run knows what the keyring holds (false while it is unusable): a value
    // made because none was read is then only a stand-in (`Item::fallback`).
    bool itemsKnown();

private:
    struct Job {
        Item item;
        bool fromFile = false;
        // The keyring keeps its own copy: the file only lets go of this one.
        bool forgetOnly = false;
    };
    using Clock = std::chrono::steady_clock;
    void run();
    void watch();
    // Fills `service` and `collection` (SecretService*, SecretCollection*) when the load works.
    void load(void*& service, void*& collection);
    bool call(Clock::time_point deadline, const std::function<bool()>& fn);
    void finishLoad(const std::string& reason, std::map<Key, std::string> loaded);
    void waitLoaded(std::unique_lock<std::mutex>& lock);
    void cancelCalls();

    std::vector<Item> moveIn_;
    FileSide file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Loading;
    Clock::time_point loadBy_;
    std::string reason_;
    std::map<Key, std::string> items_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    bool done_ = false;
    std::optional<Clock::time_point> deadline_;  // of the call in flight
    Clock::time_point exitBy_{};
    GCancellable* cancellable_ = nullptr;
    std::thread watcher_;
    std::thread worker_;
};

}  // namespace security

#pragma once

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

namespace security {

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret: one item per
// (service, account) in the default collection, with the attributes "service" and
// "account" of the schema "cn.kelvo.Keychain", labelled "Kelvo: <service> (<account>)".
//
// Every D-Bus call runs on a worker thread of its own, so no caller waits on the bus:
// the worker loads this client's items once at start, reads are answered from what it
// loaded, and writes update that copy at once and reach the keyring in order behind it.
// The only wait is a read made before the first load has ended, bounded by `kLoadWait`.
//
// A locked keyring is never unlocked (that would ask the user for a password in the middle
// of a start): its items read as absent, writes are refused, and the log says why.
// Any thread may call; the destructor sends the queued writes before it returns.
class SecretServiceKeyring {
public:
    using Key = std::pair<std::string, std::string>;  // service, account
    struct Item {
        std::string service, account, bytes;
    };

    // Longest wait of a read for the first load (seconds of real time).
    static constexpr double kLoadWait = 3.0;

    // True when a Secret Service owns its name on the session bus now. Neither starts a
    // bus (no autolaunch without DBUS_SESSION_BUS_ADDRESS) nor activates a service.
    static bool available();

    // Starts the worker. `moveIn` are items kept elsewhere until now: each is stored in the
    // keyring (replacing an item of the same key) after the load, and `moved` is called for it,
    // on the worker, only once the keyring holds it.
    explicit SecretServiceKeyring(std::vector<Item> moveIn = {}, std::function<void(const Item&)> moved = nullptr);
    ~SecretServiceKeyring();
    SecretServiceKeyring(const SecretServiceKeyring&) = delete;
    SecretServiceKeyring& operator=(const SecretServiceKeyring&) = delete;

    // False when the keyring cannot take items (locked, no default collection, no answer).
    bool set(const std::string& service, const std::string& account, const std::string& bytes);
    std::optional<std::string> get(const std::string& service, const std::string& account);
    bool remove(const std::string& service, const std::string& account);

    // Waits until every queued write has reached the keyring (tests, shutdown).
    void flush();
    // Why the keyring is not usable, empty while it is (after the first load).
    std::string unusableReason();

private:
    enum class State { Loading, Ready, Unusable };
    struct Job {
        bool store = false;
        Item item;
    };
    void run(std::vector<Item> moveIn, std::function<void(const Item&)> moved);
    bool waitLoaded(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Loading;
    std::string reason_;
    std::map<Key, std::string> items_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace security

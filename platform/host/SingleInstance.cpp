/*
 * Keeps one process per container folder: acquire takes an exclusive flock on a lock file there,
 * and the process that gets it becomes primary, clears any leftover socket and listens on a Unix
 * socket beside the lock. A process that finds the lock held becomes secondary and sends its
 * arguments as a JSON array through handOver. On the primary, each connection from the same user
 * gets a Reader with a non-blocking socket source and a deadline timer. Bytes build up until the
 * peer closes, and then finish parses them and passes the string items to the handler. Every way a
 * Reader ends goes through drop, which releases its timer, source and connection.
 */
#include "platform/host/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

namespace host {

namespace {
// Counted from the moment a connection is accepted. The peer must send everything and close within
// this time.
constexpr double kHandOverDeadlineSeconds = 2.0;
}  // namespace

// Lives exactly as long as its SingleInstance. The service's signal and every Reader hold a raw
// pointer to it.
struct SingleInstance::Impl {
    // One connection being read: its bytes arrive as the socket becomes readable, never
    // by waiting on the main loop, and the whole message must come within the deadline.
    struct Reader {
        Impl* owner = nullptr;
        GSocketConnection* connection = nullptr;
        // Owned reference to the readability watch on the default main context. drop destroys and
        // unrefs it.
        GSource* source = nullptr;
        // Id of the pending deadline timer. The timer sets it to 0 as it fires, so drop never
        // cancels a timer that has already run.
        foundation::TimerId deadline = 0;
        std::string text;
    };

    std::string folder;
    // Kept open while the process is primary, because the flock lasts only as long as this
    // descriptor. A secondary keeps it too, so a later acquire reuses it.
    int lockFd = -1;
    GSocketService* service = nullptr;
    std::function<void(const std::vector<std::string>&)> handler;
    // Owns every Reader in progress. drop removes an entry, which ends that Reader's lifetime.
    std::vector<std::unique_ptr<Reader>> readers;

    std::string lockPath() const { return folder + "/.instance.lock"; }
    std::string socketPath() const { return folder + "/.instance.sock"; }

    // Drains from the back, because drop erases the entry it is given and invalidates it.
    ~Impl() {
        while (!readers.empty()) drop(readers.back().get());
    }

    void drop(Reader* reader) {
        foundation::cancelTimer(reader->deadline);
        if (reader->source) {
            g_source_destroy(reader->source);
            g_source_unref(reader->source);
        }
        g_io_stream_close(G_IO_STREAM(reader->connection), nullptr, nullptr);
        g_object_unref(reader->connection);
        // Destroys the Reader. Callers must not touch `reader` after this.
        std::erase_if(readers, [reader](const auto& r) { return r.get() == reader; });
    }

    void finish(Reader* reader) {
        // The text is moved out before drop, because drop frees the Reader that holds it.
        std::string text = std::move(reader->text);
        drop(reader);
        // With exceptions off, malformed JSON yields a discarded value. It is not an array, so it
        // is refused on the next line.
        auto json = nlohmann::json::parse(text, nullptr, false);
        if (!json.is_array()) {
            foundation::log("instance: refused a hand-over that is not a list of arguments");
            return;
        }
        std::vector<std::string> args;
        // Items that are not strings are skipped silently: ["a", 1, "b"] reaches the handler as
        // {"a", "b"}.
        for (const auto& a : json) {
            if (a.is_string()) args.push_back(a.get<std::string>());
        }
        if (handler) handler(args);
    }

    // Takes what the peer has sent so far without waiting for more.
    static gboolean onReadable(GSocket* socket, GIOCondition, gpointer data) {
        auto* reader = static_cast<Reader*>(data);
        Impl* d = reader->owner;
        char buf[4096];
        // Reads until the socket would block, so one wake-up takes everything that is buffered.
        for (;;) {
            GError* error = nullptr;
            gssize n = g_socket_receive(socket, buf, sizeof buf, nullptr, &error);
            if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                g_clear_error(&error);
                return G_SOURCE_CONTINUE;
            }
            g_clear_error(&error);
            if (n < 0) {
                d->drop(reader);
                return G_SOURCE_REMOVE;
            }
            // A zero-length read means the peer closed its end, which is how a complete message is
            // marked.
            if (n == 0) {
                d->finish(reader);
                return G_SOURCE_REMOVE;
            }
            reader->text.append(buf, std::size_t(n));
            // Checked after each append. With a 64 KiB limit, a total of 65,537 bytes is dropped
            // even if the peer would have closed right after.
            if (reader->text.size() > kMaxMessageBytes) {
                foundation::log("instance: refused a hand-over larger than the limit");
                d->drop(reader);
                return G_SOURCE_REMOVE;
            }
        }
    }

    static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        GSocket* socket = g_socket_connection_get_socket(connection);
        GError* error = nullptr;
        GCredentials* peer = g_socket_get_credentials(socket, &error);
        // If credentials cannot be read, `peer` is null and the connection is refused like a
        // foreign one.
        bool same = peer && g_credentials_get_unix_user(peer, nullptr) == getuid();
        if (peer) g_object_unref(peer);
        g_clear_error(&error);
        if (!same) {
            foundation::log("instance: refused a hand-over from another user");
            // No reference is taken, so the service releases the refused connection once the
            // signal returns.
            return TRUE;
        }
        // Non-blocking mode makes g_socket_receive report WOULD_BLOCK instead of stalling the main
        // loop.
        g_socket_set_blocking(socket, FALSE);
        auto reader = std::make_unique<Reader>();
        Reader* r = reader.get();
        r->owner = d;
        // The extra reference keeps the connection alive past the signal until drop releases it.
        r->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
        r->source = g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
        g_source_set_callback(r->source, G_SOURCE_FUNC(onReadable), r, nullptr);
        g_source_attach(r->source, g_main_context_default());
        // The lambda captures raw pointers. This holds because drop cancels this timer before the
        // Reader is freed.
        r->deadline = foundation::after(kHandOverDeadlineSeconds, [d, r] {
            r->deadline = 0;
            foundation::log("instance: dropped a hand-over that did not arrive in time");
            d->drop(r);
        });
        d->readers.push_back(std::move(reader));
        return TRUE;
    }
};

SingleInstance::SingleInstance(std::string folder) : impl_(std::make_unique<Impl>()) {
    impl_->folder = std::move(folder);
}

// Only the primary has a service. The socket file is removed after listening stops, so a later
// start does not find a dead socket. The readers are dropped afterwards, by ~Impl when impl_ is
// destroyed.
SingleInstance::~SingleInstance() {
    if (impl_->service) {
        g_socket_service_stop(impl_->service);
        g_socket_listener_close(G_SOCKET_LISTENER(impl_->service));
        g_object_unref(impl_->service);
        unlink(impl_->socketPath().c_str());
    }
    // Closing the descriptor releases the flock for the next start.
    if (impl_->lockFd >= 0) close(impl_->lockFd);
}

SingleInstance::Role SingleInstance::acquire() {
    Impl& d = *impl_;
    // A second call by the primary keeps the lock and service it already has.
    if (role_ == Role::Primary) return role_;
    foundation::makeDirs(d.folder);
    // Another user's container, lock or socket is never used: its owner could take the
    // hand-overs or keep the lock.
    for (const std::string& path : {d.folder, d.lockPath(), d.socketPath()}) {
        if (std::string why = foundation::foreignPathReason(path); !why.empty()) {
            foundation::logf("instance: refused %s: it %s", path.c_str(), why.c_str());
            return role_ = Role::Failed;
        }
    }
    // O_NOFOLLOW refuses a lock path that is a symbolic link. Mode 0600 keeps the lock file
    // private.
    if (d.lockFd < 0) d.lockFd = open(d.lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (d.lockFd < 0) {
        foundation::log("instance: the lock file cannot be opened");
        return role_ = Role::Failed;
    }
    // A non-blocking attempt: EWOULDBLOCK means a live process holds the lock, and any other error
    // means the lock cannot be used at all.
    if (flock(d.lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return role_ = Role::Failed;
        return role_ = Role::Secondary;
    }
    // The lock is ours, so a socket left by a crashed first start is stale.
    std::string path = d.socketPath();
    unlink(path.c_str());
    // sun_path must hold the path plus its terminating zero. Otherwise the process stays primary
    // but accepts no hand-overs.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        foundation::log("instance: the container path is too long for a local socket; no hand-over");
        return role_ = Role::Primary;
    }
    d.service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GError* error = nullptr;
    bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(d.service), address, G_SOCKET_TYPE_STREAM,
                                            G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    if (!ok) {
        foundation::log("instance: cannot listen for hand-overs");
        g_clear_error(&error);
    }
    // Owner-only permissions, so other users cannot connect to the socket file.
    chmod(path.c_str(), 0600);
    // Passes &d, which stays valid because the destructor stops and closes the service before Impl
    // is destroyed.
    g_signal_connect(d.service, "incoming", G_CALLBACK(Impl::onIncoming), &d);
    g_socket_service_start(d.service);
    return role_ = Role::Primary;
}

// Readers that finish later call whatever handler is set at that moment.
void SingleInstance::setHandOverHandler(std::function<void(const std::vector<std::string>&)> handler) {
    impl_->handler = std::move(handler);
}

bool SingleInstance::handOver(const std::vector<std::string>& arguments) {
    // An argument is the user's bytes (a path in any encoding): bad UTF-8 is replaced, not refused.
    std::string text = nlohmann::json(arguments).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Checked before connecting, so a message the primary would refuse is never sent.
    if (text.size() > kMaxMessageBytes) return false;
    if (std::string why = foundation::foreignPathReason(impl_->socketPath()); !why.empty()) {
        foundation::logf("instance: refused to hand over to %s: it %s", impl_->socketPath().c_str(), why.c_str());
        return false;
    }
    GSocketClient* client = g_socket_client_new();
    // A timeout of two seconds, so a primary that hangs does not stall this start indefinitely.
    g_socket_client_set_timeout(client, 2);
    GSocketAddress* address = g_unix_socket_address_new(impl_->socketPath().c_str());
    GError* error = nullptr;
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
    g_object_unref(address);
    g_object_unref(client);
    if (!connection) {
        g_clear_error(&error);
        return false;
    }
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    // Returns once all bytes are written. Closing the stream afterwards is what tells the primary
    // the message is complete; no reply is awaited.
    bool ok = g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, &error);
    g_clear_error(&error);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
    return ok;
}

}  // namespace host

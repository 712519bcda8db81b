#include "platform/net/HttpClient.h"

#include <libsoup/soup.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/SoupAccess.h"
#include "platform/net/Url.h"

namespace net {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string withoutQuery(const std::string& url) {
    auto cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

HttpError errorFromGError(const GError* error) {
    HttpError out{kErrorUnknown, error->message ? error->message : "request failed"};
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CANCELLED: out.code = kErrorCancelled; break;
        case G_IO_ERROR_TIMED_OUT: out.code = kErrorTimedOut; break;
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE: out.code = kErrorCannotConnectToHost; break;
        case G_IO_ERROR_NETWORK_UNREACHABLE: out.code = kErrorNotConnectedToInternet; break;
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_PARTIAL_INPUT: out.code = kErrorNetworkConnectionLost; break;
        default: break;
        }
    } else if (error->domain == G_RESOLVER_ERROR) {
        out.code = kErrorCannotFindHost;
    } else if (error->domain == G_TLS_ERROR) {
        out.code = error->code == G_TLS_ERROR_BAD_CERTIFICATE ? kErrorServerCertificateUntrusted
                                                              : kErrorSecureConnectionFailed;
    } else if (error->domain == SOUP_SESSION_ERROR) {
        out.code = kErrorBadServerResponse;
    }
    return out;
}

std::string mediaType(std::string_view contentType) {
    auto end = contentType.find(';');
    std::string type(contentType.substr(0, end));
    while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

std::vector<std::string> HttpResponse::headerValues(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) out.push_back(value);
    }
    return out;
}

// Touched on the main thread only, except `cancelled`.
struct HttpTask::State {
    std::atomic<bool> cancelled{false};
    bool finished = false;
    bool timedOut = false;
    GCancellable* cancellable = g_cancellable_new();
    foundation::TimerId timer = 0;
    foundation::TimerId idleTimer = 0;
    double lastProgress = 0;  // on the loop's clock
    // Bytes a transfer thread moved: counted there, and taken as progress on the main loop
    // when the idle timer looks (a note posted per 8 KiB written woke the loop for each).
    std::atomic<std::uint64_t> threadProgress{0};
    std::uint64_t threadProgressSeen = 0;
    HttpCompletion completion;
    HttpRequest request;
};

HttpTask::HttpTask(std::string description) : description_(std::move(description)), state_(std::make_unique<State>()) {}

HttpTask::~HttpTask() { g_object_unref(state_->cancellable); }

void HttpTask::cancel() {
    if (state_->cancelled.exchange(true)) return;
    // The flag alone keeps the completion from running; the transfer itself belongs to
    // the main context, so it is stopped there.
    if (foundation::isMainThread()) {
        g_cancellable_cancel(state_->cancellable);
        return;
    }
    GCancellable* cancellable = G_CANCELLABLE(g_object_ref(state_->cancellable));
    foundation::post([cancellable] {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
    });
}

bool HttpTask::isCancelled() const { return state_->cancelled.load(); }
bool HttpTask::isFinished() const { return state_->finished; }

struct HttpClient::Impl {
    // Made on the main thread on first use: a SoupSession belongs to the context of the
    // thread that creates it.
    SoupSession* session = nullptr;
    SoupSession* get() {
        if (!session) {
            session = soup_session_new();
            soup_session_add_feature(session, SOUP_SESSION_FEATURE(sharedCookieJar()));
        }
        return session;
    }
};

namespace {

// Reads of the body never ask for less than this (fewer turns of the loop per megabyte)
// nor, with no length announced, more.
constexpr std::size_t kReadChunk = 256u << 10;
// With a length announced, one read may ask for up to this much of it.
constexpr std::size_t kLargeReadChunk = 4u << 20;
constexpr std::size_t kMinRead = 64;
// Bodies from this size on ask for huge pages: a fresh buffer of hundreds of megabytes
// otherwise costs a page fault per 4 KiB, which takes longer than the transfer itself.
constexpr std::size_t kHugePageBody = 8u << 20;

// Sizes the body once, at its final length.
void sizeBody(std::string& body, std::size_t length) {
    if (length >= kHugePageBody) {
        body.reserve(length);
        constexpr std::uintptr_t kHuge = 2u << 20;
        const auto begin = (reinterpret_cast<std::uintptr_t>(body.data()) + kHuge - 1) & ~(kHuge - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(body.data()) + length) & ~(kHuge - 1);
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    body.resize(length);
}

// Bytes moved either way: the idle limit starts again. Called on the main thread or on a
// transfer thread.
void noteProgress(const std::shared_ptr<HttpTask>& task) {
    auto& state = task->state();
    if (state.request.idleTimeout <= 0) return;
    if (foundation::isMainThread()) {
        state.lastProgress = foundation::MainLoop::shared().now();
        return;
    }
    state.threadProgress.fetch_add(1, std::memory_order_relaxed);
}

// Looks at least four times per idle limit, so a transfer thread's progress is taken in at
// most a quarter of the limit late; starts again from the last progress when bytes moved.
void armIdleTimer(const std::shared_ptr<HttpTask>& task, double delay) {
    std::weak_ptr<HttpTask> weak = task;
    task->state().idleTimer = foundation::after(delay, [weak] {
        auto strong = weak.lock();
        if (!strong || strong->state().finished) return;
        auto& state = strong->state();
        state.idleTimer = 0;
        const double now = foundation::MainLoop::shared().now();
        const auto moved = state.threadProgress.load(std::memory_order_relaxed);
        if (moved != state.threadProgressSeen) {
            state.threadProgressSeen = moved;
            state.lastProgress = now;
        }
        const double due = state.lastProgress + state.request.idleTimeout;
        if (due > now) {
            armIdleTimer(strong, std::min(due - now, state.request.idleTimeout / 4));
            return;
        }
        state.timedOut = true;
        g_cancellable_cancel(state.cancellable);
    });
}

// One transfer from the answer's head to its last body byte. The body is read straight
// into the answer's own buffer, sized once when the server announces the length.
struct Pending {
    std::shared_ptr<HttpTask> task;
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    HttpResponse response;
    std::size_t filled = 0;
    bool announced = false;  // the body buffer has the announced length already
    bool tooLarge = false;
    GError* error = nullptr;  // of a transfer on the body thread, until it is finished
    char scratch[kMinRead];

    ~Pending() {
        g_clear_error(&error);
        if (stream) g_object_unref(stream);
        if (message) {
            g_signal_handlers_disconnect_by_data(message, this);
            g_object_unref(message);
        }
    }
};

void onWroteBodyData(SoupMessage*, guint, gpointer pending) { noteProgress(static_cast<Pending*>(pending)->task); }
void onMessageStep(SoupMessage*, gpointer pending) { noteProgress(static_cast<Pending*>(pending)->task); }

// Bytes written show in the message's signals; reads note their own progress.
void watchProgress(Pending& pending) {
    if (pending.task->state().request.idleTimeout <= 0) return;
    g_signal_connect(pending.message, "wrote-headers", G_CALLBACK(onMessageStep), &pending);
    g_signal_connect(pending.message, "wrote-body-data", G_CALLBACK(onWroteBodyData), &pending);
    g_signal_connect(pending.message, "got-headers", G_CALLBACK(onMessageStep), &pending);
}

void finishTask(const std::shared_ptr<HttpTask>& task, HttpResponse response) {
    auto& state = task->state();
    if (state.finished) return;
    state.finished = true;
    if (state.timer) foundation::cancelTimer(state.timer);
    state.timer = 0;
    if (state.idleTimer) foundation::cancelTimer(state.idleTimer);
    state.idleTimer = 0;
    auto completion = std::move(state.completion);
    state.completion = nullptr;
    // Also after a time-out that fired but whose failure has not been delivered yet.
    if (task->isCancelled()) return;
    if (completion) completion(response);
}

void complete(std::unique_ptr<Pending> pending, GError* error) {
    auto task = pending->task;
    auto& state = task->state();
    HttpResponse& response = pending->response;
    response.body.resize(pending->filled);
    if (state.timedOut) {
        response.error = HttpError{kErrorTimedOut, "The request timed out."};
    } else if (pending->tooLarge) {
        response.error = HttpError{kErrorDataLengthExceedsMaximum, "The answer is larger than the limit of " +
                                                                       std::to_string(state.request.maxBodyBytes) +
                                                                       " bytes."};
    } else if (error) {
        response.error = errorFromGError(error);
    } else if (response.status < state.request.minStatus || response.status > state.request.maxStatus) {
        response.error = HttpError{kErrorBadServerResponse,
                                   "Request failed: status " + std::to_string(response.status)};
    } else if (!state.request.acceptableContentTypes.empty()) {
        auto type = response.header("Content-Type");
        bool emptyUntyped = !type && response.body.empty();
        if (!emptyUntyped) {
            std::string media = type ? mediaType(*type) : std::string();
            const auto& accepted = state.request.acceptableContentTypes;
            if (std::find(accepted.begin(), accepted.end(), media) == accepted.end()) {
                response.error = HttpError{kErrorCannotDecodeContentData,
                                           "Request failed: unacceptable content-type: " + media};
            }
        }
    }
    // A transfer that did not end well leaves no partial body behind.
    if (state.timedOut || pending->tooLarge || error) std::string().swap(response.body);
    g_clear_error(&error);
    if (pending->tooLarge || state.timedOut) {
        // Stops the transfer itself: the connection is dropped rather than drained.
        g_cancellable_cancel(state.cancellable);
    }
    HttpResponse out = std::move(response);
    pending.reset();
    finishTask(task, std::move(out));
}

// Where the next read of the body goes, and how much it may ask for.
std::pair<char*, std::size_t> nextRead(Pending& pending) {
    std::string& body = pending.response.body;
    if (pending.announced && pending.filled == body.size()) {
        // All that was announced is in: this read only sees the end, and must not grow
        // the buffer for it.
        return {pending.scratch, sizeof pending.scratch};
    }
    const std::size_t max = pending.task->state().request.maxBodyBytes;
    // One byte past the cap is enough to know the answer is too large; the chunked
    // decoder wants room for more than a chunk's line ending, though.
    const std::size_t allowed = std::max(max - std::min(max, pending.filled) + 1, kMinRead);
    std::size_t want = pending.announced ? std::min(kLargeReadChunk, body.size() - pending.filled) : kReadChunk;
    want = std::min(want, allowed);
    if (body.size() < pending.filled + want) body.resize(pending.filled + want);
    return {body.data() + pending.filled, want};
}

// Takes in n > 0 bytes that a read gave; false when the body went past its cap.
bool tookRead(Pending& pending, std::size_t n) {
    if (pending.announced && pending.filled == pending.response.body.size()) {
        pending.announced = false;  // more than announced: read on like any other body
        pending.response.body.append(pending.scratch, n);
    }
    pending.filled += n;
    if (pending.filled > pending.task->state().request.maxBodyBytes) {
        pending.tooLarge = true;
        return false;
    }
    return true;
}

// Takes the answer's status and headers; false when its announced length is already
// past the cap.
bool tookHead(Pending& pending) {
    HttpResponse& response = pending.response;
    response.status = static_cast<int>(soup_message_get_status(pending.message));
    SoupMessageHeaders* headers = soup_message_get_response_headers(pending.message);
    if (!headers) return true;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
            static_cast<HttpHeaders*>(out)->emplace_back(name, value);
        },
        &response.headers);
    if (!pending.stream || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return true;
    const std::size_t max = pending.task->state().request.maxBodyBytes;
    const auto length = static_cast<std::uint64_t>(std::max<goffset>(0, soup_message_headers_get_content_length(headers)));
    const bool encoded = soup_message_headers_get_one(headers, "Content-Encoding") != nullptr;
    if (!encoded && length > max) {
        pending.tooLarge = true;
        return false;
    }
    // The decoded size is known only without a content coding: then the buffer is made
    // once, at its final size.
    if (!encoded) {
        sizeBody(response.body, static_cast<std::size_t>(length));
        pending.announced = true;
    }
    return true;
}

void readNext(std::unique_ptr<Pending> pending);

void onBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (n > 0) noteProgress(pending->task);
    if (n <= 0 || !tookRead(*pending, static_cast<std::size_t>(n))) {
        complete(std::move(pending), n < 0 ? error : nullptr);
        return;
    }
    readNext(std::move(pending));
}

void readNext(std::unique_ptr<Pending> pending) {
    auto [into, want] = nextRead(*pending);
    GInputStream* stream = pending->stream;
    GCancellable* cancellable = pending->task->state().cancellable;
    g_input_stream_read_async(stream, into, want, G_PRIORITY_DEFAULT, cancellable, onBodyRead, pending.release());
}

void onSent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    pending->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!tookHead(*pending) || !pending->stream) {
        complete(std::move(pending), error);
        return;
    }
    readNext(std::move(pending));
}

// Request bodies from this size on are written by a thread of their own with blocking
// calls: on the main loop libsoup writes a body 8 KiB per turn of the loop, which for a
// half-megabyte upload slice takes longer than the network and keeps the loop busy.
constexpr std::size_t kThreadedBody = 256u << 10;

// One thread that sends through the client's session with blocking calls (connections
// are kept between its transfers); the answers are finished on the main thread like any
// other.
class BodySender {
public:
    static BodySender& shared() {
        static auto* sender = new BodySender();  // lives for the process, as its thread does
        return *sender;
    }

    void send(std::unique_ptr<Pending> pending) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(pending));
        wake_.notify_one();
    }

private:
    BodySender() : thread_([this] { run(); }) {}

    void run() {
        // The client's one session (made on the main thread before the first job comes):
        // the upload calls around a large body share its connections and cookies.
        SoupSession* session = sharedSoupSession();
        for (;;) {
            std::unique_ptr<Pending> pending;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                pending = std::move(jobs_.front());
                jobs_.pop_front();
            }
            transfer(session, *pending);
            // The stream and message were used on this thread: let go of them here.
            g_clear_object(&pending->stream);
            if (pending->message) g_signal_handlers_disconnect_by_data(pending->message, pending.get());
            g_clear_object(&pending->message);
            GError* error = pending->error;
            pending->error = nullptr;
            auto shared = std::make_shared<std::unique_ptr<Pending>>(std::move(pending));
            foundation::post([shared, error] { complete(std::move(*shared), error); });
        }
    }

    static void transfer(SoupSession* session, Pending& pending) {
        GCancellable* cancellable = pending.task->state().cancellable;
        pending.stream = soup_session_send(session, pending.message, cancellable, &pending.error);
        if (!pending.stream) {
            tookHead(pending);
            return;
        }
        if (tookHead(pending)) {
            for (;;) {
                auto [into, want] = nextRead(pending);
                gssize n = g_input_stream_read(pending.stream, into, want, cancellable, &pending.error);
                if (n > 0) noteProgress(pending.task);
                if (n <= 0 || !tookRead(pending, static_cast<std::size_t>(n))) break;
            }
        }
        // Closing reads what is left of the body: an answer past its cap is dropped instead.
        if (pending.tooLarge) g_cancellable_cancel(cancellable);
        g_input_stream_close(pending.stream, cancellable, nullptr);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Pending>> jobs_;
    std::thread thread_;
};

}  // namespace

HttpClient& HttpClient::shared() {
    static HttpClient* client = new HttpClient();  // lives for the process
    return *client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() {
    if (impl_->session) g_object_unref(impl_->session);
}

SoupSession* sharedSoupSession() { return HttpClient::shared().impl_->get(); }

std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request, HttpCompletion completion) {
    std::string url = request.url;
    const bool queryParams = request.method == "GET" || request.method == "HEAD" || request.method == "DELETE";
    if (queryParams) url = appendQuery(url, encodeQuery(request.params));
    auto task = std::make_shared<HttpTask>(request.method + " " + withoutQuery(url));
    request.url = std::move(url);
    if (foundation::isMainThread()) {
        start(task, std::move(request), std::move(completion));
    } else {
        foundation::post([this, task, request = std::move(request), completion = std::move(completion)]() mutable {
            start(task, std::move(request), std::move(completion));
        });
    }
    return task;
}

void HttpClient::start(const std::shared_ptr<HttpTask>& task, HttpRequest request, HttpCompletion completion) {
    auto& state = task->state();
    state.completion = std::move(completion);
    if (task->isCancelled()) {
        state.finished = true;
        state.completion = nullptr;
        return;
    }
    SoupMessage* message = nullptr;
    if (isHttpUrl(request.url)) message = soup_message_new(request.method.c_str(), request.url.c_str());
    if (!message) {
        // Answered on a later turn, like any other failure.
        foundation::post([task] {
            HttpResponse response;
            response.error = HttpError{kErrorBadURL, "unsupported URL"};
            finishTask(task, std::move(response));
        });
        return;
    }
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    for (const auto& [name, value] : request.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!request.userAgent.empty()) soup_message_headers_replace(headers, "User-Agent", request.userAgent.c_str());

    std::string contentType = request.contentType;
    if (request.method == "POST" && request.body.empty() && request.params.is_object()) {
        request.body = encodeQuery(request.params);
        contentType = "application/x-www-form-urlencoded";
    }
    const bool threaded = request.body.size() >= kThreadedBody;
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
        // The body moves into the message (an upload slice is half a megabyte): no copy.
        auto* owned = new std::string(std::move(request.body));
        GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
        soup_message_set_request_body_from_bytes(message, contentType.empty() ? nullptr : contentType.c_str(), bytes);
        g_bytes_unref(bytes);
    }
    // Every address this client asks for is its own first party, so all matching
    // cookies (also SameSite ones) go out.
    soup_message_set_site_for_cookies(message, soup_message_get_uri(message));
    soup_message_set_is_top_level_navigation(message, TRUE);
    if (request.reuseConnection) soup_message_add_flags(message, SOUP_MESSAGE_IDEMPOTENT);

    if (request.idleTimeout > 0) {
        state.lastProgress = foundation::MainLoop::shared().now();
        armIdleTimer(task, request.idleTimeout / 4);
    }
    if (request.timeout > 0) {
        std::weak_ptr<HttpTask> weak = task;
        state.timer = foundation::after(request.timeout, [weak] {
            auto strong = weak.lock();
            if (!strong || strong->state().finished) return;
            strong->state().timer = 0;
            strong->state().timedOut = true;
            g_cancellable_cancel(strong->state().cancellable);
        });
    }
    state.request = std::move(request);
    auto pending = std::make_unique<Pending>();
    pending->task = task;
    pending->message = message;
    watchProgress(*pending);
    if (threaded) {
        impl_->get();  // made here, on the main thread, before the transfer thread uses it
        BodySender::shared().send(std::move(pending));
        return;
    }
    soup_session_send_async(impl_->get(), message, G_PRIORITY_DEFAULT, state.cancellable, onSent, pending.release());
}

std::shared_ptr<HttpTask> HttpClient::get(const std::string& url, const nlohmann::json& params,
                                          HttpCompletion completion, HttpHeaders headers) {
    HttpRequest request;
    request.url = url;
    request.params = params;
    request.headers = std::move(headers);
    return send(std::move(request), std::move(completion));
}

std::shared_ptr<HttpTask> HttpClient::postForm(const std::string& url, const nlohmann::json& params,
                                               HttpCompletion completion, HttpHeaders headers) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.params = params;
    request.headers = std::move(headers);
    return send(std::move(request), std::move(completion));
}

std::shared_ptr<HttpTask> HttpClient::put(const std::string& url, std::string body, const std::string& contentType,
                                          HttpHeaders headers, HttpCompletion completion) {
    HttpRequest request;
    request.method = "PUT";
    request.url = url;
    request.body = std::move(body);
    request.contentType = contentType;
    request.headers = std::move(headers);
    return send(std::move(request), std::move(completion));
}

}  // namespace net

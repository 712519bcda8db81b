#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _SoupSession SoupSession;

namespace net {

// Error codes of failed requests, in the phone platform's numbering so that callers
// that show or compare codes see familiar values.
enum ErrorCode : int {
    kErrorUnknown = -1,
    kErrorCancelled = -999,
    kErrorBadURL = -1000,
    kErrorTimedOut = -1001,
    kErrorUnsupportedURL = -1002,
    kErrorCannotFindHost = -1003,
    kErrorCannotConnectToHost = -1004,
    kErrorNetworkConnectionLost = -1005,
    kErrorNotConnectedToInternet = -1009,
    kErrorDataLengthExceedsMaximum = -1103,  // the answer's body went past maxBodyBytes
    kErrorBadServerResponse = -1011,  // a status outside the accepted range
    kErrorCannotDecodeContentData = -1016,  // a content type that is not accepted
    kErrorSecureConnectionFailed = -1200,
    kErrorServerCertificateUntrusted = -1202,
};

struct HttpError {
    int code = kErrorUnknown;
    std::string message;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The body cap of a request that asks for none: the platform's JSON answers are a few
// kilobytes, so a few megabytes leave room and still stop a hostile or broken server.
inline constexpr std::size_t kDefaultMaxBodyBytes = 4u << 20;

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // absolute http or https address
    // GET, HEAD and DELETE: added to the query. POST with an empty body: sent as a
    // form-encoded body. Must be an object or null.
    nlohmann::json params;
    HttpHeaders headers;
    std::string body;          // raw body (PUT, POST)
    std::string contentType;   // of the raw body
    std::string userAgent;     // empty: none sent
    // Total deadline from the start to the last body byte, in seconds on the run loop's
    // clock (not an idle time-out: a body that keeps trickling in is stopped too); 0 or
    // less: none.
    double timeout = 60;
    // Idle limit: the request fails with kErrorTimedOut once nothing was sent or received
    // for this long (up to a quarter longer for a large body, whose transfer thread's
    // progress is looked at four times per limit), in seconds on the run loop's clock; a
    // slow body that keeps moving never does. For large uploads, whose total time grows
    // with the link's speed (set `timeout` to 0 then). 0 or less: none.
    double idleTimeout = 0;
    // Largest body accepted, in bytes after content decoding (so a small gzip answer that
    // unpacks to gigabytes is stopped early). A larger answer is cut off at the cap and
    // fails with kErrorDataLengthExceedsMaximum; its body is left empty. Downloads of
    // images or files ask for what they need, e.g. `request.maxBodyBytes = 64u << 20`.
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    // Accepted statuses; anything else is a failure (the status and body stay readable).
    int minStatus = 200;
    int maxStatus = 299;
    // Accepted response content types (media type only); empty: any.
    std::vector<std::string> acceptableContentTypes;
    // A POST goes on a fresh connection unless this is set, so a keep-alive connection
    // the server is closing can never fail it. A caller sending many small POSTs in a
    // row may reuse idle connections; such a POST is still never sent twice.
    bool reuseConnection = false;
};

struct HttpResponse {
    int status = 0;  // 0 when no answer arrived
    HttpHeaders headers;
    std::string body;  // the decoded body, read once into this buffer
    std::optional<HttpError> error;

    // First header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    // Every header of that name, in order.
    std::vector<std::string> headerValues(std::string_view name) const;
};

// The response is the completion's own, alive for the call only: a completion may take its
// body (move it out) instead of copying a large one.
using HttpCompletion = std::function<void(const HttpResponse&)>;

// One running request. Cancelling it (from any thread) means its completion is never
// called.
class HttpTask {
public:
    explicit HttpTask(std::string description);
    ~HttpTask();
    HttpTask(const HttpTask&) = delete;
    HttpTask& operator=(const HttpTask&) = delete;

    void cancel();
    bool isCancelled() const;
    bool isFinished() const;
    // "GET http://host/path": the query is left out, since it may carry secrets.
    const std::string& description() const { return description_; }

    struct State;
    State& state() { return *state_; }

private:
    std::string description_;
    std::unique_ptr<State> state_;
};

// The HTTP client: libsoup on the main run loop, with the shared cookie storage attached
// (answers' Set-Cookie fill it, requests send what matches). Completions always run on
// the main thread; calls from other threads are handed to the main loop first. TLS
// certificates are verified against the system's trust store.
class HttpClient {
public:
    static HttpClient& shared();

    std::shared_ptr<HttpTask> send(HttpRequest request, HttpCompletion completion);

    // GET with the parameters in the query.
    std::shared_ptr<HttpTask> get(const std::string& url, const nlohmann::json& params, HttpCompletion completion,
                                  HttpHeaders headers = {});
    // POST with the parameters form-encoded in the body.
    std::shared_ptr<HttpTask> postForm(const std::string& url, const nlohmann::json& params,
                                       HttpCompletion completion, HttpHeaders headers = {});
    // PUT of a raw body.
    std::shared_ptr<HttpTask> put(const std::string& url, std::string body, const std::string& contentType,
                                  HttpHeaders headers, HttpCompletion completion);

    struct Impl;

private:
    friend SoupSession* sharedSoupSession();
    HttpClient();
    ~HttpClient();
    void start(const std::shared_ptr<HttpTask>& task, HttpRequest request, HttpCompletion completion);
    std::unique_ptr<Impl> impl_;
};

}  // namespace net

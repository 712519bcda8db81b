#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/web/WebView.h"

namespace webtest {

// One request as the server saw it.
struct SeenRequest {
    std::string path;
    std::string query;
    std::string userAgent;
    std::string cookie;
    std::map<std::string, std::string> params;
    std::multimap<std::string, std::string> headers;
};

// A small HTTP server on 127.0.0.1 (a port of its own) that records every request.
class LocalServer {
public:
    LocalServer();
    ~LocalServer();
    httplib::Server& server() { return server_; }
    // Serves `html` as text/html at `path`.
    void page(const std::string& path, const std::string& html);
    std::string url(const std::string& path = "/") const;
    std::string origin() const;
    int port() const { return port_; }
    std::vector<SeenRequest> requests() const;
    std::vector<SeenRequest> requestsFor(const std::string& path) const;
    // Waits (on the main loop) until `path` has been requested.
    bool waitForRequest(const std::string& path, double seconds = 60);

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

// GTK on the test display; every GUI test binary calls it in its setup.
void initToolkit();

// Iterates the main loop until pred holds (a safety limit, not a timing check).
bool waitFor(const std::function<bool()>& pred, double seconds = 60);

// Evaluates and waits for the value (nullopt on a script error).
std::optional<nlohmann::json> evaluate(web::WebView& view, const std::string& script);

// Waits until the view has finished a load of `urlPrefix` (or any load when empty).
bool waitForLoad(web::WebView& view, const std::string& urlPrefix = "");

// A real click (press and release of button 1) at view coordinates: a user gesture.
void click(web::WebView& view, double x, double y);

// Captures log lines for the life of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;

private:
    std::shared_ptr<std::pair<std::mutex, std::vector<std::string>>> state_;
};

}  // namespace webtest

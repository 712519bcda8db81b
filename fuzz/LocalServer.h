#pragma once

// An HTTP server on 127.0.0.1 for targets whose input is fetched: the client's downloads
// reach it instead of any other machine. Made once and kept to the end of the process (its
// thread serves until then).

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace fuzz {

struct LocalServer {
    httplib::Server http;
    int port = 0;
    std::thread thread;
    explicit LocalServer(std::function<void(const httplib::Request&, httplib::Response&)> answer) {
        http.Get(".*", std::move(answer));
        port = http.bind_to_any_port("127.0.0.1");
        // The socket listens from the bind on: a request before the loop runs waits for it.
        thread = std::thread([this] { http.listen_after_bind(); });
    }
    std::string address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

}  // namespace fuzz

#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The messages between the client and its media helper process, over a local stream
// socket: each one its length (4 bytes, big-endian) and then its bytes. Requests and
// answers are JSON objects; a probe's picture follows its answer as raw pixels. The
// reader takes a bound for every message and refuses a longer one before reading it.
namespace picker::wire {

constexpr std::size_t kMaxRequestBytes = 64 * 1024;
constexpr std::size_t kMaxAnswerBytes = 4 * 1024;

// Writes one message; false when the peer is gone (never raises SIGPIPE).
bool send(int fd, std::string_view payload);

enum class Read { Ok, Closed, TooLarge, Stopped, Failed };
// Reads one message of at most `limit` bytes. `keepWaiting`, when set, is asked about
// ten times a second while nothing arrives; false ends the wait (Stopped).
Read receive(int fd, std::string& out, std::size_t limit, const std::function<bool()>& keepWaiting = {});

}  // namespace picker::wire

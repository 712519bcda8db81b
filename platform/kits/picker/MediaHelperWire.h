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
// A picture searched for codes: 8-bit luminance, at most this many pixels (and
// kMaxPictureSide a side); larger pictures are scaled down before they are sent.
constexpr std::size_t kMaxPicturePixels = 16u << 20;
constexpr int kMaxPictureSide = 8192;
// The codes found in one picture.
constexpr std::size_t kMaxCodesAnswerBytes = 256 * 1024;
// An outside picture to decode: its encoded bytes follow the request as one message (a
// photo file is named instead). The answer lists its frames; each frame's pixels follow as
// a message of their own, premultiplied ARGB in native order, row after row.
constexpr std::size_t kMaxPictureBytes = 16u << 20;
constexpr std::size_t kMaxPictureAnswerBytes = 128 * 1024;

// Writes one message; false when the peer is gone (never raises SIGPIPE). With
// `keepWaiting`, a peer that does not take the bytes is waited for only while it says so.
// A `descriptor` (0 or more) travels with the message's first bytes.
bool send(int fd, std::string_view payload, const std::function<bool()>& keepWaiting = {}, int descriptor = -1);

enum class Read { Ok, Closed, TooLarge, Stopped, Failed };
// Reads one message of at most `limit` bytes. `keepWaiting`, when set, is asked about
// ten times a second while nothing arrives and after every piece that does, so a peer
// that keeps talking cannot hold the wait open; false ends it (Stopped). With
// `descriptor`, a descriptor that came with the message is given there (closed on exec;
// -1: none) and is the caller's to close; without it, any that came is closed.
Read receive(int fd, std::string& out, std::size_t limit, const std::function<bool()>& keepWaiting = {},
             int* descriptor = nullptr);
// The same, into `size` bytes at `out` the caller holds: for a message whose length the
// caller knows (the length read must be `size`, else TooLarge).
Read receiveInto(int fd, char* out, std::size_t size, const std::function<bool()>& keepWaiting = {});

}  // namespace picker::wire

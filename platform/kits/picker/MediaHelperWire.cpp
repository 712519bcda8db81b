#include "platform/kits/picker/MediaHelperWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace picker::wire {

namespace {

bool writeAll(int fd, const char* data, std::size_t n, const std::function<bool()>& keepWaiting) {
    while (n > 0) {
        if (keepWaiting) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            if (!keepWaiting()) return false;
            if (ready == 0) continue;
        }
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL | (keepWaiting ? MSG_DONTWAIT : 0));
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w <= 0) return false;
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

Read readAll(int fd, char* data, std::size_t n, const std::function<bool()>& keepWaiting) {
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, keepWaiting ? 100 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Read::Failed;
        if (ready == 0) {
            if (keepWaiting && !keepWaiting()) return Read::Stopped;
            continue;
        }
        const ssize_t r = ::recv(fd, data, n, 0);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r == 0) return Read::Closed;
        if (r < 0) return Read::Failed;
        data += r;
        n -= std::size_t(r);
        if (keepWaiting && !keepWaiting()) return Read::Stopped;
    }
    return Read::Ok;
}

}  // namespace

bool send(int fd, std::string_view payload, const std::function<bool()>& keepWaiting) {
    if (payload.size() > UINT32_MAX) return false;
    const auto n = std::uint32_t(payload.size());
    const char head[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return writeAll(fd, head, 4, keepWaiting) && writeAll(fd, payload.data(), payload.size(), keepWaiting);
}

Read receive(int fd, std::string& out, std::size_t limit, const std::function<bool()>& keepWaiting) {
    unsigned char head[4];
    if (Read r = readAll(fd, reinterpret_cast<char*>(head), 4, keepWaiting); r != Read::Ok) return r;
    const std::size_t n = std::size_t(head[0]) << 24 | std::size_t(head[1]) << 16 | std::size_t(head[2]) << 8 | head[3];
    if (n > limit) return Read::TooLarge;
    out.assign(n, '\0');
    return readAll(fd, out.data(), n, keepWaiting);
}


}  // namespace picker::wire

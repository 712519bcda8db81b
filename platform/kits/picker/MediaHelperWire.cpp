/*
 * Frames messages over a stream socket as a 4-byte big-endian length, then the payload, with at
 * most one descriptor passed alongside. Both directions loop on poll and a single send or receive
 * call, moving a pointer forward until every byte is through. When `keepWaiting` is given, it is
 * consulted on each round. send writes the head, carrying the descriptor, and then the payload.
 * receive reads the head, checks the bound, then reads the body.
 */
#include "platform/kits/picker/MediaHelperWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace picker::wire {

namespace {

// Without `keepWaiting`, each send blocks until the socket takes bytes. With it, each write is
// non-blocking after a poll of at most 100 ms, and `keepWaiting` is asked every round, ready or
// not.
bool writeAll(int fd, const char* data, std::size_t n, const std::function<bool()>& keepWaiting,
              int descriptor = -1) {
    while (n > 0) {
        if (keepWaiting) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            if (!keepWaiting()) return false;
            if (ready == 0) continue;
        }
        // MSG_NOSIGNAL makes a closed peer a failed send instead of a SIGPIPE that would end the
        // process.
        const int flags = MSG_NOSIGNAL | (keepWaiting ? MSG_DONTWAIT : 0);
        ssize_t w;
        if (descriptor >= 0) {
            iovec piece{const_cast<char*>(data), n};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr m{};
            m.msg_iov = &piece;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &descriptor, sizeof(int));
            w = ::sendmsg(fd, &m, flags);
            // The descriptor goes only with the call that moved bytes; it is then cleared so the
            // rest of a partial write does not carry it again.
            if (w > 0) descriptor = -1;
        } else {
            w = ::send(fd, data, n, flags);
        }
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin.
        if (w <= 0) return false;
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

// The descriptors that came with a piece: the first into `descriptor` when it is asked for
// and still empty, every other closed.
void takeDescriptors(msghdr& m, int* descriptor) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // E.g. one descriptor gives CMSG_LEN(4) - CMSG_LEN(0) = 4 bytes, so a count of 1.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int got;
            std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (descriptor && *descriptor < 0)
                *descriptor = got;
            else
                ::close(got);
        }
    }
}

Read readAll(int fd, char* data, std::size_t n, const std::function<bool()>& keepWaiting, int* descriptor = nullptr) {
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, keepWaiting ? 100 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Read::Failed;
        if (ready == 0) {
            if (keepWaiting && !keepWaiting()) return Read::Stopped;
            continue;
        }
        ssize_t r;
        if (descriptor) {
            iovec piece{data, n};
            alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
            msghdr m{};
            m.msg_iov = &piece;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            // Received descriptors are marked close-on-exec at once, so a child started later
            // cannot inherit them.
            r = ::recvmsg(fd, &m, MSG_CMSG_CLOEXEC);
            if (r >= 0) takeDescriptors(m, descriptor);
        } else {
            r = ::recv(fd, data, n, 0);
        }
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r == 0) return Read::Closed;
        if (r < 0) return Read::Failed;
        data += r;
        n -= std::size_t(r);
        // Asked after each piece too, so a peer sending a trickle of bytes cannot keep the read
        // going.
        if (keepWaiting && !keepWaiting()) return Read::Stopped;
    }
    return Read::Ok;
}

}  // namespace

bool send(int fd, std::string_view payload, const std::function<bool()>& keepWaiting, int descriptor) {
    if (payload.size() > UINT32_MAX) return false;
    const auto n = std::uint32_t(payload.size());
    const char head[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return writeAll(fd, head, 4, keepWaiting, descriptor) && writeAll(fd, payload.data(), payload.size(), keepWaiting);
}

Read receive(int fd, std::string& out, std::size_t limit, const std::function<bool()>& keepWaiting, int* descriptor) {
    // Only the head's read is given `descriptor`, since a sender's descriptor arrives with the
    // first bytes.
    if (descriptor) *descriptor = -1;
    unsigned char head[4];
    Read r = readAll(fd, reinterpret_cast<char*>(head), 4, keepWaiting, descriptor);
    // E.g. a head of 00 01 00 00 gives 65536; the bound is checked before anything is allocated.
    const std::size_t n = std::size_t(head[0]) << 24 | std::size_t(head[1]) << 16 | std::size_t(head[2]) << 8 | head[3];
    if (r == Read::Ok && n > limit) r = Read::TooLarge;
    if (r == Read::Ok) {
        out.assign(n, '\0');
        r = readAll(fd, out.data(), n, keepWaiting);
    }
    // A descriptor taken before a failure is closed here, so the caller owns one only on Ok.
    if (r != Read::Ok && descriptor && *descriptor >= 0) {
        ::close(*descriptor);
        *descriptor = -1;
    }
    return r;
}

Read receiveInto(int fd, char* out, std::size_t size, const std::function<bool()>& keepWaiting) {
    unsigned char head[4];
    if (Read r = readAll(fd, reinterpret_cast<char*>(head), 4, keepWaiting); r != Read::Ok) return r;
    const std::size_t n = std::size_t(head[0]) << 24 | std::size_t(head[1]) << 16 | std::size_t(head[2]) << 8 | head[3];
    // Any other length, shorter included, is reported as TooLarge.
    if (n != size) return Read::TooLarge;
    return readAll(fd, out, n, keepWaiting);
}


}  // namespace picker::wire

#pragma once

// The media helper's own request loop (MediaHelperMain.cpp, compiled into the target with
// its main renamed) on a thread of this process, so that its decoding carries coverage. The
// target talks to it over the channel as the client does, and reads its answers back.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

int kelvo_media_helper_main();

namespace fuzz {

// The client's end of the channel; the helper's end is descriptor 3, as in the helper.
inline int helperChannel() {
    static const int channel = [] {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 || fds[0] != 3) {
            std::fprintf(stderr, "the helper's descriptor 3 is taken in this process\n");
            std::abort();
        }
        std::thread([] {
            // The helper ends only when the channel closes or a request is refused: a request
            // this target should never make.
            kelvo_media_helper_main();
            std::fprintf(stderr, "the media helper ended\n");
            std::abort();
        }).detach();
        return fds[1];
    }();
    return channel;
}

}  // namespace fuzz

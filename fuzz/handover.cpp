// The single-instance hand-over: a later start of the same user writes its message to
// the first start's local socket. Each input is one such message, written whole and the
// connection closed; the first start either hands on a list of arguments or refuses the
// message (logged), and keeps listening for the next.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/SingleInstance.h"

namespace {

struct Primary {
    std::string folder = fuzz::cleanDir("instance");
    host::SingleInstance instance{folder};
    int handed = 0;
    int refused = 0;
    Primary() {
        foundation::setLogSink([this](const std::string& line) {
            if (line.find("instance: ") != std::string::npos) ++refused;
        });
        if (instance.acquire() != host::SingleInstance::Role::Primary) std::abort();
        instance.setHandOverHandler([this](const std::vector<std::string>& arguments) {
            if (arguments.size() > host::SingleInstance::kMaxMessageBytes) __builtin_trap();
            ++handed;
        });
    }
    std::string socketPath() const { return folder + "/.instance.sock"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    static Primary primary;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, primary.socketPath().c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    // The socket's buffer holds the whole input (max_len stays under it): no reader needed yet.
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) std::abort();
        written += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    const int before = primary.handed + primary.refused;
    if (!foundation::MainLoop::shared().runUntil([&] { return primary.handed + primary.refused > before; }, 20))
        __builtin_trap();
    close(fd);
    if (primary.handed + primary.refused != before + 1) __builtin_trap();
    return 0;
}

#pragma once

// What one process of the user's may do to another, for tests of processes that hold
// secrets (the client, its media helper).

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// Root's ptrace capability reaches any process, and the kernel lets a process read another
// only when it holds every capability the other holds: every process here gives it up,
// so what is compared is what one process of a plain user may do to another. A no-op
// for a user who holds no capabilities. Safe between fork and exec.
inline void dropPtraceCapability() {
    (void)::prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &header, caps) != 0) return;
    for (auto* set : {&caps[0].effective, &caps[0].permitted, &caps[0].inheritable}) *set &= ~(1u << CAP_SYS_PTRACE);
    (void)::syscall(SYS_capset, &header, caps);
}

// What another process of the same user can reach of `pid`: a bit each for its program
// link in /proc, its memory file, and its memory through process_vm_readv (refused with
// EPERM when the kernel forbids it; a bad address otherwise).
inline int readableByAnother(pid_t pid) {
    // Made before the fork: a child of a process with threads allocates nothing.
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string exe = proc + "/exe", mem = proc + "/mem";
    const pid_t child = ::fork();
    if (child == 0) {
        dropPtraceCapability();
        int readable = 0;
        char link[4096];
        if (::readlink(exe.c_str(), link, sizeof link) > 0) readable |= 1;
        char byte = 0;
        iovec local{&byte, 1}, remote{nullptr, 1};
        if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) >= 0 || errno != EPERM) readable |= 2;
        const int fd = ::open(mem.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            readable |= 4;
            ::close(fd);
        }
        ::_exit(readable);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The "Max core file size" line of /proc/<pid>/limits: soft and hard, as written there.
inline std::string coreLimit(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Max core file size", 0) != 0) continue;
        std::istringstream fields(line.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        return soft + " " + hard;
    }
    return "?";
}

}  // namespace testsupport

/*
 * File helpers built around crash-safe saving. writeFileAtomically writes a temp file in the
 * target's folder and renames it over the target, and readFile reads a whole file. setFileAside
 * moves or links a damaged file to a free ".corrupt" name, and pathExists tests a path. A
 * process-wide flag, set through testing::setInterruptBeforeRename, stops writeFileAtomically just
 * before its rename.
 */
#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/foundation/Paths.h"

namespace foundation {

namespace {

std::atomic<bool> interruptBeforeRename{false};

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop advances by what it wrote; EINTR is
        // retried.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// "a.json" gives ".", "/a.json" gives "/", and "/x/a.json" gives "/x".
std::string dirOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    const std::string dir = dirOf(path);
    if (!makeDirs(dir)) return false;
    std::string tmpl = path + ".tmp-XXXXXX";
    // mkstemp fills in the X's of tmpl itself; being in the same folder, the temp file can be
    // renamed over path.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close runs even after a failed step, so the descriptor never leaks.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    if (interruptBeforeRename.load()) return false;  // the temp file stays, as after a crash
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // Syncing the folder makes the rename last through a crash; a failure here is not reported.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

std::optional<std::string> setFileAside(const std::string& path, bool keepInPlace) {
    std::string aside = path + ".corrupt";
    for (int n = 1; n < 1000 && pathExists(aside); ++n) aside = path + ".corrupt-" + std::to_string(n);
    if (pathExists(aside)) return std::nullopt;
    if ((keepInPlace ? ::link(path.c_str(), aside.c_str()) : ::rename(path.c_str(), aside.c_str())) != 0) return std::nullopt;
    return aside;
}

bool pathExists(const std::string& path) {
    struct stat st {};
    // lstat is used, so a dangling symbolic link counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

namespace testing {
void setInterruptBeforeRename(bool on) { interruptBeforeRename.store(on); }
}  // namespace testing

}  // namespace foundation

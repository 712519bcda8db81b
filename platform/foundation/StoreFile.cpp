/*
 * Reads and writes the JSON object behind a key-value store, and serializes access across
 * processes with an flock on a sibling "<path>.lock" file. Callers take lock(), then call
 * reload(), which compares a stat stamp (device, inode, size, mtime in nanoseconds) with the one
 * saved after this object's last read or write and rereads only when they differ. write() saves a
 * fresh stamp after its atomic write, so the store's own write does not count as a change. read()
 * turns an absent file into an empty object, refuses paths that foreignPathReason objects to, and
 * sets aside a file that is oversized, not regular, damaged or nested too deep.
 */
#include "platform/foundation/StoreFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/JsonDepth.h"
#include "platform/foundation/Paths.h"

namespace foundation {

namespace {

// Splits at the last slash into folder and name: "a" gives {".", "a"}, "/a" gives {"/", "a"}, and
// "d/e/f" gives {"d/e", "f"}.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Why a file at the store's path was not read, or empty when it was.
std::string readBounded(const std::string& path, std::string& text) {
    // Non-blocking, so a FIFO at the path cannot hold the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return "cannot be opened";
    struct stat st {};
    std::string why;
    // A failed fstat, a FIFO or a directory is rejected before any byte is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "is not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > StoreFile::kMaxBytes) {
        why = "is too large";
    } else {
        // Room for what the file holds now (and one byte to see it grew), not for the cap:
        // small files are the rule and every reload reads the whole file.
        text.resize(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t got = 0;
        for (;;) {
            // When the buffer is full it doubles, but never past kMaxBytes + 1. Example: a
            // 100-byte file gets 101 bytes of room; if it grew to 150, the first read fills 101,
            // the buffer becomes 202, the next read takes 49, and the read after that returns 0.
            if (got == text.size()) {
                if (text.size() > StoreFile::kMaxBytes) break;
                text.resize(std::min(text.size() * 2, StoreFile::kMaxBytes + 1));
            }
            ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            // An interrupted read is retried from the same offset.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = "cannot be read";
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // On a read error the partial text is kept, but `why` is set, so read() never parses it.
        text.resize(got);
        // Reaching this point past the cap means the file grew between fstat and the reads.
        if (why.empty() && got > StoreFile::kMaxBytes) why = "is too large";
    }
    ::close(fd);
    return why;
}

}  // namespace

// A negative fd leaves the lock a no-op, matching the "writing unlocked" log in lock(). Only EINTR
// is retried; any other flock failure also leaves the section unlocked.
StoreFile::Lock::Lock(int fd) : fd_(fd) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Only unlocks: the fd stays open and belongs to StoreFile, which closes it in its destructor.
StoreFile::Lock::~Lock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

StoreFile::StoreFile(std::string path, std::string name, Deep deep)
    : path_(std::move(path)), name_(std::move(name)), deep_(deep) {}

StoreFile::~StoreFile() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

StoreFile::Lock StoreFile::lock() {
    // The lock fd is opened once and reused. If the folder cannot be made, it stays -1 and the
    // next call tries again. O_NOFOLLOW makes the open fail on a symlink.
    if (lockFd_ < 0 && makeDirs(splitPath(path_).first)) {
        const std::string lockPath = path_ + ".lock";
        lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd_ < 0) {
            logf("%s: cannot lock %s; writing unlocked", name_.c_str(), path_.c_str());
        } else if (std::string why = foreignPathReason(lockPath); !why.empty()) {
            logf("%s: refused the lock %s: it %s", name_.c_str(), lockPath.c_str(), why.c_str());
            ::close(lockFd_);
            lockFd_ = -1;
        }
    }
    return Lock(lockFd_);
}

// Checks the folder, then the file, then the lock; the first reason found wins and is prefixed
// with what it concerns.
std::string StoreFile::refusal() const {
    const std::string dir = splitPath(path_).first;
    if (std::string why = foreignPathReason(dir); !why.empty()) return "its folder " + dir + " " + why;
    if (std::string why = foreignPathReason(path_); !why.empty()) return "it " + why;
    if (std::string why = foreignPathReason(path_ + ".lock"); !why.empty()) return "its lock " + why;
    return "";
}

// Names are collected first and unlinked only after closedir, so the directory is not changed
// while readdir walks it.
void StoreFile::removeLeftovers() const {
    const auto [dir, base] = splitPath(path_);
    const std::string prefix = base + ".tmp-";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (std::string_view(e->d_name).starts_with(prefix)) found.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const auto& f : found) ::unlink((dir + "/" + f).c_str());
}

StoreFile::Stamp StoreFile::current() const {
    Stamp s;
    // known is true even for a missing file, so it never equals a default-constructed seen_; the
    // first reload therefore always reads.
    s.known = true;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        s.exists = pathExists(path_);  // a link that leads nowhere is still something
        return s;
    }
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    // Example: 2 s and 5 ns give 2000000005.
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

bool StoreFile::reload(nlohmann::json& object) {
    Stamp now = current();
    // Unchanged since the last read or write: `object` is left untouched.
    if (now == seen_) return false;
    object = read();
    // The stamp is taken after read(), which may have set the file aside or rewritten it, so that
    // rewrite is not later mistaken for another process's change.
    seen_ = current();
    return true;
}

nlohmann::json StoreFile::read() {
    // Absence is not logged and nothing is set aside.
    if (!pathExists(path_)) return nlohmann::json::object();  // absent: a first start
    if (std::string why = refusal(); !why.empty()) {
        // Left where it is: another user's file is neither read nor moved.
        logf("%s: refused %s: %s", name_.c_str(), path_.c_str(), why.c_str());
        return nlohmann::json::object();
    }
    std::string text;
    std::string why = readBounded(path_, text);
    if (why.empty()) {
        // Depth is checked on the raw text before parsing, so the parser never meets the excess
        // nesting.
        if (textNestsDeeperThan(text, kMaxDepth)) {
            why = "is nested too deep";
            if (deep_ == Deep::KeepWithinBound) {
                nlohmann::json kept = nlohmann::json::parse(cutNestingDeeperThan(text, kMaxDepth), nullptr, false);
                if (!kept.is_discarded() && kept.is_object()) {
                    // The original stays in place until what is kept replaces it.
                    const auto aside = setFileAside(path_, true);
                    const bool written =
                        aside && writeFileAtomically(
                                     path_, kept.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0600);
                    logf("%s: %s %s; %s, what lies within the bound kept%s", name_.c_str(), path_.c_str(), why.c_str(),
                         aside ? ("set aside as " + *aside).c_str() : "could not be set aside",
                         written ? "" : " for this run");
                    // The kept object is returned even when the rewrite failed; the log then says
                    // it was kept only "for this run".
                    return kept;
                }
            }
        } else {
            // Valid JSON that is not an object, such as an array, also counts as damaged.
            nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object()) return parsed;
            why = "is damaged";
        }
    }
    // Keep the damaged file for inspection instead of overwriting it.
    if (auto aside = setFileAside(path_)) {
        logf("%s: %s %s; set aside as %s", name_.c_str(), path_.c_str(), why.c_str(), aside->c_str());
    } else {
        logf("%s: %s %s and could not be set aside", name_.c_str(), path_.c_str(), why.c_str());
    }
    return nlohmann::json::object();
}

StoreFile::WriteResult StoreFile::write(const nlohmann::json& object) {
    // The replace handler substitutes invalid UTF-8 in strings instead of throwing from dump.
    std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Size is checked before refusal, so an oversized object reports TooLarge even for a refused
    // path.
    if (text.size() > kMaxBytes) {
        logf("%s: %s would pass %zu bytes; not written", name_.c_str(), path_.c_str(), kMaxBytes);
        return WriteResult::TooLarge;
    }
    if (std::string why = refusal(); !why.empty()) {
        logf("%s: refused to write %s: %s", name_.c_str(), path_.c_str(), why.c_str());
        return WriteResult::Failed;
    }
    if (!writeFileAtomically(path_, text, 0600)) return WriteResult::Failed;
    // Stamping after the write keeps the next reload from rereading the store's own write.
    seen_ = current();
    return WriteResult::Written;
}

}  // namespace foundation

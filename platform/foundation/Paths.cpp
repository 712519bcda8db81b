/*
 * Works out the application's folders from an override set by setAppHome, then environment
 * variables, then the home folder. It also creates folder chains and reports whether someone else
 * could change a path. Only the override is stored, under a mutex; the environment is read on
 * every call, so every derived folder follows it.
 */
#include "platform/foundation/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace foundation {

namespace {
std::mutex homeMutex;
std::string overrideHome;
}  // namespace

std::string appHome() {
    {
        std::lock_guard lock(homeMutex);
        // An empty override counts as unset, so setAppHome("") returns to the environment lookup.
        if (!overrideHome.empty()) return overrideHome;
    }
    if (const char* h = std::getenv("KELVO_HOME"); h && *h) return h;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/kelvo";
    const char* home = std::getenv("HOME");
    return (home && *home ? std::string(home) : passwordEntryHome()) + "/.local/share/kelvo";
}

void setAppHome(const std::string& path) {
    std::lock_guard lock(homeMutex);
    overrideHome = path;
}

std::string libraryDir() { return appHome() + "/Library"; }
std::string preferencesDir() { return libraryDir() + "/Preferences"; }
std::string cachesDir() { return libraryDir() + "/Caches"; }
std::string uploadScratchDir() { return libraryDir() + "/uploadFile"; }
std::string photoAlbumDir() { return appHome() + "/Photos"; }

std::string secureStoreDir() {
    std::string home = appHome();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home + ".keychain";
}

std::string passwordEntryHome() {
    // sysconf answers -1 when it has no bound, and then 16384 bytes are used.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The buffer doubles on each ERANGE and stops growing at 1 MiB.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
    // No entry: a folder only this user can have made, never one others may plant.
    return "/run/user/" + std::to_string(::getuid());
}

std::string foreignPathReason(const std::string& path) {
    struct stat st {};
    // lstat judges a link itself rather than what it leads to; nothing at the path means no
    // objection.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : "cannot be examined";
    if (st.st_uid != ::getuid()) return "belongs to another user";
    if (S_ISLNK(st.st_mode)) {
        // The user's own link to nothing yet: opening it fails, and what it leads to once
        // made is judged then.
        if (::stat(path.c_str(), &st) != 0) return "";
        if (st.st_uid != ::getuid()) return "leads to what another user owns";
    }
    // For a link, `st` now holds what it leads to, so those mode bits are the ones judged.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "can be written by others";
    return "";
}

bool makeDirs(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts after the first character, so a leading "/" never yields an empty
        // prefix. For "/a/b" it makes "/a" and then "/a/b".
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        // Folders that already exist keep their own mode; only new ones get 0700.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // EEXIST is also reported for a file that is not a folder, so the final stat confirms that the
    // path is a directory.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace foundation

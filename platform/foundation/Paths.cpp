#include "platform/foundation/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace foundation {

namespace {
std::mutex homeMutex;
std::string overrideHome;
}  // namespace

std::string appHome() {
    {
        std::lock_guard lock(homeMutex);
        if (!overrideHome.empty()) return overrideHome;
    }
    if (const char* h = std::getenv("KELVO_HOME"); h && *h) return h;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/kelvo";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/kelvo";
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

bool makeDirs(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace foundation

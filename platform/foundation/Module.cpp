/*
 * Looks for a module or helper file beside the running executable and, in the build's own test
 * programs, also at a build path, and accepts a candidate only after its resolved path and every
 * folder above it pass ownership and write checks. candidatePaths sets the search order.
 * trustedRealPath does the checking and is shared by trustedProgramPath, moduleSymbol and
 * moduleTrustProblem. When no candidate is accepted, the reason from the last rejected candidate
 * is what `error` receives. Calls share no state.
 */
#include "platform/foundation/Module.h"

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

// Defined only in the build's own tests, benchmarks and fuzz targets (BuildTreeModules.cpp).
extern "C" bool kelvo_modules_from_build_tree() __attribute__((weak));

namespace foundation {

namespace {

// readlink does not add a terminator, so the string is built from the returned length. An
// unreadable link yields an empty path, which callers skip. Example: "/opt/app/bin/client" with
// "mod.so" gives "/opt/app/bin/mod.so".
std::string besideProgram(const char* fileName) {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, std::size_t(n));
    return path.substr(0, path.rfind('/') + 1) + fileName;
}

// Accepts the real user of the process or root.
bool trustedOwner(uid_t uid) { return uid == ::getuid() || uid == 0; }

// Both lookups share one 64 KiB buffer, split in halves. True only when `gid` is the process's
// real group, the group is named as the user, and every listed member is the user. An empty member
// list passes.
bool isOwnPrivateGroup(gid_t gid) {
    if (gid != ::getgid()) return false;
    std::vector<char> buffer(64 * 1024);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(::getuid(), &user, buffer.data(), buffer.size() / 2, &foundUser) != 0 || !foundUser) return false;
    group own{};
    group* foundGroup = nullptr;
    char* rest = buffer.data() + buffer.size() / 2;
    if (::getgrgid_r(gid, &own, rest, buffer.size() / 2, &foundGroup) != 0 || !foundGroup) return false;
    const std::string name = user.pw_name;
    if (name != own.gr_name) return false;
    for (char** member = own.gr_mem; member && *member; ++member) {
        if (name != *member) return false;
    }
    return true;
}

// What lets someone other than the user or root change `st`, or empty.
std::string othersMayWrite(const struct stat& st) {
    // In a sticky folder only an entry's owner moves or removes it.
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    // Write by others is ignored only on a sticky folder.
    if ((st.st_mode & S_IWOTH) && !sticky) return "can be written by others";
    // Group write passes only for the user's own private group.
    if ((st.st_mode & S_IWGRP) && !sticky && !isOwnPrivateGroup(st.st_gid)) return "can be written by its group";
    return {};
}

// The module's real path, or empty with the reason in `problem`.
std::string trustedRealPath(const std::string& path, std::string& problem) {
    // realpath follows every link and allocates the result with malloc, so it is copied and freed
    // here.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        problem = "cannot be found";
        return {};
    }
    const std::string real = resolved;
    std::free(resolved);
    struct stat st {};
    // `real` is already resolved, so this stat describes the final file, and the loop's first pass
    // checks that file with it.
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = real + " is not a regular file";
        return {};
    }
    // Walks upward one component at a time, for example "/home/u/app/mod.so", then "/home/u/app",
    // "/home/u", "/home" and "/". Each one must pass the owner and write checks, and the walk ends
    // after "/" is checked.
    for (std::string at = real;;) {
        if (!trustedOwner(st.st_uid)) {
            problem = at + " belongs to another user";
            return {};
        }
        if (std::string why = othersMayWrite(st); !why.empty()) {
            problem = at + " " + why;
            return {};
        }
        if (at == "/") break;
        const auto slash = at.rfind('/');
        // A slash at index 0 means the parent is the root, for example "/home" becomes "/".
        at = slash == 0 ? "/" : at.substr(0, slash);
        if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            problem = at + " cannot be examined";
            return {};
        }
    }
    return real;
}

// Where a module or helper file is looked for, in order.
std::vector<std::string> candidatePaths(const char* fileName, const char* buildPath) {
    // May hold an empty path when /proc/self/exe cannot be read; callers skip it.
    std::vector<std::string> paths{besideProgram(fileName)};
    // The weak symbol's address is null unless a test program links a definition, so the function
    // is called only when it exists.
    if (buildPath && kelvo_modules_from_build_tree && kelvo_modules_from_build_tree()) paths.emplace_back(buildPath);
    return paths;
}

}  // namespace

std::string trustedProgramPath(const char* fileName, const char* buildPath, std::string* error) {
    // Stays the reason when no candidate is executable at all.
    std::string why = std::string(fileName) + " not found";
    for (const std::string& path : candidatePaths(fileName, buildPath)) {
        // Candidates that are missing or not executable are skipped without changing `why`.
        if (path.empty() || access(path.c_str(), X_OK) != 0) continue;
        std::string problem;
        if (trustedRealPath(path, problem).empty()) {
            why = path + ": not started, " + problem;
            continue;
        }
        // Hands back the candidate as found, not its resolved path.
        return path;
    }
    if (error) *error = why;
    return {};
}

std::string moduleTrustProblem(const std::string& path) {
    std::string problem;
    // Only the reason is kept; the resolved path is discarded.
    trustedRealPath(path, problem);
    return problem;
}

void* moduleSymbol(const char* fileName, const char* buildPath, const char* symbol, std::string* error) {
    std::string why = "module not found";
    for (const std::string& path : candidatePaths(fileName, buildPath)) {
        // A module only has to be readable, not executable, to be tried.
        if (path.empty() || access(path.c_str(), R_OK) != 0) continue;
        std::string problem;
        const std::string real = trustedRealPath(path, problem);
        if (real.empty()) {
            why = path + ": not loaded, " + problem;
            continue;
        }
        // Local: a module's symbols stay its own; it reaches its libraries through its own links.
        void* module = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* text = dlerror();
            // dlerror's text, when present, replaces the reason; the next candidate is then tried.
            why = text ? text : path + ": cannot be loaded";
            continue;
        }
        // A symbol missing from one candidate moves the search on to the next candidate.
        if (void* found = dlsym(module, symbol)) return found;
        why = path + ": has no " + symbol;
    }
    if (error) *error = why;
    return nullptr;
}

}  // namespace foundation

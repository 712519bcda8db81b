#include "platform/foundation/Module.h"

#include <dlfcn.h>
#include <unistd.h>

namespace foundation {

namespace {

std::string besideProgram(const char* fileName) {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, std::size_t(n));
    return path.substr(0, path.rfind('/') + 1) + fileName;
}

}  // namespace

void* moduleSymbol(const char* fileName, const char* buildPath, const char* symbol, std::string* error) {
    std::string why = "module not found";
    for (const std::string& path : {besideProgram(fileName), std::string(buildPath)}) {
        if (path.empty() || access(path.c_str(), R_OK) != 0) continue;
        // Local: a module's symbols stay its own; it reaches its libraries through its own links.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* text = dlerror();
            why = text ? text : path + ": cannot be loaded";
            continue;
        }
        if (void* found = dlsym(module, symbol)) return found;
        why = path + ": has no " + symbol;
    }
    if (error) *error = why;
    return nullptr;
}

}  // namespace foundation

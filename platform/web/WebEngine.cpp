#include "platform/web/WebEngine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/web/WebPrivate.h"

namespace web::engine {

namespace {

Engine* loaded = nullptr;

// The module is looked for beside the program first (an installed client), then where
// the build put it. Never from a setting or the environment: whoever names it runs code.
std::string besideProgram() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, std::size_t(n));
    return path.substr(0, path.rfind('/') + 1) + KELVO_WEB_ENGINE_FILE;
}

}  // namespace

bool isLoaded() { return loaded != nullptr; }

Engine& shared() {
    if (loaded) return *loaded;
    ensureToolkit();
    std::string error;
    for (const std::string& path : {besideProgram(), std::string(KELVO_WEB_ENGINE_PATH)}) {
        if (path.empty() || access(path.c_str(), R_OK) != 0) continue;
        // Local: the engine's symbols stay its own; it reaches WebKit through its own links.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = dlerror();
            continue;
        }
        auto create = reinterpret_cast<Engine* (*)()>(dlsym(module, "kelvo_web_engine_create"));
        if (create && (loaded = create())) return *loaded;
        error = path + ": not a web engine module";
    }
    foundation::logf("web: the web engine could not be loaded: %s", error.empty() ? "module not found" : error.c_str());
    std::fprintf(stderr, "kelvo: the web engine (%s) could not be loaded: %s\n", KELVO_WEB_ENGINE_FILE,
                 error.empty() ? "module not found" : error.c_str());
    std::abort();
}

}  // namespace web::engine

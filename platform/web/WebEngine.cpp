/*
 * Loads the engine module once and keeps the engine its create function returns for the rest of
 * the process; any failure is logged, printed and ends the process.
 */
#include "platform/web/WebEngine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/Module.h"
#include "platform/web/WebPrivate.h"

namespace web::engine {

namespace {

Engine* loaded = nullptr;

}  // namespace

bool isLoaded() { return loaded != nullptr; }

Engine& shared() {
    if (loaded) return *loaded;
    ensureToolkit();
    std::string error;
    auto create = reinterpret_cast<Engine* (*)()>(foundation::moduleSymbol(
        KELVO_WEB_ENGINE_FILE, KELVO_WEB_ENGINE_PATH, "kelvo_web_engine_create", &error));
    // A create function that returns null is reported as a bad module, apart from a missing
    // symbol, whose error text comes from moduleSymbol.
    if (create && (loaded = create())) return *loaded;
    if (create) error = "not a web engine module";
    foundation::logf("web: the web engine could not be loaded: %s", error.empty() ? "module not found" : error.c_str());
    std::fprintf(stderr, "kelvo: the web engine (%s) could not be loaded: %s\n", KELVO_WEB_ENGINE_FILE,
                 error.empty() ? "module not found" : error.c_str());
    std::abort();
}

}  // namespace web::engine

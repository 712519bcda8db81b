#include <cstdio>
#include <mutex>

#include "platform/foundation/Module.h"
#include "platform/text/IcuFunctions.h"

namespace text {

const IcuFunctions* icu() {
    static std::once_flag once;
    static const IcuFunctions* functions = nullptr;
    std::call_once(once, [] {
        std::string error;
        auto entry = reinterpret_cast<const IcuFunctions* (*)()>(
            foundation::moduleSymbol(KELVO_ICU_MODULE_FILE, KELVO_ICU_MODULE_PATH, "kelvo_icu_functions", &error));
        if (entry) functions = entry();
        if (!functions) std::fprintf(stderr, "kelvo: the text module (%s) could not be loaded: %s\n",
                                     KELVO_ICU_MODULE_FILE, error.c_str());
    });
    return functions;
}

}  // namespace text

#include <cstdio>
#include <mutex>

#include "platform/foundation/Module.h"
#include "platform/text/IcuFunctions.h"

namespace text {

#ifdef KELVO_ICU_LINKED
// A sanitizer build links the module's code with the program: this toolchain's LeakSanitizer
// crashes walking the thread-local storage of libraries loaded after start.
extern "C" const IcuFunctions* kelvo_icu_functions();

const IcuFunctions* icu() { return kelvo_icu_functions(); }
#else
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
#endif

}  // namespace text

#pragma once

#include <string>

namespace foundation {

// The address of `symbol` in the module file `fileName`, loaded (once per process, by the
// dynamic loader) from beside the program first - an installed client - then from
// `buildPath`, where the build put it. Never from a setting or the environment: whoever
// names a module runs code. Null when no module gives it; `error` then says why.
void* moduleSymbol(const char* fileName, const char* buildPath, const char* symbol, std::string* error = nullptr);

}  // namespace foundation

#pragma once

#include <string>

namespace foundation {

// The address of `symbol` in the module file `fileName`, loaded (once per process, by the
// dynamic loader) from beside the program: an installed client, or the client in its build
// folder, where the build puts the modules. Only the build's own tests, benchmarks and fuzz
// targets, which run from elsewhere in the build tree, fall back to `buildPath`, where the
// build put the module; the client never does, so a client copied away from its modules
// loads none. Never from a setting, the working directory or the environment: whoever
// names a module runs code. A module is loaded only when moduleTrustProblem finds nothing
// against it. Null when no module gives it; `error` then says why.
void* moduleSymbol(const char* fileName, const char* buildPath, const char* symbol, std::string* error = nullptr);

// A program file the running program starts (a helper process), found as a module is:
// beside the running program, and for the build's own tests, benchmarks and fuzz targets
// also at `buildPath`; only a file moduleTrustProblem finds nothing against. Empty when
// none is found; `error` then says why.
std::string trustedProgramPath(const char* fileName, const char* buildPath, std::string* error = nullptr);

// Why the module at `path` may not be loaded, or empty when it may: the file (links
// followed) must be a regular file, and it and every folder above it must belong to the
// user or root and be writable by no one else. A folder others may write is allowed above
// when it is sticky (as /tmp is): no one else can then move or replace what is in it.
// Group write is no one else's when the group is the user's own private group (named as
// the user, no other member), as Debian gives each user with a umask of 002.
std::string moduleTrustProblem(const std::string& path);

}  // namespace foundation

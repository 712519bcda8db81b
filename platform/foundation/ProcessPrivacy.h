#pragma once

#include <string>

namespace foundation {

// For a process that holds secrets (a login token, session cookies), called first thing at
// its start: it writes no core file (its core limit becomes 0, soft and hard, so neither it
// nor the children it starts can raise it again), and no other process of the user's may
// attach to it or read its memory, its open files or its environment through /proc (the
// kernel's non-dumpable mark; only a process holding the ptrace capability still can).
// The mark also makes the process's /proc files root's; the process itself keeps reaching
// its own. Answers what could not be set, or empty.
std::string keepMemoryPrivate();

}  // namespace foundation

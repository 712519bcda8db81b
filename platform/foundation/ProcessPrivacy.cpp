/*
 * Sets the core-file limit to zero and clears the process's dumpable mark, collecting each
 * failure's strerror text joined by "; ".
 */
#include "platform/foundation/ProcessPrivacy.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace foundation {

std::string keepMemoryPrivate() {
    std::string failed;
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) failed = std::string("core limit: ") + std::strerror(errno);
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        failed += (failed.empty() ? "" : "; ") + std::string("non-dumpable mark: ") + std::strerror(errno);
    }
    return failed;
}

}  // namespace foundation

#pragma once

#include <vector>

#include "tools/platform-server/PlatformServer.h"

namespace platformserver {

// A few hundred schools for the school list and the region tree, after the standard
// ones: codes "k001"..., site ids "9001"...
std::vector<School> schoolList();

}  // namespace platformserver

#pragma once

#include <string>

namespace testsupport {

// A fresh folder under the test binary's temporary root.
std::string makeTempDir(const std::string& prefix = "t");
// The source tree (for fixtures and resources).
std::string sourceDir();

}  // namespace testsupport

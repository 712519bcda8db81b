#pragma once

#include <string>

namespace testsupport {

// A fresh folder under the test binary's temporary root.
std::string makeTempDir(const std::string& prefix = "t");
// The source tree (for fixtures and resources).
std::string sourceDir();

// Switches the C library's number formatting to a comma-decimal locale while it lives. The
// system's German locale serves when installed; otherwise one is made in a folder of the
// test's own from the system's locale sources.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const;

private:
    bool use();
    std::string previous_;
    bool ownPath_ = false;
};

}  // namespace testsupport

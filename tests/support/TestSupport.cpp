/*
 * Implements the test helpers. makeTempDir creates unique temporary folders with mkdtemp,
 * sourceDir reads the source tree from an environment variable, and CommaLocale switches
 * LC_NUMERIC to a German locale.
 */
#include "tests/support/TestSupport.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

std::string makeTempDir(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / ("kelvo-" + prefix + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // template.
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

std::string sourceDir() {
    const char* s = std::getenv("KELVO_SOURCE_DIR");
    return s ? s : ".";
}

// The current setting is copied into a string first, because the pointer setlocale returns may be
// overwritten by the next setlocale call.
CommaLocale::CommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    if (use()) return;
    const std::string dir = makeTempDir("locale");
    const std::string command = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    ::setenv("LOCPATH", dir.c_str(), 1);
    ownPath_ = true;
    use();
}

CommaLocale::~CommaLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    if (ownPath_) ::unsetenv("LOCPATH");
}

bool CommaLocale::active() const { return std::string(std::localeconv()->decimal_point) == ","; }

bool CommaLocale::use() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
        if (std::setlocale(LC_NUMERIC, name) && active()) return true;
    return false;
}

}  // namespace testsupport

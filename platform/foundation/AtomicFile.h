#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Writes `bytes` to a temp file beside `path`, fsyncs it, then renames it over `path`
// (and fsyncs the folder): a crash leaves the old or the new file, never half of one.
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);
std::optional<std::string> readFile(const std::string& path);
// Moves a damaged or unreadable file out of the way, keeping earlier ones: to
// "<path>.corrupt", else "<path>.corrupt-1", "-2", ... The new name, or none when
// nothing could be moved. `keepInPlace`: the file stays at `path` too (a second link), for
// a caller that replaces it atomically next, so no crash can leave nothing there.
std::optional<std::string> setFileAside(const std::string& path, bool keepInPlace = false);
// True when something (even something unreadable) is at `path`.
bool pathExists(const std::string& path);

namespace testing {
// When set, writeFileAtomically stops after writing the temp file, before the rename,
// and reports failure: a crash at the worst moment.
void setInterruptBeforeRename(bool on);
}

}  // namespace foundation

#pragma once

#include <map>
#include <string>

namespace platformserver {

// The server's pictures by file name ("logo.png", "ad.gif", ...): the files of
// tools/platform-server/pictures, built into the server.
const std::map<std::string, std::string>& pictures();

}  // namespace platformserver

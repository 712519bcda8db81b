#pragma once

#include <functional>
#include <optional>
#include <string>

namespace network {

// What the request layer reads of the session store and the device identifiers, read
// at the moment a request is built. The defaults read the session store; tests may
// replace single readers and call resetSessionAccess() afterwards.
struct SessionAccess {
    std::function<bool()> isLocal;
    std::function<std::optional<std::string>()> localUrl;
    std::function<std::optional<std::string>()> localUrlVw;
    std::function<std::string()> deviceIdSt;
    std::function<std::string()> deviceIdVw;
};

SessionAccess& sessionAccess();
void resetSessionAccess();

}  // namespace network

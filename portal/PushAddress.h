#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace portal {

// The page address of a push's user info (its "payload" text), when it is one that may
// be loaded: http or https. Anything else is logged and gives none.
std::optional<std::string> pushAddress(const std::optional<nlohmann::json>& userInfo);

}  // namespace portal

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Bytes as lower-case hexadecimal, two digits a byte: any byte survives JSON this way.
std::string toHex(std::string_view bytes);
// Either case is read; an odd length or a character that is no digit gives nothing.
std::optional<std::string> fromHex(std::string_view text);

}  // namespace foundation

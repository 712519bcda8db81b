/*
 * Converts bytes to lower-case hexadecimal and back, high nibble first.
 */
#include "platform/foundation/Hex.h"

namespace foundation {

std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // A byte 0xA7 gives 'a' (0xA7 >> 4 is 10), then '7' (0xA7 & 15).
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> fromHex(std::string_view text) {
    // Checked first so that text[i + 1] below is always in range.
    if (text.size() % 2) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "4a" gives hi 4 and lo 10, so the byte 0x4A.
        out += char(hi << 4 | lo);
    }
    return out;
}

}  // namespace foundation

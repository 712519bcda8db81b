// Hexadecimal colours from pages and settings (themeColor and the like), and back.

#include "common/ui/UIColorExtension.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string hex = fuzz::text(data, size);
    auto colour = colorWithHexString(hex);
    (void)colorWithHexString(hexWithColor(colour));
    (void)colorWithHexString(hex, 0.5);
    std::int64_t number = 0;
    for (std::size_t i = 0; i < size && i < 8; ++i) number = (number << 8) | data[i];
    (void)hexWithColor(colorWithHex(number));
    (void)ToHex(static_cast<std::int32_t>(number));
    return 0;
}

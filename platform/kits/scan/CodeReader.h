#pragma once

#include <cstddef>
#include <cstdint>

// The barcode reader's entry, in a module of its own (ZXing) loaded by the first scan:
// reads the codes of the formats in `formats` (bits below) from a w x h picture of 8-bit
// luminance, calling `found` with each one's format bit and text (UTF-8). Answers how many.
namespace scan::barcode {

enum : unsigned { kQRCode = 1, kEAN13 = 2, kEAN8 = 4, kCode128 = 8 };

using Found = void (*)(void* context, unsigned format, const char* text, std::size_t length);
using ReadFunction = int (*)(const std::uint8_t* luminance, int width, int height, unsigned formats, Found found,
                             void* context);

}  // namespace scan::barcode

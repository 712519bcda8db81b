#pragma once

#include <cstddef>
#include <cstdint>

// The barcode reader (ZXing): reads the codes of the formats in `formats` (bits below) from
// a w x h picture of 8-bit luminance, calling `found` with each one's format bit and text
// (UTF-8). Answers how many. ZXing can abort the process on an outside picture (a failed
// assertion), so only the media helper links it; the client asks the helper
// (MediaHelper::searchCodes).
namespace scan::barcode {

enum : unsigned { kQRCode = 1, kEAN13 = 2, kEAN8 = 4, kCode128 = 8 };

using Found = void (*)(void* context, unsigned format, const char* text, std::size_t length);
int read(const std::uint8_t* luminance, int width, int height, unsigned formats, Found found, void* context);

}  // namespace scan::barcode

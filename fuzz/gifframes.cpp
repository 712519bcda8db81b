// GIF frame counting: the count read from a GIF's blocks before anything is decoded, against
// the frames gdk-pixbuf itself decodes from the same bytes fed the same way. The frame cap
// rests on the two agreeing: a file that gdk-pixbuf reads as more frames than were counted
// would decode past the cap, and one it reads as fewer would animate frames that are not there.

#include "fuzz/FuzzSupport.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = fuzz::text(data, size);
    if (bytes.size() < 13 || bytes.compare(0, 4, "GIF8") != 0) return 0;
    // The block structure is what is compared: a small logical screen keeps each decode cheap.
    const unsigned width = static_cast<unsigned char>(bytes[6]) | unsigned(static_cast<unsigned char>(bytes[7])) << 8;
    const unsigned height = static_cast<unsigned char>(bytes[8]) | unsigned(static_cast<unsigned char>(bytes[9])) << 8;
    if (width * height > 64 * 64) return 0;
    const int counted = graphics::gifFrameCount(bytes);
    if (counted < 0) return 0;  // refused before decoding
    const int decoded = graphics::decodedGifFrameCount(bytes, counted + 1);
    if (decoded >= 0 && decoded != counted) __builtin_trap();
    if (counted <= graphics::Image::kMaxGifFrames) {
        const auto frames = graphics::Image::framesFromData(bytes);
        if (decoded > 0 && frames.size() > std::size_t(decoded)) __builtin_trap();
    }
    return 0;
}

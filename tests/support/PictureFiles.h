#pragma once

// Small picture files made in the tests themselves: GIFs of any shape (frames outside the
// screen, many large frames) and an SVG that asks for a huge blur.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace testsupport {

// A GIF's image data: `indices` (one colour index a pixel) LZW-coded with codes that start
// at minCodeSize + 1 bits, in sub-blocks, with the terminating empty block.
inline std::string gifImageData(const std::vector<std::uint8_t>& indices, int minCodeSize) {
    const unsigned clear = 1u << minCodeSize, end = clear + 1;
    std::vector<std::uint16_t> next(4096u * 256u, 0);  // code x colour -> longer code
    std::string out(1, char(minCodeSize)), block;
    std::uint32_t bits = 0;
    int count = 0;
    unsigned size = minCodeSize + 1, top = end;
    auto put = [&](unsigned code) {
        bits |= code << count;
        count += int(size);
        while (count >= 8) {
            block.push_back(char(bits & 255));
            bits >>= 8;
            count -= 8;
            if (block.size() == 255) {
                out += char(255) + block;
                block.clear();
            }
        }
    };
    put(clear);
    int current = -1;
    for (std::uint8_t k : indices) {
        if (current < 0) {
            current = k;
            continue;
        }
        if (const auto longer = next[std::size_t(current) * 256 + k]) {
            current = longer;
            continue;
        }
        put(unsigned(current));
        next[std::size_t(current) * 256 + k] = std::uint16_t(++top);
        if (top >= (1u << size)) ++size;
        if (top == 4095) {
            put(clear);
            std::fill(next.begin(), next.end(), 0);
            size = minCodeSize + 1;
            top = end;
        }
        current = k;
    }
    if (current >= 0) put(unsigned(current));
    put(end);
    if (count > 0) block.push_back(char(bits & 255));
    if (!block.empty()) out += char(block.size()) + block;
    out.push_back(0);
    return out;
}

struct GifFrame {
    int left = 0, top = 0, width = 1, height = 1;
    int disposal = 1;  // -1: no graphic control block before the frame
    int delayCentiseconds = 10;
    std::uint8_t colour = 1;  // every pixel of the frame
};

// A GIF89a of a `width` x `height` screen with a four-colour table (black, red, green,
// blue) and the frames given, each one colour; more than one frame loops forever.
inline std::string gif(int width, int height, const std::vector<GifFrame>& frames) {
    auto le = [](int v) { return std::string{char(v & 255), char((v >> 8) & 255)}; };
    std::string out = "GIF89a" + le(width) + le(height) + std::string{char(0x81), 0, 0};
    out += std::string("\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12);
    if (frames.size() > 1) out += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    std::map<std::tuple<int, int, int>, std::string> coded;  // frames of one shape and colour share it
    for (const auto& f : frames) {
        if (f.disposal >= 0)
            out += std::string{char(0x21), char(0xF9), 4, char((f.disposal & 7) << 2)} + le(f.delayCentiseconds) +
                   std::string{0, 0};
        out += char(0x2C) + le(f.left) + le(f.top) + le(f.width) + le(f.height) + char(0);
        auto& data = coded[{f.width, f.height, f.colour}];
        if (data.empty()) data = gifImageData(std::vector<std::uint8_t>(std::size_t(f.width) * f.height, f.colour), 2);
        out += data;
    }
    return out + ";";
}

// A 50 x 50 frame at left 100 of a 16 x 1 screen, disposed of to the background before the
// next: gdk-pixbuf clears the frame's rectangle with a negative length.
inline std::string gifFrameOutsideTheScreen() { return gif(16, 1, {{100, 0, 50, 50, 2, 10, 1}, {0, 0, 16, 1, 1, 10, 2}}); }

// As the public GIF suite's frames out of bounds: a 100 x 100 screen, four frames of 1 s, the
// first kept (disposal 1) at x 200, past the screen's right edge; the others red, green,
// blue squares within it.
inline std::string gifFramesOutOfBounds() {
    return gif(100, 100,
               {{200, 0, 10, 10, 1, 100, 1}, {0, 0, 50, 50, 1, 100, 2}, {50, 50, 50, 50, 1, 100, 3}, {0, 50, 50, 50, 1, 100, 1}});
}

// A 41-byte GIF whose 2049 x 1 screen, black and red, holds one frame that says it is
// 64257 x 8193.
inline std::string gifFrameLargerThanItsScreen() {
    std::string out("GIF89a\x01\x08\x01\x00\x80\x00\x00\x00\x00\x00\xFF\x00\x00", 19);
    out += std::string("\x2C\x00\x00\x00\x00\x01\xFB\x01\x20\x00", 10);
    // Code size 2 and one sub-block: its first 79 pixels, red.
    out += std::string("\x02\x08\x8C\x8F\xA9\xCB\xED\x0F\x43\x01\x00;", 12);
    return out;
}

// 300 frames of 4096 x 4096, each as large as the screen.
inline std::string gifOfManyLargeFrames() {
    std::vector<GifFrame> frames;
    for (int i = 0; i < 300; ++i) frames.push_back({0, 0, 4096, 4096, 1, 4, std::uint8_t(1 + i % 3)});
    return gif(4096, 4096, frames);
}

// A small SVG of a large picture blurred over thousands of pixels.
inline std::string svgWithAHugeBlur() {
    std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='4000'>"
        "<filter id='f' x='-50%' y='-50%' width='200%' height='200%'>"
        "<feGaussianBlur stdDeviation='2000'/><feGaussianBlur stdDeviation='1500'/></filter>";
    for (int i = 0; i < 8; ++i) {
        const std::string at = std::to_string(i * 500);
        svg += "<rect x='" + at + "' y='" + at + "' width='1000' height='1000' fill='#" +
               std::string(i % 2 ? "f00" : "00f") + "' filter='url(#f)'/>";
    }
    return svg + "</svg>";
}

}  // namespace testsupport

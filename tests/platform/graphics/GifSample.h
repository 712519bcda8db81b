#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A looping GIF of four colours: each frame is one colour index per pixel (w * h) and its
// delay in hundredths of a second. The picture data is written without compression (a
// clear code before every two pixels keeps the codes three bits wide).
inline std::string gifSample(int w, int h, const std::array<std::array<std::uint8_t, 3>, 4>& palette,
                             const std::vector<std::pair<std::vector<std::uint8_t>, int>>& frames) {
    std::string out = "GIF89a";
    auto u16 = [&](int v) {
        out += char(v & 255);
        out += char((v >> 8) & 255);
    };
    u16(w);
    u16(h);
    out += char(0x81);  // a global table of 4 colours
    out += char(0);
    out += char(0);
    for (const auto& c : palette) out.append({char(c[0]), char(c[1]), char(c[2])});
    out += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    u16(0);  // loop for ever
    out += char(0);
    for (const auto& [pixels, delay] : frames) {
        out += "\x21\xF9\x04";
        out += char(0x04);  // keep the frame in place
        u16(delay);
        out += char(0);
        out += char(0);
        out += char(0x2C);
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        out += char(0);
        out += char(2);  // minimum code size
        std::string data;
        std::uint32_t bits = 0;
        int count = 0;
        auto code = [&](std::uint32_t c) {
            bits |= c << count;
            count += 3;
            while (count >= 8) {
                data += char(bits & 255);
                bits >>= 8;
                count -= 8;
            }
        };
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (i % 2 == 0) code(4);
            code(pixels[i] & 3);
        }
        code(5);
        if (count > 0) data += char(bits & 255);
        for (std::size_t i = 0; i < data.size(); i += 255) {
            const std::string block = data.substr(i, 255);
            out += char(block.size());
            out += block;
        }
        out += char(0);
    }
    out += char(0x3B);
    return out;
}

}  // namespace testsupport

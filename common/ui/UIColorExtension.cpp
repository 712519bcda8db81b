#include "common/ui/UIColorExtension.h"

#include <algorithm>
#include <cctype>

namespace {

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    // ASCII blanks plus U+00A0, U+3000 and the other Unicode spaces met in pasted text.
    auto leadingSpace = [&](std::size_t i) -> std::size_t {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (isBlank(c)) return 1;
        if (c == 0xC2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) == 0xA0 ||
                                              static_cast<unsigned char>(s[i + 1]) == 0x85)) {
            return 2;
        }
        if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            static_cast<unsigned char>(s[i + 2]) == 0x80) {
            return 3;
        }
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
            unsigned char d = static_cast<unsigned char>(s[i + 2]);
            if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
        }
        return 0;
    };
    while (b < e) {
        std::size_t n = leadingSpace(b);
        if (!n) break;
        b += n;
    }
    while (e > b) {
        bool cut = false;
        for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(3)}) {
            if (e >= b + n && leadingSpace(e - n) == n) {
                e -= n;
                cut = true;
                break;
            }
        }
        if (!cut) break;
    }
    return s.substr(b, e - b);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a pair as a hex number: leading blanks skipped, then digits up to the first
// character that is not one. No digit at all reads as 0.
unsigned scanPair(const std::string& pair) {
    std::size_t i = 0;
    while (i < pair.size() && isBlank(static_cast<unsigned char>(pair[i]))) ++i;
    unsigned v = 0;
    for (; i < pair.size(); ++i) {
        int d = hexDigit(pair[i]);
        if (d < 0) break;
        v = v * 16 + unsigned(d);
    }
    return v;
}

std::string digitText(int v) {
    if (v >= 10 && v <= 15) return std::string(1, char('A' + (v - 10)));
    return std::to_string(v);
}

}  // namespace

ui::Color colorWithHexString(const std::string& hex) { return colorWithHexString(hex, 1.0); }

ui::Color colorWithHexString(const std::string& hex, double alpha) {
    std::string s = trimmed(hex);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (s.size() < 6) return ui::Color::clear();
    if (s.rfind("0X", 0) == 0) s = s.substr(2);
    if (s.rfind("#", 0) == 0) s = s.substr(1);
    if (s.size() != 6) return ui::Color::clear();
    float r = float(scanPair(s.substr(0, 2))) / 255.0f;
    float g = float(scanPair(s.substr(2, 2))) / 255.0f;
    float b = float(scanPair(s.substr(4, 2))) / 255.0f;
    return {double(r), double(g), double(b), alpha};
}

ui::Color colorWithHex(std::int64_t hex) { return colorWithHex(hex, 1.0); }

ui::Color colorWithHex(std::int64_t hex, double alpha) {
    double r = double((hex >> 16) & 0xFF) / 255.0;
    double g = double((hex >> 8) & 0xFF) / 255.0;
    double b = double(hex & 0xFF) / 255.0;
    return {r, g, b, alpha};
}

std::string ToHex(std::int32_t value) {
    int high = value / 16;
    int low = value - 16 * high;
    return digitText(high) + digitText(low);
}

std::string hexWithColor(const ui::Color& color) {
    auto part = [](double c) { return ToHex(std::int32_t(c * 255)); };
    return "#" + part(color.red) + part(color.green) + part(color.blue);
}

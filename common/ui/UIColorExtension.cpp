#include "common/ui/UIColorExtension.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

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

// Splits UTF-8 text into characters counted as the text's length counts them: one
// per UTF-16 unit, so a character outside the BMP takes two places (the second one
// empty). Lengths must not count bytes: "#" and two CJK characters is 3 long, not 7.
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        n = std::min(n, s.size() - i);
        out.push_back(s.substr(i, n));
        if (n == 4) out.emplace_back();
        i += n;
    }
    return out;
}

// Reads a pair as a hex number: leading blanks skipped, then digits up to the first
// character that is not one. No digit at all reads as 0.
unsigned scanPair(const std::string& first, const std::string& second) {
    unsigned v = 0;
    bool leading = true;
    for (const std::string* ch : {&first, &second}) {
        if (ch->size() == 1 && leading && isBlank(static_cast<unsigned char>((*ch)[0]))) continue;
        leading = false;
        int d = ch->size() == 1 ? hexDigit((*ch)[0]) : -1;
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
    std::vector<std::string> c = characters(s);
    if (c.size() < 6) return ui::Color::clear();
    if (c[0] == "0" && c[1] == "X") c.erase(c.begin(), c.begin() + 2);
    if (!c.empty() && c[0] == "#") c.erase(c.begin());
    if (c.size() != 6) return ui::Color::clear();
    float r = float(scanPair(c[0], c[1])) / 255.0f;
    float g = float(scanPair(c[2], c[3])) / 255.0f;
    float b = float(scanPair(c[4], c[5])) / 255.0f;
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
    // Out-of-range components (extended colours) stay within the integer's range
    // rather than overflow it.
    auto part = [](double c) {
        double v = c * 255;
        if (!(v == v)) v = 0;
        v = std::clamp(v, double(std::numeric_limits<std::int32_t>::min()),
                       double(std::numeric_limits<std::int32_t>::max()));
        return ToHex(std::int32_t(v));
    };
    return "#" + part(color.red) + part(color.green) + part(color.blue);
}

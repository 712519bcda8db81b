/*
 * Estimates the size of text without a font engine and holds the process's measurer, which is the
 * installed one if set, else the estimate. measure() decodes the text to code points, gives each
 * wide character one em and each other character a fixed fraction of one, and wraps each paragraph
 * greedily against limit.width. setTextMeasurer() and textMeasurer() share one mutex-guarded slot.
 */
#include "platform/text/TextMeasure.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/text/IcuFunctions.h"
#include "platform/text/Unicode.h"

namespace text {
namespace {

// Nothing before U+1100 is wide, so most texts never need ICU here.
bool isWide(char32_t c) {
    // Below U+1100 ICU is not called. When the module is absent, every character counts as narrow.
    if (c < 0x1100) return false;
    auto* f = icu();
    return f && f->isWide(c);
}

// U+3000, the ideographic space, counts as a blank of one narrow advance.
bool isBreakingSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }

std::mutex& measurerMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const TextMeasurer>& installedMeasurer() {
    static std::shared_ptr<const TextMeasurer> measurer;
    return measurer;
}

}  // namespace

Size EstimateTextMeasurer::measure(std::string_view utf8, const FontDescription& font, Size limit) const {
    std::u16string s = toUtf16(utf8);
    std::u32string chars;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A surrogate pair is joined into one code point: D83D DE00 gives U+1F600. An unpaired
        // surrogate is kept as its own value.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        chars.push_back(c);
    }
    if (chars.empty()) return {};

    // A size of zero or less uses 17. At 17: narrow is 9.35 (10.2 bold) and the line height is
    // 20.4.
    const double em = font.size > 0 ? font.size : 17;
    const double narrow = em * (font.bold ? 0.6 : 0.55);
    const double lineHeight = em * 1.2;
    // A limit width of zero or less gives maxWidth 0, against which every word counts as too wide.
    const double maxWidth = limit.width > 0 ? limit.width : 0;
    auto advance = [&](char32_t c) { return isWide(c) ? em : narrow; };

    double widest = 0;
    int lines = 0;
    // One paragraph per hard line break; each wraps greedily at blanks, inside a word
    // only when the word alone is wider than the line, and between wide characters.
    std::size_t i = 0;
    while (i <= chars.size()) {
        std::size_t end = i;
        while (end < chars.size() && chars[end] != U'\n' && chars[end] != 0x2028 && chars[end] != 0x2029) ++end;
        double line = 0;    // width up to the last visible character
        // Blanks are added only when a visible character follows on the same line. Blanks at a
        // line's start or end never widen it.
        double pending = 0; // blanks not yet followed by anything
        int paragraphLines = 1;
        std::size_t k = i;
        while (k < end) {
            if (isBreakingSpace(chars[k])) {
                pending += narrow;
                ++k;
                continue;
            }
            // A wide character is a word by itself. A narrow word ends at a blank or at a wide
            // character.
            std::size_t wordEnd = k + 1;
            if (!isWide(chars[k])) {
                while (wordEnd < end && !isBreakingSpace(chars[wordEnd]) && !isWide(chars[wordEnd])) ++wordEnd;
            }
            double word = 0;
            for (std::size_t j = k; j < wordEnd; ++j) word += advance(chars[j]);
            auto breakLine = [&] {
                widest = std::max(widest, line);
                ++paragraphLines;
                line = 0;
            };
            // The line wraps before a word when the blanks plus the word do not fit. A word at the
            // start of a line never causes a wrap before itself.
            if (line > 0 && line + pending + word > maxWidth) {
                breakLine();
            } else if (line > 0) {
                line += pending;
            }
            // Example: with maxWidth 20 and narrow 9.35, "abc" is 28.05 wide. "a" and "b" fit
            // (18.7), and "c" wraps, giving the lines "ab" and "c".
            if (word > maxWidth) {
                // A word wider than the line breaks between characters.
                for (std::size_t j = k; j < wordEnd; ++j) {
                    double a = advance(chars[j]);
                    if (line > 0 && line + a > maxWidth) breakLine();
                    line += a;
                }
            } else {
                line += word;
            }
            pending = 0;
            k = wordEnd;
        }
        widest = std::max(widest, line);
        lines += paragraphLines;
        if (end >= chars.size()) break;
        i = end + 1;
        // "a\n" measures one line, while "a\n\nb" measures three.
        if (i == chars.size()) break;  // a final line break adds no line
    }
    // The width is capped at maxWidth. The height is capped only when limit.height is positive.
    Size size{std::min(widest, maxWidth), lines * lineHeight};
    if (limit.height > 0) size.height = std::min(size.height, limit.height);
    return size;
}

void setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer) {
    std::lock_guard lock(measurerMutex());
    installedMeasurer() = std::move(measurer);
}

std::shared_ptr<const TextMeasurer> textMeasurer() {
    // The estimate is built once and returned whenever nothing is installed;
    // setTextMeasurer(nullptr) goes back to it. Callers hold a shared_ptr, so a replaced measurer
    // stays usable by whoever still has it.
    static const auto estimate = std::make_shared<EstimateTextMeasurer>();
    std::lock_guard lock(measurerMutex());
    if (installedMeasurer()) return installedMeasurer();
    return estimate;
}

}  // namespace text

#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace text {

struct FontDescription {
    std::string family;  // empty: the system font
    double size = 17;    // points
    bool bold = false;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// Measures how much room a text takes in a font, word-wrapped within `limit.width`
// and no taller than `limit.height`.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual Size measure(std::string_view utf8, const FontDescription& font, Size limit) const = 0;
};

// A rough measure that needs no font machinery: Latin characters about half an em
// wide, wide (CJK) characters a full em, lines 1.2 em high, wrapped at blanks.
class EstimateTextMeasurer final : public TextMeasurer {
public:
    Size measure(std::string_view utf8, const FontDescription& font, Size limit) const override;
};

// The process-wide measurer (the estimate until the UI layer installs a real one).
// Passing null restores the estimate. Safe to call from any thread.
void setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);
std::shared_ptr<const TextMeasurer> textMeasurer();
inline Size measureText(std::string_view utf8, const FontDescription& font, Size limit) {
    return textMeasurer()->measure(utf8, font, limit);
}

}  // namespace text

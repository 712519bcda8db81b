#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace graphics {
class Canvas;
}

namespace ui {

using graphics::Color;
using graphics::EdgeInsets;
using graphics::Point;
using graphics::Rect;
using graphics::Size;
using graphics::Transform;

// A font: family (empty = the system font, Noto Sans CJK), size in points, weight.
struct Font {
    std::string family;
    double pointSize = 17;
    bool bold = false;

    static Font systemFont(double size) { return {"", size, false}; }
    static Font boldSystemFont(double size) { return {"", size, true}; }
    Font withSize(double size) const { return {family, size, bold}; }

    // Metrics in points, from the font itself.
    double lineHeight() const;
    double ascender() const;
    double descender() const;  // negative, below the baseline
    bool operator==(const Font&) const = default;
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

// A range of UTF-16 code units, as the phone platform counts text.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool contains(std::size_t i) const { return i >= location && i < end(); }
    bool operator==(const TextRange&) const = default;
};
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<bool> underline;
    std::optional<double> lineSpacing;  // paragraph style
    std::optional<TextAlignment> alignment;
    std::optional<std::string> link;
    // Later values win where set.
    void merge(const TextAttributes& o);
    bool operator==(const TextAttributes&) const = default;
};

class AttributedString {
public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    std::size_t length() const;  // UTF-16 units
    void addAttributes(const TextAttributes& attributes, TextRange range);
    void setAttributes(const TextAttributes& attributes, TextRange range);
    // The attributes in force at one UTF-16 index.
    TextAttributes attributesAt(std::size_t index) const;
    const std::vector<Run>& runs() const { return runs_; }
    // First occurrence of `needle`, in UTF-16 units; location kNotFound when absent.
    TextRange rangeOf(const std::string& needle) const;
    bool operator==(const AttributedString&) const = default;

private:
    std::string text_;
    std::vector<Run> runs_;
};

// UTF-16 <-> UTF-8 offsets of a UTF-8 text.
std::size_t utf16Length(const std::string& utf8);
std::size_t utf8OffsetForUtf16(const std::string& utf8, std::size_t utf16Index);
std::size_t utf16IndexForUtf8(const std::string& utf8, std::size_t byteOffset);

// How a block of text is laid out.
struct TextStyle {
    Font font = Font::systemFont(17);
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::TruncatingTail;
    int numberOfLines = 1;  // 0: any number
    double lineSpacing = 0;
};

// Measures text laid out from the line-fragment origin: maxWidth <= 0 means no limit;
// numberOfLines 0 means any. Sizes are unrounded.
Size measureText(const std::string& text, const Font& font, double maxWidth = 0, int numberOfLines = 0);
Size measureText(const AttributedString& text, const TextStyle& style, double maxWidth = 0);
// Starts setting up the fonts (fontconfig, then each of `fonts`) on the pool, so that the
// first text measured does not wait for it: a start calls it before opening the display.
void prepareText(std::vector<Font> fonts);
// Number of lines the text takes at that width.
int lineCount(const AttributedString& text, const TextStyle& style, double maxWidth);

// Draws text into `rect` (vertically centred, as a label draws).
void drawText(graphics::Canvas& canvas, const AttributedString& text, const TextStyle& style, const Rect& rect,
              bool verticallyCentred = true);
// The UTF-16 index of the character under `p` (rect coordinates, laid out as drawText
// would), or kNotFound when the point lies on no character.
std::size_t characterIndexAt(const AttributedString& text, const TextStyle& style, const Rect& rect, Point p);

}  // namespace ui

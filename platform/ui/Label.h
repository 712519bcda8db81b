#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace ui {

// A text label: plain text in one font and colour, or attributed text with ranges.
class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);
    std::string className() const override { return "Label"; }

    const std::string& text() const { return attributed_.string(); }
    void setText(const std::string& t);
    // Attributed text; ranges without a font or colour take the label's.
    const AttributedString& attributedText() const { return attributed_; }
    void setAttributedText(const AttributedString& t);
    bool hasAttributedText() const { return hasAttributed_; }
    const Font& font() const { return style_.font; }
    void setFont(const Font& f);
    const Color& textColor() const { return style_.color; }
    void setTextColor(const Color& c) {
        if (style_.color == c) return;
        style_.color = c;
        setNeedsDisplay();
    }
    TextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(TextAlignment a) {
        if (style_.alignment == a) return;
        style_.alignment = a;
        setNeedsDisplay();
    }
    int numberOfLines() const { return style_.numberOfLines; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return style_.lineBreakMode; }
    void setLineBreakMode(LineBreakMode m);
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w);
    bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjustsFont_ = a; }
    const TextStyle& textStyle() const { return style_; }

    Size intrinsicContentSize() const override;
    Size intrinsicContentSizeForWidth(double width) const override;
    Size sizeThatFits(Size size) const override;
    void draw(graphics::Canvas& canvas, const Rect& bounds) const override;
    // The text as drawn (the label's font and colour under the runs' own).
    virtual AttributedString effectiveText() const;

protected:
    void textChanged();

private:
    // The text's size within a width limit (0: none), measured once per text, style and limit.
    Size measured(double limit) const;
    struct Measure {
        double limit = -1;  // -1: empty
        Size size;
    };
    // The last two limits asked for: the one-line size and the size at the laid-out width.
    mutable Measure measures_[2];
    mutable int nextMeasure_ = 0;

    AttributedString attributed_;
    bool hasAttributed_ = false;
    TextStyle style_;
    double preferredMaxLayoutWidth_ = 0;
    bool adjustsFont_ = false;
};

}  // namespace ui

/*
 * Implements the label with a two-slot measurement cache: sizes asked for at a width limit are
 * kept until the text or a layout style changes, and setters that receive the current value return
 * early without invalidating anything.
 */
#include "platform/ui/Label.h"

#include <algorithm>

#include "platform/graphics/Canvas.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

Label::Label() {
    setUserInteractionEnabled(false);
    setBackgroundColor(std::nullopt);
}

Label::Label(const Rect& frame) : Label() { setFrame(frame); }

void Label::textChanged() {
    // Marking the slots -1 empties them; every limit passed to measured is at least 0, so no
    // lookup matches until a slot is filled again.
    for (auto& m : measures_) m.limit = -1;
    View::Internal::intrinsicChanged(*this);
}

Size Label::measured(double limit) const {
    for (const auto& m : measures_) {
        if (m.limit == limit) return m.size;
    }
    // On a miss the slots are overwritten in turn, replacing the one filled longer ago.
    Measure& m = measures_[nextMeasure_];
    nextMeasure_ = (nextMeasure_ + 1) % 2;
    m.size = measureText(attributed_, style_, limit);
    m.limit = limit;
    return m.size;
}

void Label::setText(const std::string& t) {
    // Setting the same text again changes nothing (and asks for no layout).
    if (!hasAttributed_ && attributed_.runs().empty() && attributed_.string() == t) return;
    attributed_ = AttributedString(t);
    hasAttributed_ = false;
    textChanged();
}

void Label::setAttributedText(const AttributedString& t) {
    if (hasAttributed_ && attributed_ == t) return;
    attributed_ = t;
    hasAttributed_ = true;
    textChanged();
}

void Label::setFont(const Font& f) {
    if (style_.font == f) return;
    style_.font = f;
    textChanged();
}

void Label::setNumberOfLines(int n) {
    style_.numberOfLines = std::max(0, n);
    textChanged();
}

void Label::setLineBreakMode(LineBreakMode m) {
    style_.lineBreakMode = m;
    textChanged();
}

void Label::setPreferredMaxLayoutWidth(double w) {
    preferredMaxLayoutWidth_ = w;
    textChanged();
}

AttributedString Label::effectiveText() const { return attributed_; }

Size Label::intrinsicContentSize() const {
    double limit = style_.numberOfLines != 1 ? preferredMaxLayoutWidth_ : 0;
    // Single-line labels measure without a limit; a negative preferred width is clamped to 0, so
    // it can never match the -1 marker.
    return measured(std::max(0.0, limit));
}

Size Label::intrinsicContentSizeForWidth(double width) const {
    if (style_.numberOfLines == 1) return intrinsicContentSize();
    // A positive preferred width wins over the width offered by layout.
    double limit = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : width;
    return measured(limit > 0 ? limit : 0);
}

Size Label::sizeThatFits(Size size) const {
    double limit = style_.numberOfLines != 1 && size.width > 0 ? size.width : 0;
    return measured(limit);
}

void Label::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    drawText(canvas, effectiveText(), style_, bounds, true);
}

}  // namespace ui

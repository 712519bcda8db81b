/*
 * A one-line text entry that stores its text as UTF-8 but takes edit ranges in UTF-16 units,
 * converting them with the Text offset helpers before each byte edit. Focus is one file-level weak
 * pointer: becomeFirstResponder resigns any other focused field before taking it, and
 * resignFirstResponder clears it only while it still names this field. Typing and deleting start
 * editing when needed, pass the delegate's change check, then invalidate layout and send an
 * editing-changed control event; setText skips both the check and the event. Drawing insets the
 * text for the border and a visible left view, and shows the placeholder in grey while the text is
 * empty.
 */
#include "platform/ui/TextField.h"

#include "platform/graphics/Canvas.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

namespace {
// Weak, so a destroyed field reads as no responder; only becomeFirstResponder stores into it,
// always a TextField, which is what lets currentFirstResponder cast it back.
std::weak_ptr<View> gFirstResponder;
}

TextField::TextField() { setBackgroundColor(std::nullopt); }

void TextField::contentChanged() {
    View::Internal::invalidateLayout(*this);
}

void TextField::setText(const std::string& t) {
    text_ = t;
    contentChanged();
}

void TextField::setPlaceholder(const std::string& p) {
    placeholder_ = AttributedString(p);
    contentChanged();
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    if (leftView_) addSubview(leftView_);
}

TextField* TextField::currentFirstResponder() {
    auto v = gFirstResponder.lock();
    return v ? static_cast<TextField*>(v.get()) : nullptr;
}

bool TextField::isFirstResponder() const { return currentFirstResponder() == this; }

bool TextField::becomeFirstResponder() {
    // Already editing: succeeds without asking the delegate again or resending the begin events.
    if (editing_) return true;
    if (!isEnabled()) return false;
    auto d = delegate_.lock();
    if (d && !d->textFieldShouldBeginEditing(*this)) return false;
    // The old field is resigned first, so its did-end callbacks and events come before this
    // field's did-begin ones.
    if (auto* other = currentFirstResponder(); other && other != this) other->resignFirstResponder();
    gFirstResponder = weak_from_this();
    editing_ = true;
    setNeedsDisplay();
    if (d) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    // Resigning a field that is not editing is a successful no-op with no events.
    if (!editing_) return true;
    editing_ = false;
    setNeedsDisplay();
    // Guarded so that resigning this field never clears another field's focus.
    if (isFirstResponder()) gFirstResponder.reset();
    if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

bool TextField::replace(TextRange range, const std::string& s) {
    // A delegate veto leaves the text untouched, sends no event and returns false.
    if (auto d = delegate_.lock(); d && !d->shouldChangeCharactersInRange(*this, range, s)) return false;
    // UTF-16 indices become byte offsets: for "aé" (3 bytes), range {1,1} maps to bytes 1 to 3 and
    // replaces "é".
    std::size_t b0 = utf8OffsetForUtf16(text_, range.location);
    std::size_t b1 = utf8OffsetForUtf16(text_, range.end());
    text_.replace(b0, b1 - b0, s);
    contentChanged();
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

void TextField::insertText(const std::string& s) {
    // Input while not editing first tries to take focus; if that is refused (disabled field or
    // delegate veto) the input is dropped.
    if (!editing_ && !becomeFirstResponder()) return;
    // Always appends: an empty range at the end of the text.
    replace({utf16Length(text_), 0}, s);
}

void TextField::deleteBackward() {
    if (!editing_ && !becomeFirstResponder()) return;
    std::size_t n = utf16Length(text_);
    // Empty text: nothing to delete and no event.
    if (n == 0) return;
    // One character back (a surrogate pair counts as one).
    std::size_t last = utf16IndexForUtf8(text_, [&] {
        std::size_t i = text_.size();
        do {
            --i;
        } while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80);
        return i;
    }());
    replace({last, n - last}, "");
}

void TextField::pressReturn() {
    auto d = delegate_.lock();
    // The delegate's answer is ignored; the did-end-on-exit event is sent either way, and editing
    // does not end here.
    if (d) d->textFieldShouldReturn(*this);
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
}

bool TextField::handleTap(Point) {
    // A disabled field still consumes the tap, without taking focus.
    if (!isEnabled()) return true;
    becomeFirstResponder();
    return true;
}

Size TextField::intrinsicContentSize() const {
    double h = font_.lineHeight();
    // Width comes from the shown text, or the placeholder's plain string when empty; height is
    // always one font line.
    Size t = measureText(text_.empty() ? placeholder_.string() : displayedText(), font_);
    return {t.width, h};
}

std::string TextField::displayedText() const {
    if (!secure_) return text_;
    std::string out;
    // One bullet per UTF-16 unit, so a character outside the BMP shows as two bullets.
    for (std::size_t i = 0, n = utf16Length(text_); i < n; ++i) out += "•";
    return out;
}

void TextField::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    Rect r = bounds;
    if (border_ == TextBorderStyle::RoundedRect || border_ == TextBorderStyle::Line) {
        // Radius 5 for RoundedRect, square corners for Line; both then inset the text 7 points on
        // each side.
        canvas.strokeRoundedRect(bounds, border_ == TextBorderStyle::RoundedRect ? 5 : 0, 0.5, Color::grey(0.8));
        r = r.insetBy(7, 0);
    }
    // Room is made for the left view only when its mode matches the current editing state; Never
    // reserves nothing.
    if (leftView_ && (leftMode_ == TextFieldViewMode::Always || (leftMode_ == TextFieldViewMode::WhileEditing && editing_) ||
                      (leftMode_ == TextFieldViewMode::UnlessEditing && !editing_))) {
        double w = leftView_->frame().width();
        r = {r.x() + w, r.y(), r.width() - w, r.height()};
    }
    TextStyle st;
    st.font = font_;
    st.alignment = alignment_;
    st.numberOfLines = 1;
    st.lineBreakMode = LineBreakMode::Clipping;
    if (text_.empty()) {
        st.color = Color::grey(0.7);
        drawText(canvas, placeholder_, st, r, true);
    } else {
        st.color = textColor_;
        drawText(canvas, AttributedString(displayedText()), st, r, true);
    }
}

bool endEditing(View& root) {
    // Returns true when no focused field lies under root; otherwise the resign result.
    TextField* f = TextField::currentFirstResponder();
    if (f && f->isDescendantOf(&root)) return f->resignFirstResponder();
    return true;
}

}  // namespace ui

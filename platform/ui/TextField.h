#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Control.h"

namespace ui {

class TextField;

enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, EmailAddress, DecimalPad };
enum class ReturnKeyType { Default, Go, Next, Done, Search, Send };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    // range in UTF-16 units of the current text.
    virtual bool shouldChangeCharactersInRange(TextField&, TextRange, const std::string&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
};

// A one-line text entry. Tests type with insertText/deleteBackward and press return
// with pressReturn; editing events go out as control events.
class TextField : public Control {
public:
    TextField();
    std::string className() const override { return "TextField"; }

    const std::string& text() const { return text_; }
    // Programmatic change: no editing-changed event, as on the phone platform.
    void setText(const std::string& t);
    const std::string& placeholder() const { return placeholder_.string(); }
    void setPlaceholder(const std::string& p);
    const AttributedString& attributedPlaceholder() const { return placeholder_; }
    void setAttributedPlaceholder(const AttributedString& p) {
        placeholder_ = p;
        contentChanged();
    }
    const Font& font() const { return font_; }
    void setFont(const Font& f) {
        font_ = f;
        contentChanged();
    }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; setNeedsDisplay(); }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) {
        secure_ = s;
        contentChanged();
    }
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType k) { keyboard_ = k; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    TextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(TextFieldViewMode m) { clearMode_ = m; }
    TextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(TextBorderStyle b) { border_ = b; setNeedsDisplay(); }
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const { return leftMode_; }
    void setLeftViewMode(TextFieldViewMode m) { leftMode_ = m; }
    std::weak_ptr<TextFieldDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }

    bool isEditing() const { return editing_; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    static TextField* currentFirstResponder();

    // User input while editing (starts editing when needed).
    void insertText(const std::string& s);
    void deleteBackward();
    // The return key: asks the delegate, sends editing-did-end-on-exit.
    void pressReturn();

    bool handleTap(Point p) override;
    Size intrinsicContentSize() const override;
    void draw(graphics::Canvas& canvas, const Rect& bounds) const override;
    // What the field shows (bullets for secure entry).
    std::string displayedText() const;

private:
    bool replace(TextRange range, const std::string& s);
    // The text, placeholder or font changed: the field's intrinsic size with it.
    void contentChanged();
    std::string text_;
    AttributedString placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool secure_ = false;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
    TextBorderStyle border_ = TextBorderStyle::None;
    std::shared_ptr<View> leftView_;
    TextFieldViewMode leftMode_ = TextFieldViewMode::Never;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
};

// Ends editing of any text field in the tree under `root`.
bool endEditing(View& root);

}  // namespace ui

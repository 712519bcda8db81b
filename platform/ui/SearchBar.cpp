/*
 * Builds a grey bar holding one rounded white text field, inset 8 points at the sides and 10 at
 * top and bottom, and passes the field's user edits to a weakly held delegate.
 */
#include "platform/ui/SearchBar.h"

namespace ui {

SearchBar::SearchBar() {
    setBackgroundColor(Color::rgb255(201, 201, 206));
    field_ = std::make_shared<TextField>();
    field_->setBackgroundColor(Color::white());
    field_->layer().setCornerRadius(10);
    field_->setFont(Font::systemFont(17));
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    addSubview(field_);
    // The bar reports user edits only; a programmatic setText sends no event.
    field_->addTarget(
        [this](Control&) {
            if (auto d = delegate_.lock()) d->searchBarTextDidChange(*this, field_->text());
        },
        ControlEventEditingChanged);
}

// A width of 0 or less keeps the current frame width; the height is always kHeight.
Size SearchBar::sizeThatFits(Size size) const { return {size.width > 0 ? size.width : frame().width(), kHeight}; }

void SearchBar::layoutSubviews() {
    field_->setFrame(Rect(8, 10, std::max(0.0, bounds().width() - 16), std::max(0.0, bounds().height() - 20)));
}

}  // namespace ui

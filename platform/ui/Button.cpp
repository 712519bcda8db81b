/*
 * A button view that keeps titles, title colours, attributed titles, images and background images
 * in maps keyed by control state. For each, it picks the entry for the current state through a
 * fallback chain. Every setter and every state change calls refresh(), which copies the chosen
 * values into the button's own title label and image view and lays them out at once. Layout
 * centres the image and the title as one group inside the content insets, and the image and title
 * insets shift each piece without resizing it. draw() paints only the background image.
 */
#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/graphics/Canvas.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

Button::Button(ButtonType type) : type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setHidden(true);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setHidden(true);
    imageView_->setContentMode(ContentMode::Center);
    addSubview(imageView_);
    addSubview(titleLabel_);
    refresh();
}

// The exact state is tried first. Then disabled, selected and highlighted are each tried alone, in
// that order, when their bit is set, and normal comes last. Example: Highlighted|Selected with
// entries only for Selected and Normal misses the exact key and matches Selected.
template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) const {
    auto find = [&](unsigned s) -> std::optional<T> {
        auto it = m.find(s);
        if (it == m.end()) return std::nullopt;
        return it->second;
    };
    if (auto v = find(state)) return v;
    if (state & ControlStateDisabled) {
        if (auto v = find(ControlStateDisabled)) return v;
    }
    if (state & ControlStateSelected) {
        if (auto v = find(ControlStateSelected)) return v;
    }
    if (state & ControlStateHighlighted) {
        if (auto v = find(ControlStateHighlighted)) return v;
    }
    return find(ControlStateNormal);
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    // Passing nullopt removes the entry, so lookup falls back to another state rather than finding
    // an empty title.
    if (title) {
        titles_[state] = *title;
    } else {
        titles_.erase(state);
    }
    refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<Color> c, unsigned state) {
    if (c) {
        titleColors_[state] = *c;
    } else {
        titleColors_.erase(state);
    }
    refresh();
}

std::optional<Color> Button::titleColorForState(unsigned state) const { return lookup(titleColors_, state); }

void Button::setAttributedTitle(std::optional<AttributedString> t, unsigned state) {
    if (t) {
        attributedTitles_[state] = *t;
    } else {
        attributedTitles_.erase(state);
    }
    refresh();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
    return lookup(attributedTitles_, state);
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    if (image) {
        images_[state] = std::move(image);
    } else {
        images_.erase(state);
    }
    refresh();
}

// When no state in the fallback chain has an image, the answer is a null pointer.
std::shared_ptr<Image> Button::imageForState(unsigned state) const { return lookup(images_, state).value_or(nullptr); }

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
    if (image) {
        backgroundImages_[state] = std::move(image);
    } else {
        backgroundImages_.erase(state);
    }
    refresh();
}

std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
    return lookup(backgroundImages_, state).value_or(nullptr);
}

std::optional<std::string> Button::currentTitle() const {
    // An attributed title found through any fallback beats a plain title, even one set for the
    // exact state. Example: an attributed title for Normal still wins in Highlighted over a plain
    // Highlighted title.
    if (auto a = attributedTitleForState(state())) return a->string();
    return titleForState(state());
}

Color Button::currentTitleColor() const {
    if (auto c = titleColorForState(state())) return *c;
    // When no colour is set along the fallback chain, System buttons use the tint colour (half
    // grey when disabled) and every other type uses white.
    if (type_ == ButtonType::System) return isEnabled() ? tintColor() : Color::grey(0.5, 0.5);
    return Color::white();
}

std::shared_ptr<Image> Button::currentImage() const { return imageForState(state()); }
std::shared_ptr<Image> Button::currentBackgroundImage() const { return backgroundImageForState(state()); }

void Button::refresh() {
    if (auto a = attributedTitleForState(state())) {
        titleLabel_->setAttributedText(*a);
    } else {
        titleLabel_->setText(titleForState(state()).value_or(""));
    }
    titleLabel_->setTextColor(currentTitleColor());
    // Empty text hides the label exactly as a missing title does.
    titleLabel_->setHidden(titleLabel_->text().empty());
    auto img = currentImage();
    if (imageView_->image() != img) imageView_->setImage(img);
    imageView_->setHidden(!img);
    View::Internal::invalidateLayout(*this);
    // Subviews are laid out now, so the frames match the new content before refresh returns.
    layoutSubviews();
}

void Button::stateChanged() { refresh(); }

void Button::setContentEdgeInsets(EdgeInsets e) {
    contentInsets_ = e;
    View::Internal::invalidateLayout(*this);
    layoutSubviews();
}
// Image and title insets only move one piece, so layout is not invalidated here. Content insets do
// invalidate it, because they change intrinsic size.
void Button::setImageEdgeInsets(EdgeInsets e) {
    imageInsets_ = e;
    layoutSubviews();
}
void Button::setTitleEdgeInsets(EdgeInsets e) {
    titleInsets_ = e;
    layoutSubviews();
}

Size Button::titleSize() const {
    // Empty text counts as zero size, so a button without a title reserves no label space.
    if (titleLabel_->text().empty()) return {0, 0};
    return titleLabel_->intrinsicContentSize();
}

Size Button::imageSize() const {
    auto img = imageView_->image();
    return img ? img->size() : Size{0, 0};
}

// Example: a 20x20 image, a 60x18 title and insets of 5 all round give 90x30.
Size Button::intrinsicContentSize() const {
    Size t = titleSize(), i = imageSize();
    return {i.width + t.width + contentInsets_.left + contentInsets_.right,
            std::max(i.height, t.height) + contentInsets_.top + contentInsets_.bottom};
}

// The proposed size is ignored, so the button never grows or shrinks to fit it.
Size Button::sizeThatFits(Size) const { return intrinsicContentSize(); }

namespace {
Rect shifted(const Rect& r, const EdgeInsets& e) {
    // Moves the rectangle by half the difference of opposite insets. Example: left 10 and right 0
    // shift it 5 points right.
    return r.offsetBy((e.left - e.right) / 2, (e.top - e.bottom) / 2);
}
}  // namespace

Rect Button::imageRect() const {
    Rect c = insetRect(bounds(), contentInsets_);
    Size i = imageSize(), t = titleSize();
    // The title width is clamped to the content width left after the image, never below zero.
    // Example: content 100 wide, image 20, title 120 gives a title 80 wide and x0 = midX - 50.
    t.width = std::max(0.0, std::min(t.width, c.width() - i.width));
    double x0 = c.midX() - (i.width + t.width) / 2;
    return shifted({x0, c.midY() - i.height / 2, i.width, i.height}, imageInsets_);
}

Rect Button::titleRect() const {
    Rect c = insetRect(bounds(), contentInsets_);
    Size i = imageSize(), t = titleSize();
    t.width = std::max(0.0, std::min(t.width, c.width() - i.width));
    double x0 = c.midX() - (i.width + t.width) / 2;
    // The title starts right after the image and is centred vertically on its own height.
    return shifted({x0 + i.width, c.midY() - t.height / 2, t.width, t.height}, titleInsets_);
}

void Button::layoutSubviews() {
    // Frames are set without animation, so content changes jump into place.
    View::performWithoutAnimation([&] {
        imageView_->setFrame(imageRect());
        titleLabel_->setFrame(titleRect());
    });
}

void Button::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    // With no background image for the state, nothing is drawn here.
    if (auto bg = currentBackgroundImage()) canvas.drawImage(*bg, bounds, 1);
}

}  // namespace ui

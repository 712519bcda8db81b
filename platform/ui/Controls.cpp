/*
 * Implements the standard controls in one unit: a label measured on each request, target-action
 * control behaviour, an image view placed by content mode, and a button. The button keeps
 * per-state maps, and on every setter or state change refresh looks up the current state's
 * entries, pushes them into its title label and image view and lays them out at once. Sizing and
 * layout share one rule: image and title sit side by side, centred in the bounds minus the content
 * insets, each shifted by half the difference of its own opposite insets.
 */
#include <algorithm>
#include <cmath>

#include "platform/graphics/Canvas.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

// ---- Label -------------------------------------------------------------------------

Label::Label() {
    setUserInteractionEnabled(false);
    setBackgroundColor(std::nullopt);
}

Label::Label(const Rect& frame) : Label() { setFrame(frame); }

void Label::textChanged() {
    // Each text or style change invalidates the label's layout, so its intrinsic size is asked for
    // again.
    View::Internal::invalidateLayout(*this);
}

void Label::setText(const std::string& t) {
    attributed_ = AttributedString(t);
    hasAttributed_ = false;
    textChanged();
}

void Label::setAttributedText(const AttributedString& t) {
    attributed_ = t;
    hasAttributed_ = true;
    textChanged();
}

void Label::setFont(const Font& f) {
    style_.font = f;
    textChanged();
}

void Label::setNumberOfLines(int n) {
    // Negative line counts become 0.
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
    // Single-line labels measure without a width limit; others wrap at the preferred width, where
    // 0 means no limit.
    double limit = style_.numberOfLines != 1 ? preferredMaxLayoutWidth_ : 0;
    return measureText(attributed_, style_, limit);
}

Size Label::intrinsicContentSizeForWidth(double width) const {
    if (style_.numberOfLines == 1) return intrinsicContentSize();
    // The preferred width wins; otherwise the offered width is used, and a non-positive result
    // means no limit.
    double limit = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : width;
    return measureText(attributed_, style_, limit > 0 ? limit : 0);
}

Size Label::sizeThatFits(Size size) const {
    // The offered width wraps multi-line text only; single-line text is measured unbounded.
    double limit = style_.numberOfLines != 1 && size.width > 0 ? size.width : 0;
    return measureText(attributed_, style_, limit);
}

void Label::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    drawText(canvas, effectiveText(), style_, bounds, true);
}

// ---- Control -----------------------------------------------------------------------

int Control::addTarget(ControlAction action, unsigned events) {
    int id = nextId_++;
    targets_.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeTarget(int id) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [id](auto& t) { return t.id == id; }),
                   targets_.end());
}

void Control::removeAllTargets() { targets_.clear(); }

std::size_t Control::targetCount(unsigned events) const {
    // A target counts when its mask shares any bit with events, so asking with AllEvents counts
    // every target registered for any event.
    return std::size_t(std::count_if(targets_.begin(), targets_.end(), [events](auto& t) { return t.events & events; }));
}

void Control::sendActionsForControlEvents(unsigned events) {
    auto keep = weak_from_this().lock();
    // Iterating a copy keeps the loop valid if an action adds or removes targets; the extra strong
    // reference keeps the control alive if an action drops its last owner.
    auto copy = targets_;
    for (auto& t : copy) {
        if ((t.events & events) && t.action) t.action(*this);
    }
}

unsigned Control::state() const {
    // Normal is 0, so the result is just the OR of the set flags; a disabled, selected control
    // gives Disabled|Selected (6).
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

void Control::handleTouchDown(Point) {
    if (!enabled_) return;
    setHighlighted(true);
    sendActionsForControlEvents(ControlEventTouchDown);
}

bool Control::handleTap(Point) {
    // A disabled control still swallows the touch.
    if (!enabled_) return true;
    // setHighlighted runs stateChanged before the actions, so a button has already refreshed to
    // its unhighlighted look when its actions run.
    auto keep = weak_from_this().lock();
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchUpInside);
    return true;
}

// ---- ImageView ---------------------------------------------------------------------

ImageView::ImageView() { setUserInteractionEnabled(false); }

ImageView::ImageView(std::shared_ptr<Image> image) : ImageView() {
    // The frame is sized to the image first, so a view built from an image starts at its natural
    // size.
    if (image) setFrame({0, 0, image->size().width, image->size().height});
    image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    View::Internal::invalidateLayout(*this);
}

Size ImageView::intrinsicContentSize() const {
    if (!image_) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    return image_->size();
}

Rect contentRect(ContentMode mode, Size s, const Rect& b) {
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // Guards the divisions below against zero-size images.
            if (s.width <= 0 || s.height <= 0) return b;
            double kx = b.width() / s.width, ky = b.height() / s.height;
            // Fit takes the smaller ratio so the whole image stays visible; fill takes the larger
            // so the image covers the bounds and overflows one axis.
            double k = mode == ContentMode::ScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            double w = s.width * k, h = s.height * k;
            return {b.midX() - w / 2, b.midY() - h / 2, w, h};
        }
        case ContentMode::Center: return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::Top: return {b.midX() - s.width / 2, b.y(), s.width, s.height};
        case ContentMode::Bottom: return {b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height};
        case ContentMode::Left: return {b.x(), b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::Right: return {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::TopLeft: return {b.x(), b.y(), s.width, s.height};
        case ContentMode::TopRight: return {b.maxX() - s.width, b.y(), s.width, s.height};
        case ContentMode::BottomLeft: return {b.x(), b.maxY() - s.height, s.width, s.height};
        case ContentMode::BottomRight: return {b.maxX() - s.width, b.maxY() - s.height, s.width, s.height};
    }
    return b;
}

void ImageView::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    const auto& img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (!img) return;
    canvas.drawImage(*img, contentRect(contentMode(), img->size(), bounds), bounds, 1);
}

// ---- Button ------------------------------------------------------------------------

Button::Button(ButtonType type) : type_(type) {
    titleLabel_ = std::make_shared<Label>();
    // Both subviews start hidden until refresh finds a title or an image; the image view keeps the
    // image at its natural size, centred in its frame.
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setHidden(true);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setHidden(true);
    imageView_->setContentMode(ContentMode::Center);
    addSubview(imageView_);
    addSubview(titleLabel_);
    // Shows whatever the initial state resolves to and lays the subviews out once.
    refresh();
}

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) const {
    auto find = [&](unsigned s) -> std::optional<T> {
        auto it = m.find(s);
        if (it == m.end()) return std::nullopt;
        return it->second;
    };
    if (auto v = find(state)) return v;
    // Example: for Highlighted|Selected (5) the keys tried are 5, Selected (4), Highlighted (1),
    // then Normal (0); when both are set, Disabled is tried before Selected.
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

// A missing entry yields a null pointer rather than an empty optional.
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
    // An attributed title takes precedence over a plain one for the same state lookup.
    if (auto a = attributedTitleForState(state())) return a->string();
    return titleForState(state());
}

Color Button::currentTitleColor() const {
    if (auto c = titleColorForState(state())) return *c;
    if (type_ == ButtonType::System) return isEnabled() ? tintColor() : Color::grey(0.5, 0.5);
    return Color::white();
}

std::shared_ptr<Image> Button::currentImage() const { return imageForState(state()); }
std::shared_ptr<Image> Button::currentBackgroundImage() const { return backgroundImageForState(state()); }

void Button::refresh() {
    // Attributed text wins; with neither title the label gets an empty string and is hidden a few
    // lines below.
    if (auto a = attributedTitleForState(state())) {
        titleLabel_->setAttributedText(*a);
    } else {
        titleLabel_->setText(titleForState(state()).value_or(""));
    }
    titleLabel_->setTextColor(currentTitleColor());
    titleLabel_->setHidden(titleLabel_->text().empty());
    auto img = currentImage();
    // Setting the image only when it differs avoids invalidating the image view's layout
    // needlessly.
    if (imageView_->image() != img) imageView_->setImage(img);
    imageView_->setHidden(!img);
    // Title and image changes alter the button's size, so its layout is invalidated and the
    // subviews are placed immediately.
    View::Internal::invalidateLayout(*this);
    layoutSubviews();
}

void Button::stateChanged() { refresh(); }

void Button::setContentEdgeInsets(EdgeInsets e) {
    contentInsets_ = e;
    // Content insets enter intrinsicContentSize, so they invalidate layout; image and title insets
    // only move the subviews, so those setters just lay out again.
    View::Internal::invalidateLayout(*this);
    layoutSubviews();
}
void Button::setImageEdgeInsets(EdgeInsets e) {
    imageInsets_ = e;
    layoutSubviews();
}
void Button::setTitleEdgeInsets(EdgeInsets e) {
    titleInsets_ = e;
    layoutSubviews();
}

Size Button::titleSize() const {
    // An empty title takes no space, so an image-only button is sized and centred on its image
    // alone.
    if (titleLabel_->text().empty()) return {0, 0};
    return titleLabel_->intrinsicContentSize();
}

Size Button::imageSize() const {
    auto img = imageView_->image();
    return img ? img->size() : Size{0, 0};
}

Size Button::intrinsicContentSize() const {
    Size t = titleSize(), i = imageSize();
    // Example: image 20x20, title 50x18 and content insets of 5 on every side give 80x30.
    return {i.width + t.width + contentInsets_.left + contentInsets_.right,
            std::max(i.height, t.height) + contentInsets_.top + contentInsets_.bottom};
}

Size Button::sizeThatFits(Size) const { return intrinsicContentSize(); }

namespace {
Rect shifted(const Rect& r, const EdgeInsets& e) {
    // Moves the rect by half the difference of opposite insets: left 10 and right 0 shift it right
    // by 5, and equal opposite insets cancel.
    return r.offsetBy((e.left - e.right) / 2, (e.top - e.bottom) / 2);
}
}  // namespace

Rect Button::imageRect() const {
    Rect c = insetRect(bounds(), contentInsets_);
    Size i = imageSize(), t = titleSize();
    // The title is clipped to the room left beside the image, never below 0. Example: bounds 100
    // wide at origin 0, no insets, image 20, title 50: x0 = 50 - 35 = 15, so the image spans 15–35
    // and the title 35–85.
    t.width = std::max(0.0, std::min(t.width, c.width() - i.width));
    double x0 = c.midX() - (i.width + t.width) / 2;
    return shifted({x0, c.midY() - i.height / 2, i.width, i.height}, imageInsets_);
}

Rect Button::titleRect() const {
    Rect c = insetRect(bounds(), contentInsets_);
    Size i = imageSize(), t = titleSize();
    t.width = std::max(0.0, std::min(t.width, c.width() - i.width));
    double x0 = c.midX() - (i.width + t.width) / 2;
    // Uses the same x0 and clipping as imageRect, so before the insets shift them the title starts
    // exactly where the image ends.
    return shifted({x0 + i.width, c.midY() - t.height / 2, t.width, t.height}, titleInsets_);
}

void Button::layoutSubviews() {
    // Frames are set outside animation, so each refresh snaps the subviews into place.
    View::performWithoutAnimation([&] {
        imageView_->setFrame(imageRect());
        titleLabel_->setFrame(titleRect());
    });
}

void Button::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    // Only the background image is drawn here; the title and the image draw as subviews.
    if (auto bg = currentBackgroundImage()) canvas.drawImage(*bg, bounds, 1);
}

}  // namespace ui

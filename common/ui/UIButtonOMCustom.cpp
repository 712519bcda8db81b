/*
 * Builds custom buttons that show an image and a title together, with images and title colours per
 * state. setImagePosition places the image and title around each other with edge insets computed
 * from the image size and the title's measured size, and createButton calls it after setting every
 * state. The createButtonWithBounds variants instead set bounds through base and then stack the
 * image over the title using the subview frames from a layout pass.
 */
#include "common/ui/UIButtonOMCustom.h"

#include "platform/text/TextMeasure.h"

#include <array>

#include <algorithm>

using ui::ControlStateHighlighted;
using ui::ControlStateNormal;
using ui::ControlStateSelected;

// position picks the layout: 0 puts the image above the title, 1 to its left, 2 below it, 3 to its
// right, with s as the gap between them. Any other value leaves the insets as they were.
void setImagePosition(ui::Button& button, unsigned long position, double s) {
    // Sets the current title and image again as the normal-state ones, so the sizes read below
    // belong to what the button shows now.
    button.setTitle(button.currentTitle(), ControlStateNormal);
    button.setImage(button.currentImage(), ControlStateNormal);
    auto image = button.imageView()->image();
    // A button without an image counts as 0 by 0.
    double iw = image ? image->size().width : 0;
    double ih = image ? image->size().height : 0;
    const auto& label = button.titleLabel();
    // One unwrapped line in the label's font, through the process-wide measurer.
    const ui::Font& f = label->font();
    text::Size t = label->text().empty() ? text::Size{0, 0}
                                         : text::measureText(label->text(), {f.family, f.pointSize, f.bold}, {0, 0});
    double tw = t.width, th = t.height;
    // Example: a 20 by 20 image, a 40 by 14 title and s 6 give a 13, b 10, mw 20 and mh 20 (the
    // smaller height plus s). Case 0 then sets image insets {-13, 19, 13, -19}, title insets {10,
    // -10, -10, 10} and content insets {13, -10, 7, -10}.
    double a = (s + ih) / 2, b = (s + th) / 2;
    double mw = std::min(iw, tw);
    double mh = ih + th + s - std::max(ih, th);
    switch (position) {
        case 0:
            button.setImageEdgeInsets({-a, tw / 2 - 1, a, 1 - tw / 2});
            button.setTitleEdgeInsets({b, -iw / 2, -b, iw / 2});
            button.setContentEdgeInsets({a, -mw / 2, mh - a, -mw / 2});
            break;
        case 1:
            button.setImageEdgeInsets({0, -s / 2, 0, s / 2});
            button.setTitleEdgeInsets({0, s / 2, 0, -s / 2});
            button.setContentEdgeInsets({0, s / 2, 0, s / 2});
            break;
        case 2:
            // Case 2 mirrors case 0: the signs of a and b flip, the content insets' first and
            // third entries trade places, and there is no one-point shift.
            button.setImageEdgeInsets({a, tw / 2, -a, -tw / 2});
            button.setTitleEdgeInsets({-b, -iw / 2, b, iw / 2});
            button.setContentEdgeInsets({mh - a, -mw / 2, a, -mw / 2});
            break;
        case 3:
            // Image and title are each moved past the other by the other's width plus half the
            // gap, which leaves s between them.
            button.setImageEdgeInsets({0, tw + s / 2, 0, -(tw + s / 2)});
            button.setTitleEdgeInsets({0, -(iw + s / 2), 0, iw + s / 2});
            button.setContentEdgeInsets({0, s / 2, 0, s / 2});
            break;
        default: break;
    }
}

namespace {

// Stacks the image over the title by the frames the two subviews have now.
void stack(ui::Button& b, double gap) {
    // Lays out first so the frames read below reflect the current image and title.
    b.layoutSubviews();
    ui::Rect iv = b.imageView()->frame();
    ui::Rect tl = b.titleLabel()->frame();
    // Example: a 24 by 24 image, a 40 by 13 title and gap 5 give h 42, image insets {-18, 0, 0,
    // -40} and title insets {0, -24, -29, 0}.
    double h = iv.height() + tl.height() + gap;
    b.setImageEdgeInsets({-(h - iv.height()), 0, 0, -tl.width()});
    b.setTitleEdgeInsets({0, -iv.width(), -(h - tl.height()), 0});
}

// Shared start of every bounded factory: custom type, bounds, normal-state title and font, and a
// clear background.
std::shared_ptr<ui::Button> base(const ui::Rect& bounds, const std::string& title, const ui::Font& font) {
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setBounds(bounds);
    b->setTitle(title, ControlStateNormal);
    b->titleLabel()->setFont(font);
    b->setBackgroundColor(ui::Color::clear());
    return b;
}

}  // namespace

namespace {

// Images and title colours for the normal, selected and highlighted states, the
// image stacked over the title.
std::shared_ptr<ui::Button> stateButton(const ui::Rect& bounds, const std::string& title, double fontSize,
                                        std::array<std::shared_ptr<ui::Image>, 3> images,
                                        const std::array<ui::Color, 3>& colors, double spacing) {
    // The index order matches the images and colors arrays: normal, selected, highlighted.
    static const ui::ControlState states[] = {ControlStateNormal, ControlStateSelected, ControlStateHighlighted};
    auto b = base(bounds, title, ui::Font::systemFont(fontSize));
    for (int i = 0; i < 3; ++i) {
        // Each image is moved out of the array, which was taken by value.
        b->setImage(std::move(images[i]), states[i]);
        b->setTitleColor(colors[i], states[i]);
    }
    stack(*b, spacing);
    return b;
}

}  // namespace

std::shared_ptr<ui::Button> createButtonWithBounds(const ui::Rect& bounds, std::shared_ptr<ui::Image> normalImage,
                                                   std::shared_ptr<ui::Image> selectedImage, const std::string& title,
                                                   const ui::Color& normalTitleColor, const ui::Color& selectedColor) {
    // Only the normal and selected states are set, with an 11-point title and a gap of 5.
    auto b = base(bounds, title, ui::Font::systemFont(11));
    b->setImage(std::move(normalImage), ControlStateNormal);
    b->setImage(std::move(selectedImage), ControlStateSelected);
    b->setTitleColor(normalTitleColor, ControlStateNormal);
    b->setTitleColor(selectedColor, ControlStateSelected);
    // The image view gets a 2-point border and corners rounded to 3 points and clipped.
    auto& layer = b->imageView()->layer();
    layer.setBorderWidth(2);
    layer.setCornerRadius(3);
    layer.setMasksToBounds(true);
    stack(*b, 5);
    return b;
}

std::shared_ptr<ui::Button> createButtonWithBounds(const ui::Rect& bounds, std::shared_ptr<ui::Image> normalImage,
                                                   std::shared_ptr<ui::Image> selectedImage,
                                                   std::shared_ptr<ui::Image> highlightedImage, const std::string& title,
                                                   const ui::Color& normalTitleColor,
                                                   const ui::Color& selectedTitleColor,
                                                   const ui::Color& highlightedTitleColor) {
    // Same as the next overload with an 11-point title, but with a gap of 7 instead of 5.
    return stateButton(bounds, title, 11, {std::move(normalImage), std::move(selectedImage), std::move(highlightedImage)},
                       {normalTitleColor, selectedTitleColor, highlightedTitleColor}, 7);
}

std::shared_ptr<ui::Button> createButtonWithBounds(const ui::Rect& bounds, std::shared_ptr<ui::Image> normalImage,
                                                   std::shared_ptr<ui::Image> selectedImage,
                                                   std::shared_ptr<ui::Image> highlightedImage, const std::string& title,
                                                   double titleFont, const ui::Color& normalTitleColor,
                                                   const ui::Color& selectedTitleColor,
                                                   const ui::Color& highlightedTitleColor) {
    return stateButton(bounds, title, titleFont,
                       {std::move(normalImage), std::move(selectedImage), std::move(highlightedImage)},
                       {normalTitleColor, selectedTitleColor, highlightedTitleColor}, 5);
}

// Sets no bounds. Title, colours and images for all three states are set before setImagePosition,
// which lays out from the current ones.
std::shared_ptr<ui::Button> createButton(unsigned long position, double spacing, std::shared_ptr<ui::Image> normalImage,
                                         std::shared_ptr<ui::Image> selectedImage,
                                         std::shared_ptr<ui::Image> highlightedImage, const std::string& title,
                                         const ui::Font& titleFont, const ui::Color& normalTitleColor,
                                         const ui::Color& selectedTitleColor, const ui::Color& highlightedTitleColor) {
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->titleLabel()->setFont(titleFont);
    b->setTitle(title, ControlStateNormal);
    b->setTitleColor(normalTitleColor, ControlStateNormal);
    b->setTitleColor(selectedTitleColor, ControlStateSelected);
    b->setTitleColor(highlightedTitleColor, ControlStateHighlighted);
    b->setImage(std::move(normalImage), ControlStateNormal);
    b->setImage(std::move(selectedImage), ControlStateSelected);
    b->setImage(std::move(highlightedImage), ControlStateHighlighted);
    setImagePosition(*b, position, spacing);
    return b;
}

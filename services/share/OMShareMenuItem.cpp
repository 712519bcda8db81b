/*
 * Builds share menu items and lays out each item view as a square icon button above a one-line
 * caption. configureWithShareItem fills both from an item.
 */
#include "services/share/OMShareMenuItem.h"

std::shared_ptr<OMShareMenuItem> OMShareMenuItem::shareMenuItemWithImageName(
    const std::optional<std::string>& imageName, const std::optional<std::string>& selectImageName,
    const std::optional<std::string>& itemTitle) {
    auto item = std::make_shared<OMShareMenuItem>();
    item->imageName = imageName;
    item->title = itemTitle;
    item->selectImageName = selectImageName;
    return item;
}

// A new item view is whole at once: the button above the caption.
OMShareMenuItemView::OMShareMenuItemView(const ui::Rect& frame) : ui::View(frame) { setup(); }

const std::shared_ptr<ui::Button>& OMShareMenuItemView::shareItemButton() {
    // The button and label are created on first access, so setup and configure can reach them
    // through the getters in any order.
    if (!button_) {
        button_ = ui::Button::create(ui::ButtonType::Custom);
        button_->layer().setCornerRadius(4);
        button_->layer().setMasksToBounds(true);
    }
    return button_;
}

const std::shared_ptr<ui::Label>& OMShareMenuItemView::shareItemDesLabel() {
    if (!label_) {
        label_ = std::make_shared<ui::Label>();
        label_->setFont(ui::Font::systemFont(13));
        label_->setTextColor(ui::Color::rgb255(102, 102, 102));
        label_->setBackgroundColor(ui::Color::clear());
        label_->setTextAlignment(ui::TextAlignment::Center);
    }
    return label_;
}

void OMShareMenuItemView::setup() {
    setFrame(frame());
    const double w = frame().size.width, h = frame().size.height;
    // The button is as wide as the view and starts at 15% of its height. For a 60x100 frame it
    // spans y 15 to 75, and the caption sits at y 85 with a height of 15.
    shareItemButton()->setFrame({{0, 0.15 * h}, {w, w}});
    const double buttonBottom = 0.15 * h + w;
    shareItemDesLabel()->setFrame({{0, buttonBottom + 10}, {w, 15}});
    addSubview(shareItemButton());
    addSubview(shareItemDesLabel());
    shareItemButton()->setTransform(ui::Transform{});
    shareItemDesLabel()->setTransform(ui::Transform{});
}

void OMShareMenuItemView::configureWithShareItem(const std::shared_ptr<OMShareMenuItem>& item) {
    if (item) {
        // A missing or empty image name leaves the image the button already had for that state.
        if (item->imageName && !item->imageName->empty())
            shareItemButton()->setImage(ui::Image::named(*item->imageName), ui::ControlStateNormal);
        if (item->selectImageName && !item->selectImageName->empty())
            shareItemButton()->setImage(ui::Image::named(*item->selectImageName), ui::ControlStateHighlighted);
    }
    // The caption is always replaced, with empty text when the item or its title is missing.
    shareItemDesLabel()->setText(item && item->title ? *item->title : "");
}

void OMShareMenuItemView::itemViewAnimation() {
    // Both views go back to the default transform, the same one setup gives them.
    shareItemButton()->setTransform(ui::Transform{});
    shareItemDesLabel()->setTransform(ui::Transform{});
}

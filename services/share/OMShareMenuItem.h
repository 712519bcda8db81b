/*
 * Declares the share menu item data and the view that shows one item. The view builds its button
 * and caption in its constructor.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

// One item of a share menu.
struct OMShareMenuItem {
    // Names of the images for the normal and highlighted button states. A missing or empty name
    // leaves the button's image unchanged.
    std::optional<std::string> imageName;
    std::optional<std::string> selectImageName;
    std::optional<std::string> title;

    // The arguments come in the order image, selected image, title.
    static std::shared_ptr<OMShareMenuItem> shareMenuItemWithImageName(const std::optional<std::string>& imageName,
                                                                       const std::optional<std::string>& selectImageName,
                                                                       const std::optional<std::string>& itemTitle);
};

// The view of one item: an icon button above a caption.
class OMShareMenuItemView : public ui::View {
public:
    explicit OMShareMenuItemView(const ui::Rect& frame);
    std::string className() const override { return "OMShareMenuItemView"; }

    void setup();
    void configureWithShareItem(const std::shared_ptr<OMShareMenuItem>& item);
    void itemViewAnimation();
    const std::shared_ptr<ui::Button>& shareItemButton();
    const std::shared_ptr<ui::Label>& shareItemDesLabel();

private:
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<ui::Label> label_;
};

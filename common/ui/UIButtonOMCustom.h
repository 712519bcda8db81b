#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"

// Button factories and the placement of a button's image beside its title.
// Positions: 0 image above the title, 1 left, 2 below, 3 right; others lay out nothing.

void setImagePosition(ui::Button& button, unsigned long position, double spacing);

// Image stacked over the title, gap 5, title font 11; the image view gets a border
// of 2 and corner radius 3.
std::shared_ptr<ui::Button> createButtonWithBounds(const ui::Rect& bounds, std::shared_ptr<ui::Image> normalImage,
                                                   std::shared_ptr<ui::Image> selectedImage, const std::string& title,
                                                   const ui::Color& normalTitleColor, const ui::Color& selectedColor);
// Normal, selected and highlighted; gap 7, title font 11.
std::shared_ptr<ui::Button> createButtonWithBounds(const ui::Rect& bounds, std::shared_ptr<ui::Image> normalImage,
                                                   std::shared_ptr<ui::Image> selectedImage,
                                                   std::shared_ptr<ui::Image> highlightedImage, const std::string& title,
                                                   const ui::Color& normalTitleColor,
                                                   const ui::Color& selectedTitleColor,
                                                   const ui::Color& highlightedTitleColor);
// The same with a title font size; gap 5.
std::shared_ptr<ui::Button> createButtonWithBounds(const ui::Rect& bounds, std::shared_ptr<ui::Image> normalImage,
                                                   std::shared_ptr<ui::Image> selectedImage,
                                                   std::shared_ptr<ui::Image> highlightedImage, const std::string& title,
                                                   double titleFont, const ui::Color& normalTitleColor,
                                                   const ui::Color& selectedTitleColor,
                                                   const ui::Color& highlightedTitleColor);
// A plain button with no frame, placed by setImagePosition(position, spacing).
std::shared_ptr<ui::Button> createButton(unsigned long position, double spacing, std::shared_ptr<ui::Image> normalImage,
                                         std::shared_ptr<ui::Image> selectedImage,
                                         std::shared_ptr<ui::Image> highlightedImage, const std::string& title,
                                         const ui::Font& titleFont, const ui::Color& normalTitleColor,
                                         const ui::Color& selectedTitleColor, const ui::Color& highlightedTitleColor);

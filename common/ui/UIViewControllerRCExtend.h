#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

// Helpers every view controller can use: the controller the user sees, the status-bar
// colour, screen class names, and navigation-bar items that run a callback on tap.

using TapBlock = std::function<void()>;

// Follows presented controllers, the last child of a split view, the top of a
// navigation stack and the selected tab.
std::shared_ptr<ui::ViewController> findBestViewController(const std::shared_ptr<ui::ViewController>& vc);
// The best controller from the key window's root (null without one).
std::shared_ptr<ui::ViewController> currentViewController();
// Colours the system status bar's background.
void setStatusBarColor(ui::ViewController& vc, const ui::Color& color);
// Registered class names that contain "ViewController", in registration order.
std::vector<std::string> allVCName();
// A 40 x 50 button with the named image; each touch-up-inside runs the block.
std::shared_ptr<ui::Button> buttonWithImgName(ui::ViewController& vc, const std::string& imageName, TapBlock block);
void setLeftItemWithImage(ui::ViewController& vc, const std::string& imageName, TapBlock block);
void setRightItemWithImage(ui::ViewController& vc, const std::string& imageName, TapBlock block);
// Text items (the title and one blank), black unless a colour is given; the font is
// 14, 16 or 18 by the key window's width (below, at or above 375).
void setLeftItemWithTitle(ui::ViewController& vc, const std::string& title, TapBlock block);
void setRightItemWithTitle(ui::ViewController& vc, const std::string& title, TapBlock block);
void setRightItemWithTitle(ui::ViewController& vc, const std::string& title, const ui::Color& color, TapBlock block);
// The font size of bar-item titles for the key window's width now.
double barItemTitleFontSize();

#pragma once

#include <memory>
#include <string>

#include "platform/kits/hud/ProgressHUD.h"

// Shortcuts for the HUD: a text with an error or success icon for a moment, a
// blocking message, a bare spinner, and hiding. A missing view means the last window
// of the application's window list.
namespace HUD {

// The folder of the HUD icons among the application's resources.
inline constexpr const char* kImageBundle = "HUD.bundle";

void show(const std::string& text, const std::string& icon, ui::View* view, float afterDelay);
void show(const std::string& text, const std::string& icon, ui::View* view);
void showError(const std::string& text, ui::View* view);
void shortShowError(const std::string& text, ui::View* view);
void showSuccess(const std::string& text, ui::View* view);
void showError(const std::string& text);
void showSuccess(const std::string& text);
std::shared_ptr<hud::ProgressHUD> showMessage(const std::string& text, ui::View* view);
std::shared_ptr<hud::ProgressHUD> showMessage(const std::string& text);
void showStatus();
void hideHUDForView(ui::View* view);
void hideHUD();

// The view a HUD goes on when none is given.
ui::View* fallbackView();

}  // namespace HUD

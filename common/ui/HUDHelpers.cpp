/*
 * Wraps hud::ProgressHUD in shortcuts. Each call uses the given view or, when that is null, the
 * last window in the application's window list, and does nothing when there is neither. Every HUD
 * created here removes itself from its superview when hidden. The icon variants hide themselves
 * after a delay, showMessage returns its dimmed HUD for the caller to hide, and showStatus and
 * hideHUD both work on the fallback window.
 */
#include "common/ui/HUDHelpers.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace HUD {

ui::View* fallbackView() {
    auto windows = ui::Application::shared().windows();
    // Null when the application has no windows.
    return windows.empty() ? nullptr : windows.back().get();
}

void show(const std::string& text, const std::string& icon, ui::View* view, float afterDelay) {
    ui::View* target = view ? view : fallbackView();
    if (!target) return;
    auto hud = hud::ProgressHUD::showHUDAddedTo(*target, true);
    hud->label()->setText(text);
    hud->label()->setNumberOfLines(0);
    // icon is a file name inside kImageBundle, so "error.png" becomes "HUD.bundle/error.png".
    auto image = std::make_shared<ui::ImageView>(ui::Image::named(std::string(kImageBundle) + "/" + icon));
    hud->setCustomView(image);
    hud->setMode(hud::Mode::CustomView);
    hud->setRemoveFromSuperViewOnHide(true);
    // Hides after afterDelay seconds: 1 for the plain, error and success shortcuts, 0.3 for
    // shortShowError.
    hud->hideAnimated(true, double(afterDelay));
}

void show(const std::string& text, const std::string& icon, ui::View* view) { show(text, icon, view, 1.0f); }
void showError(const std::string& text, ui::View* view) { show(text, "error.png", view, 1.0f); }
void shortShowError(const std::string& text, ui::View* view) { show(text, "error.png", view, 0.3f); }
void showSuccess(const std::string& text, ui::View* view) { show(text, "success.png", view, 1.0f); }
void showError(const std::string& text) { showError(text, nullptr); }
void showSuccess(const std::string& text) { showSuccess(text, nullptr); }

// Unlike show, nothing here hides the HUD; the caller gets it back to do so, or null when there
// was no view to add it to.
std::shared_ptr<hud::ProgressHUD> showMessage(const std::string& text, ui::View* view) {
    ui::View* target = view ? view : fallbackView();
    if (!target) return nullptr;
    auto hud = hud::ProgressHUD::showHUDAddedTo(*target, true);
    hud->label()->setText(text);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setDimBackground(true);
    return hud;
}

std::shared_ptr<hud::ProgressHUD> showMessage(const std::string& text) { return showMessage(text, nullptr); }

// A HUD with no text or custom view, left on the fallback window until hideHUD.
void showStatus() {
    ui::View* target = fallbackView();
    if (!target) return;
    auto hud = hud::ProgressHUD::showHUDAddedTo(*target, true);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setDimBackground(false);
}

void hideHUDForView(ui::View* view) {
    // A null view is ignored.
    if (view) hud::ProgressHUD::hideHUDForView(*view, true);
}

void hideHUD() { hideHUDForView(fallbackView()); }

}  // namespace HUD

/*
 * Keeps the process-wide application state in one lazily created object: raw window pointers, the
 * key window, the status bar view, orientation requests, opened links and the exit hook. Window
 * registers and unregisters itself through the raw-pointer entry points. windows() and keyWindow()
 * turn those pointers back into shared pointers and drop any window that no longer has an owner.
 * Orientation refusals and link completions go through foundation::post, so callers hear of them
 * on a later turn of the main loop, never during the call.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/PangoMeasurer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

Application& Application::shared() {
    // The object is made with new and never deleted, so it is never destroyed; the constructor
    // runs once, on the first call.
    static Application* app = new Application();
    return *app;
}

Application::Application() {
    installPangoTextMeasurer();
    // reset() restores this same list, so the two lists must be changed together.
    schemes_ = {"http", "https", "tel", "telprompt", "mailto", "sms"}; }

void Application::registerWindow(Window* w) { windows_.push_back(w); }

void Application::unregisterWindow(Window* w) {
    // Erase-remove drops every copy of the pointer, and clearing key_ keeps keyWindow() from
    // handing back a window that has left.
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    if (key_ == w) key_ = nullptr;
}

void Application::setKeyWindow(Window* w) { key_ = w; }

std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<Window*> sorted = windows_;
    // stable_sort keeps registration order among windows of equal level. Example: A (level 0), B
    // (level 1), C (level 0) come out as A, C, B.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](Window* a, Window* b) { return a->windowLevel() < b->windowLevel(); });
    std::vector<std::shared_ptr<Window>> out;
    for (Window* w : sorted) {
        // A window with no remaining shared owner gives an empty lock and is skipped.
        auto s = std::static_pointer_cast<Window>(w->weak_from_this().lock());
        if (s) out.push_back(s);
    }
    return out;
}

std::shared_ptr<Window> Application::keyWindow() const {
    if (!key_) return nullptr;
    return std::static_pointer_cast<Window>(key_->weak_from_this().lock());
}

double Application::keyWindowWidth() const {
    if (key_) return key_->bounds().width();
    return mainScreenProfile().width;
}

std::shared_ptr<View> Application::statusBar() {
    if (!statusBar_) {
        const auto& p = mainScreenProfile();
        // Made on first request from the main screen profile; a later change to the profile does
        // not resize it.
        statusBar_ = std::make_shared<View>(Rect{0, 0, p.width, p.safeTop});
    }
    return statusBar_;
}

std::optional<graphics::Color> Application::statusBarBackgroundColor() const {
    if (!statusBar_) return std::nullopt;
    return statusBar_->backgroundColor();
}

unsigned Application::supportedInterfaceOrientations(Window* w) const {
    // The delegate's answer wins when it gives one; otherwise the root view controller decides,
    // and a window without one falls back to portrait.
    if (delegate_) {
        if (auto m = delegate_->supportedInterfaceOrientationsForWindow(w)) return *m;
    }
    if (w && w->rootViewController()) return w->rootViewController()->supportedInterfaceOrientations();
    return OrientationMaskPortrait;
}

namespace {

// Joins the names of the set bits with commas, in table order, and gives "none" when none of the
// four bits is set. Example: OrientationMaskLandscape gives "landscapeRight,landscapeLeft".
std::string orientationNames(unsigned mask) {
    static const std::pair<unsigned, const char*> names[] = {{OrientationMaskPortrait, "portrait"},
                                                             {OrientationMaskPortraitUpsideDown, "portraitUpsideDown"},
                                                             {OrientationMaskLandscapeRight, "landscapeRight"},
                                                             {OrientationMaskLandscapeLeft, "landscapeLeft"}};
    std::string text;
    for (const auto& [bit, name] : names) {
        if (!(mask & bit)) continue;
        if (!text.empty()) text += ",";
        text += name;
    }
    return text.empty() ? "none" : text;
}

}  // namespace

void Application::requestGeometryUpdate(unsigned mask, std::function<void(const std::string& error)> errorHandler) {
    // Every request is recorded, whether it is accepted or refused.
    orientationRequests_.push_back(mask);
    unsigned supported = supportedInterfaceOrientations(keyWindow().get());
    // A request is accepted when any requested bit overlaps the supported mask. A refusal with no
    // handler is dropped silently. Example: Landscape (0x18) against Portrait (0x2) overlaps in
    // nothing, so the error is built.
    if ((mask & supported) != 0 || !errorHandler) return;
    std::string error = "None of the requested orientations are supported by the view controller. Requested: " +
                        orientationNames(mask) + "; Supported: " + orientationNames(supported);
    foundation::post([errorHandler = std::move(errorHandler), error] { errorHandler(error); });
}

bool Application::canOpenURL(const std::string& url) const {
    // The scheme is the text before the first colon. It is lower-cased before the lookup, so any
    // scheme passed to setOpenableSchemes with capitals can never match.
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return schemes_.count(scheme) > 0;
}

void Application::openURL(const std::string& url, std::function<void(bool)> completion) {
    bool ok = canOpenURL(url);
    // Only openable URLs are recorded, but the completion still runs for the others, with false.
    if (ok) openedURLs_.push_back(url);
    if (completion) foundation::post([completion, ok] { completion(ok); });
}

void Application::terminate(int code) {
    if (exitHook_) {
        exitHook_(code);
        return;
    }
    std::exit(code);
}

void Application::reset() {
    // Only the pointers are forgotten; the windows themselves are left as they are, and the text
    // measurer is not installed again.
    windows_.clear();
    key_ = nullptr;
    delegate_.reset();
    statusBarStyle_ = StatusBarStyle::Default;
    statusBarHidden_ = false;
    statusBar_.reset();
    orientationRequests_.clear();
    orientation_ = InterfaceOrientation::Portrait;
    badge_ = 0;
    state_ = ApplicationState::Active;
    openedURLs_.clear();
    schemes_ = {"http", "https", "tel", "telprompt", "mailto", "sms"};
    exitHook_ = nullptr;
}

}  // namespace ui

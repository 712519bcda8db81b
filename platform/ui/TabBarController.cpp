/*
 * A tab controller keeps its tabs as child controllers and shows only the child at selected_,
 * sized to its own view's bounds. Replacing the children or switching tabs removes the old child's
 * view between appearance calls, made only while visible. show() then adds the new child once this
 * controller's view is loaded.
 */
#include "platform/ui/TabBarController.h"

namespace ui {

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs) {
    auto old = selectedViewController();
    bool shown = isVisible();
    if (old && shown) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    if (old && shown) old->endAppearanceTransition();
    while (!childViewControllers().empty()) childViewControllers().back()->removeFromParentViewController();
    for (auto& vc : vcs) addChildViewController(vc);
    // Resets to the first tab even when the new list is empty; selectedViewController then returns
    // null.
    selected_ = 0;
    if (isViewLoaded()) show();
}

void TabBarController::setSelectedIndex(std::size_t i) {
    // An out-of-range or unchanged index is ignored, with no transition.
    if (i >= childViewControllers().size() || i == selected_) return;
    auto old = selectedViewController();
    bool shown = isVisible();
    if (old && shown) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    if (old && shown) old->endAppearanceTransition();
    selected_ = i;
    if (isViewLoaded()) show();
}

void TabBarController::show() {
    auto vc = selectedViewController();
    if (!vc) return;
    bool shown = isVisible();
    auto v = vc->view();
    v->setFrame(view()->bounds());
    view()->addSubview(v);
    if (shown) {
        vc->beginAppearanceTransition(true, false);
        vc->endAppearanceTransition();
    }
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    const auto& c = childViewControllers();
    return selected_ < c.size() ? c[selected_] : nullptr;
}

std::vector<ViewController*> TabBarController::appearanceChildren() const {
    auto s = selectedViewController();
    if (!s) return {};
    return {s.get()};
}

void TabBarController::viewDidLoad() { show(); }

// Replaces the children only; no views are added or placed here.
void SplitViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs) {
    while (!childViewControllers().empty()) childViewControllers().back()->removeFromParentViewController();
    for (auto& vc : vcs) addChildViewController(vc);
}

}  // namespace ui

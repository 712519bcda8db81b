/*
 * Shows two kinds of transient feedback on the key window and later finds them again only by exact
 * view class and tag. A toast is a plain ui::Label tagged kToastTag that fades by itself; a
 * loading overlay is a plain ui::View tagged kLoadingTag that covers the window while the window's
 * touches are off. Both dismissals run on the main loop through foundation::post. Overlays being
 * faded out are recorded in a process-wide weak list so they stop counting as live before they
 * leave the window, and touches come back only when no live overlay remains.
 */
#include "common/ui/OMToast.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>

#include "common/ui/UIViewExtend.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layout.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

// Exact type comparison, so subclasses of ui::Label or ui::View never match.
bool isPlainLabel(const ui::View& v) { return typeid(v) == typeid(ui::Label); }
bool isPlainView(const ui::View& v) { return typeid(v) == typeid(ui::View); }

// Overlays whose dismissal has begun: they no longer count as showing.
std::vector<std::weak_ptr<ui::View>>& dismissedOverlays() {
    // Weak entries, so recording an overlay does not keep it alive.
    static std::vector<std::weak_ptr<ui::View>> list;
    return list;
}

bool isDismissed(const ui::View& v) {
    auto& list = dismissedOverlays();
    // Entries whose view is already gone are pruned on every check, which keeps the list to
    // overlays still fading.
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }), list.end());
    for (auto& w : list) {
        if (w.lock().get() == &v) return true;
    }
    return false;
}

bool isLiveOverlay(const ui::View& v) {
    return isPlainView(v) && v.tag() == OMToast::kLoadingTag && !isDismissed(v);
}

bool hasLiveOverlay(const ui::Window& w) {
    for (auto& s : w.subviews()) {
        if (isLiveOverlay(*s)) return true;
    }
    return false;
}

// Wraps the text to the main screen's width less 40, 335 on a 375-wide screen; a missing text
// measures 0 by 0.
ui::Size measure(const std::optional<std::string>& text, double fontSize) {
    if (!text) return {0, 0};
    return ui::measureText(*text, ui::Font::systemFont(fontSize), ui::mainScreenProfile().width - 40, 0);
}

void fadeOut(const std::shared_ptr<ui::View>& v, double duration) {
    // The captured pointer keeps the view alive until the animation ends and removes it from its
    // superview.
    ui::View::animate(duration, [v] { v->setAlpha(0); }, [v](bool) { v->removeFromSuperview(); });
}

}  // namespace

void OMToast::toast(const std::optional<std::string>& text) { toast(text, 1.5); }

void OMToast::toast(const std::optional<std::string>& text, double delay) {
    auto window = ui::Application::shared().keyWindow();
    if (!window) return;
    ui::Size m = measure(text, 16);
    auto label = std::make_shared<ui::Label>();
    label->setBounds({0, 0, m.width + 20, m.height + 20});
    label->setFont(ui::Font::systemFont(16));
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setBackgroundColor(ui::Color::black(0.6));
    label->layer().setCornerRadius(4);
    label->layer().setMasksToBounds(true);
    label->setText(text.value_or(""));
    label->setTag(kToastTag);
    label->setCenter(window->center());
    const auto& subs = window->subviews();
    // A plain label last in the window, normally the previous toast, is replaced rather than
    // stacked under the new one.
    if (!subs.empty() && isPlainLabel(*subs.back())) subs.back()->removeFromSuperview();
    window->addSubview(label);
    // Nanosecond resolution, truncated, as the wait is given.
    double wait = std::trunc(delay * 1e9) / 1e9;
    // The wait starts only after this 0.2 s animation, so a 1.5 s toast starts fading at about 1.7
    // s and is removed at about 2.1 s.
    ui::View::animate(0.2, [label] { label->setAlpha(1); },
                      [label, wait](bool) {
                          // The label is handed on, not copied: a view is let go on the
                          // main thread only.
                          foundation::GlobalQueue::shared().asyncAfter(wait, [label]() mutable {
                              foundation::post([label = std::move(label)] { fadeOut(label, 0.4); });
                          });
                      });
}

void OMToast::dismissToast() {
    foundation::post([] {
        auto window = ui::Application::shared().keyWindow();
        if (!window) return;
        // Touches come back only when no overlay is left.
        if (!hasLiveOverlay(*window)) window->setUserInteractionEnabled(true);
        auto subs = window->subviews();
        for (auto& s : subs) {
            // Every tagged toast fades, not only the topmost one.
            if (isPlainLabel(*s) && s->tag() == kToastTag) fadeOut(s, 0.2);
        }
    });
}

void OMToast::loading(const std::optional<std::string>& text) {
    auto window = ui::Application::shared().keyWindow();
    if (!window) return;
    // Touches are switched off even when the check below finds an overlay and adds no second one.
    window->setUserInteractionEnabled(false);
    const auto& subs = window->subviews();
    // Only the topmost subview is checked, so a live overlay with another view above it does not
    // prevent a new overlay.
    if (!subs.empty() && isLiveOverlay(*subs.back())) return;

    auto overlay = std::make_shared<ui::View>();
    overlay->setAlpha(0);
    overlay->setUserInteractionEnabled(false);
    overlay->setTag(kLoadingTag);
    overlay->setBackgroundColor(ui::Color::black(0.25));
    auto card = std::make_shared<ui::View>();
    card->setBackgroundColor(ui::Color::black(0.8));
    card->layer().setCornerRadius(6);
    card->layer().setMasksToBounds(true);
    auto indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    indicator->startAnimating();
    ui::Size m = measure(text, 15);
    auto label = std::make_shared<ui::Label>();
    label->setBounds({0, 0, m.width + 20, m.height + 20});
    label->setFont(ui::Font::systemFont(15));
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setPreferredMaxLayoutWidth(ui::mainScreenProfile().width - 40);
    label->setBackgroundColor(ui::Color::clear());
    label->layer().setCornerRadius(4);
    label->layer().setMasksToBounds(true);
    label->setText(text.value_or(""));

    window->addSubview(overlay);
    overlay->addSubview(card);
    addSubviews(*card, {indicator, label});

    // A missing text does not count as empty: nullopt measures 0 by 0 and gives a 100 by 77 card
    // with the indicator raised 15, while "" gives a 90 by 90 card with the indicator centred. A
    // text measuring 150 by 18 gives a 170 by 95 card.
    bool empty = text && text->empty();
    double cardW = empty ? 90 : std::max(m.width + 20, 100.0);
    double cardH = empty ? 90 : m.height + 20 + 37 + 20;
    double raise = empty ? 0 : 15;
    ui::Window* w = window.get();
    overlay->makeConstraints([&](ui::ConstraintMaker& make) {
        make.center().equalTo(*w);
        make.size().equalTo(*w);
    });
    card->makeConstraints([&](ui::ConstraintMaker& make) {
        make.center().equalTo(*overlay);
        make.size().equalTo(ui::Size{cardW, cardH});
    });
    indicator->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*card);
        make.centerY().equalTo(*card).offset(-raise);
        make.size().equalTo(ui::Size{37, 37});
    });
    label->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*indicator);
        make.top().equalTo(indicator->bottomAnchor()).offset(8);
    });
    // Applies the constraints now, before the animations below start.
    window->layoutIfNeeded();
    ui::View::animate(0.15, [overlay] { overlay->setAlpha(1); });
    ui::LayerAnimation pop;
    pop.property = ui::LayerAnimation::Property::Transform;
    // The card grows from a tenth of its size to full size over 0.2 s while the overlay fades in
    // over 0.15 s.
    pop.transforms = {ui::Transform::scale(0.1, 0.1), ui::Transform::identity()};
    pop.duration = 0.2;
    pop.removedOnCompletion = true;
    pop.fillForwards = true;
    card->layer().addAnimation(pop, "transform");
}

void OMToast::dismiss() {
    foundation::post([] {
        auto window = ui::Application::shared().keyWindow();
        if (!window) return;
        auto subs = window->subviews();
        for (auto& s : subs) {
            if (isPlainView(*s) && s->tag() == kLoadingTag && !isDismissed(*s)) {
                // Recorded before the fade, so the check below already treats this overlay as gone
                // and touches return at once.
                dismissedOverlays().push_back(s);
                fadeOut(s, 0.2);
            }
        }
        if (!hasLiveOverlay(*window)) window->setUserInteractionEnabled(true);
    });
}

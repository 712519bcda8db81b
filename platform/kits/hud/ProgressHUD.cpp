/*
 * Shows a translucent overlay view whose centred bezel holds a spinner or a custom view above two
 * labels, and fades it in and out. showHUDAddedTo covers a view with a new HUD, and HUDForView and
 * hideHUDForView find and hide its topmost one. finished_ and shown_ track the hide cycle:
 * hideAnimated sets finished_ at once, and done clears shown_ when the fade ends, then removes the
 * view if asked and runs the completion. A delayed hide goes through a run-loop timer, and a later
 * show or hide cancels it. layoutSubviews sizes the bezel to its content.
 */
#include "platform/kits/hud/ProgressHUD.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace hud {

// The HUD starts fully transparent, with the spinner already animating, until showAnimated fades
// it in.
ProgressHUD::ProgressHUD(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    bezel_ = std::make_shared<ui::View>();
    bezel_->setBackgroundColor(ui::Color::black(0.8));
    bezel_->layer().setCornerRadius(5);
    bezel_->setClipsToBounds(true);
    addSubview(bezel_);
    indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    indicator_->startAnimating();
    bezel_->addSubview(indicator_);
    label_ = std::make_shared<ui::Label>();
    label_->setFont(ui::Font::boldSystemFont(16));
    label_->setTextColor(ui::Color::white());
    label_->setTextAlignment(ui::TextAlignment::Center);
    bezel_->addSubview(label_);
    details_ = std::make_shared<ui::Label>();
    details_->setFont(ui::Font::boldSystemFont(12));
    details_->setTextColor(ui::Color::white());
    details_->setTextAlignment(ui::TextAlignment::Center);
    details_->setNumberOfLines(0);
    bezel_->addSubview(details_);
    setAlpha(0);
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(ui::View& view, bool animated) {
    auto hud = std::make_shared<ProgressHUD>(view.bounds());
    view.addSubview(hud);
    hud->showAnimated(animated);
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(ui::View& view) {
    const auto& subs = view.subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        // Scans from the last subview, which is the topmost one. A HUD already hiding is skipped,
        // so it is not hidden twice.
        if (auto h = std::dynamic_pointer_cast<ProgressHUD>(*it); h && !h->finished_) return h;
    }
    return nullptr;
}

bool ProgressHUD::hideHUDForView(ui::View& view, bool animated) {
    auto h = HUDForView(view);
    if (!h) return false;
    h->setRemoveFromSuperViewOnHide(true);
    h->hideAnimated(animated);
    return true;
}

void ProgressHUD::setMode(Mode m) {
    mode_ = m;
    layoutSubviews();
}

void ProgressHUD::setCustomView(std::shared_ptr<ui::View> v) {
    if (custom_) custom_->removeFromSuperview();
    custom_ = std::move(v);
    if (custom_) bezel_->addSubview(custom_);
    layoutSubviews();
}

void ProgressHUD::setDimBackground(bool d) {
    dim_ = d;
    setBackgroundColor(d ? ui::Color::black(0.5) : ui::Color::clear());
}

void ProgressHUD::showAnimated(bool animated) {
    // Cancels a pending delayed hide, so showing again overrides an earlier hideAnimated(animated,
    // delay).
    if (hideTimer_) foundation::cancelTimer(hideTimer_);
    hideTimer_ = 0;
    shown_ = true;
    finished_ = false;
    layoutSubviews();
    if (animated) {
        ui::View::animate(kAnimationDuration, [this] { setAlpha(1); });
    } else {
        ui::View::performWithoutAnimation([this] { setAlpha(1); });
    }
}

void ProgressHUD::hideAnimated(bool animated) {
    if (hideTimer_) foundation::cancelTimer(hideTimer_);
    hideTimer_ = 0;
    // finished_ makes repeated hides no-ops until the next show.
    if (finished_) return;
    finished_ = true;
    // `self` keeps the HUD alive until the fade's completion runs done, even if it is removed from
    // its superview meanwhile.
    auto self = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    if (animated) {
        ui::View::animate(kAnimationDuration, [this] { setAlpha(0); }, [self](bool) { self->done(); });
    } else {
        ui::View::performWithoutAnimation([this] { setAlpha(0); });
        done();
    }
}

void ProgressHUD::hideAnimated(bool animated, double afterDelay) {
    if (hideTimer_) foundation::cancelTimer(hideTimer_);
    // A weak pointer lets the HUD be freed before the delay ends, and the timer then does nothing.
    std::weak_ptr<ui::View> weak = weak_from_this();
    hideTimer_ = foundation::after(afterDelay, [weak, animated] {
        if (auto v = weak.lock()) {
            auto* h = static_cast<ProgressHUD*>(v.get());
            // Cleared first, so hideAnimated does not try to cancel the timer that is running now.
            h->hideTimer_ = 0;
            h->hideAnimated(animated);
        }
    });
}

void ProgressHUD::done() {
    shown_ = false;
    // Removing the HUD from its superview may drop the last other owner. `keep` holds it alive
    // until the completion has run.
    auto keep = shared_from_this();
    if (removeOnHide_) removeFromSuperview();
    if (completion_) {
        // Moved out before the call, so the completion runs once and may set a new one.
        auto c = std::move(completion_);
        completion_ = nullptr;
        c();
    }
}

void ProgressHUD::layoutSubviews() {
    ui::View::performWithoutAnimation([&] {
        ui::Rect b = bounds();
        // Text is wrapped to the bounds minus four margins. For example, 320 wide with margin 20
        // gives 240, so the bezel is at most 280 wide.
        double maxWidth = std::max(0.0, b.width() - 4 * margin_);
        std::shared_ptr<ui::View> top;
        indicator_->setHidden(true);
        if (mode_ == Mode::Indeterminate || mode_ == Mode::Determinate) {
            top = indicator_;
            indicator_->setHidden(false);
        } else if (mode_ == Mode::CustomView && custom_) {
            top = custom_;
        }
        if (custom_) custom_->setHidden(mode_ != Mode::CustomView);
        ui::Size topSize{0, 0};
        if (top) {
            topSize = top->intrinsicContentSize();
            // A negative intrinsic size falls back to the view's current bounds size.
            if (topSize.width < 0 || topSize.height < 0) topSize = top->bounds().size;
        }
        ui::Size ls = label_->text().empty() ? ui::Size{0, 0} : label_->sizeThatFits({maxWidth, 0});
        ls.width = std::min(ls.width, maxWidth);
        ui::Size ds = details_->text().empty() ? ui::Size{0, 0} : details_->sizeThatFits({maxWidth, 0});
        ds.width = std::min(ds.width, maxWidth);
        double gap = 4;
        double w = std::max({topSize.width, ls.width, ds.width});
        double h = topSize.height;
        // A gap is added only between parts that are present. A 40×40 spinner with a 100×20 label
        // gives w = 100 and h = 40 + 4 + 20 = 64, so the bezel is 140×104 and centred.
        if (ls.height > 0) h += (h > 0 ? gap : 0) + ls.height;
        if (ds.height > 0) h += (h > 0 ? gap : 0) + ds.height;
        double bw = w + 2 * margin_, bh = h + 2 * margin_;
        bezel_->setFrame({(b.width() - bw) / 2, (b.height() - bh) / 2, bw, bh});
        double y = margin_;
        if (top) {
            top->setFrame({(bw - topSize.width) / 2, y, topSize.width, topSize.height});
            y += topSize.height + gap;
        }
        // The label is placed even when empty, with zero size. y advances only when it has height,
        // so the details follow directly under the top view.
        label_->setFrame({(bw - ls.width) / 2, y, ls.width, ls.height});
        if (ls.height > 0) y += ls.height + gap;
        details_->setFrame({(bw - ds.width) / 2, y, ds.width, ds.height});
    });
}

}  // namespace hud

/*
 * Builds and moves the three views of a bottom sheet: the tool bar, a full-screen dim layer and
 * the panel that holds the bar and the wheel. A picker calls initToolBar before initBgView, since
 * the panel's height reads the bar's. showWithAnimation attaches the views and slides the panel
 * up; hiddenWithAnimation slides it down and detaches them when the animation ends. Both sides
 * share the showings_ counter, so a late slide-out can tell that the sheet was shown again.
 */
#include "login/picker/MOFSPickerSheet.h"

#include "platform/ui/Application.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// Read on each call, so frames built later follow the current main screen size.
double screenWidth() { return ui::mainScreenProfile().width; }
double screenHeight() { return ui::mainScreenProfile().height; }
const ui::Color kDimmed = ui::Color::black().withAlpha(0.4);
const ui::Color kClear = ui::Color::black().withAlpha(0);

}  // namespace

ui::Rect MOFSPickerSheet::wheelFrame(const ui::Rect& given) {
    if (!given.isEmpty()) return given;
    return {0, kToolBarHeight, screenWidth(), kWheelHeight};
}

std::shared_ptr<ui::Label> MOFSPickerSheet::rowLabel(const std::string& text) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setTextColor(ui::Color::black());
    label->setFont(ui::Font::systemFont(24));
    label->setTextAlignment(ui::TextAlignment::Center);
    return label;
}

void MOFSPickerSheet::initToolBar() {
    toolBar_ = std::make_shared<MOFSToolView>(ui::Rect{0, 0, screenWidth(), kToolBarHeight});
    toolBar_->setBackgroundColor(ui::Color::white());
}

void MOFSPickerSheet::initContainerView(std::function<void()> onTap) {
    containerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, screenWidth(), screenHeight()});
    containerView_->setBackgroundColor(kDimmed);
    containerView_->setUserInteractionEnabled(true);
    containerView_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [onTap = std::move(onTap)](ui::GestureRecognizer&) {
            if (onTap) onTap();
        }));
}

void MOFSPickerSheet::initBgView(double wheelHeight) {
    // With a 44-point bar and a 216-point wheel on an 812-point screen, the panel starts at y 552
    // and is 260 high, its bottom on the screen's bottom edge.
    double barHeight = toolBar_ ? toolBar_->frame().height() : kToolBarHeight;
    bgView_ = std::make_shared<ui::View>(
        ui::Rect{0, screenHeight() - wheelHeight - kToolBarHeight, screenWidth(), wheelHeight + barHeight});
}

void MOFSPickerSheet::addViews(const std::shared_ptr<ui::View>& wheel) {
    auto window = ui::Application::shared().keyWindow();
    if (!window) return;
    window->addSubview(containerView_);
    window->addSubview(bgView_);
    bgView_->addSubview(toolBar_);
    bgView_->addSubview(wheel);
}

void MOFSPickerSheet::showWithAnimation(const std::shared_ptr<ui::View>& wheel) {
    ++showings_;
    addViews(wheel);
    double w = screenWidth(), h = screenHeight();
    double panel = bgView_->frame().height();
    // The panel is first placed just below the screen with a clear layer, without animation, so
    // the slide always starts there. With h 812 and a 260-point panel, the centre goes from y 942
    // to 682.
    ui::View::performWithoutAnimation([&] {
        containerView_->setBackgroundColor(kClear);
        bgView_->setCenter({w / 2, h + panel / 2});
    });
    auto layer = containerView_;
    auto bg = bgView_;
    ui::View::animate(kDuration, [&] {
        bg->setCenter({w / 2, h - panel / 2});
        layer->setBackgroundColor(kDimmed);
    });
}

void MOFSPickerSheet::hiddenWithAnimation(const std::shared_ptr<ui::View>& wheel) {
    double w = screenWidth(), h = screenHeight();
    double panel = bgView_->frame().height();
    auto layer = containerView_;
    auto bg = bgView_;
    ui::View::animate(
        kDuration,
        [&] {
            bg->setCenter({w / 2, h + panel / 2});
            layer->setBackgroundColor(kClear);
        },
        [this, weakWheel = std::weak_ptr<ui::View>(wheel), shown = showings_](bool) {
            // The sheet lives as long as its picker, which the wheel is.
            auto keep = weakWheel.lock();
            // The count captured when the hide began differs from showings_ when showWithAnimation
            // ran during the slide-out; the views then stay attached for the new showing.
            if (!keep || shown != showings_) return;
            hiddenViews(*keep);
        });
}

void MOFSPickerSheet::hiddenViews(ui::View& wheel) {
    wheel.removeFromSuperview();
    toolBar_->removeFromSuperview();
    bgView_->removeFromSuperview();
    containerView_->removeFromSuperview();
}

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "login/picker/MOFSToolView.h"

// The sheet every picker of the kit slides up from the bottom of the key window: a
// full-screen dim layer (black at alpha 0.4; a tap on it hides the sheet) and, above it, a
// panel holding the 44-point tool bar over the picker's wheel. The pickers own one each
// and keep it for every showing. Main thread only.
class MOFSPickerSheet {
public:
    static constexpr double kToolBarHeight = 44;
    static constexpr double kWheelHeight = 216;
    static constexpr double kDuration = 0.25;

    // The wheel's frame: the given one, or x 0, y 44, the main screen's width, 216 high
    // when the given one is empty (no width or no height).
    static ui::Rect wheelFrame(const ui::Rect& given);

    // A wheel row: a new label with the text, black, system font 24, centred.
    static std::shared_ptr<ui::Label> rowLabel(const std::string& text);

    // The bar: x 0, y 0, the main screen's width, 44 high, white.
    void initToolBar();
    // The dim layer over the main screen's bounds; `onTap` runs on a tap on it.
    void initContainerView(std::function<void()> onTap);
    // The panel, resting on the bottom edge: the wheel's height plus the bar's.
    void initBgView(double wheelHeight);

    // Dim layer, then panel, onto the key window; bar, then wheel, into the panel. With no
    // key window nothing is attached.
    void addViews(const std::shared_ptr<ui::View>& wheel);
    // Attaches and slides the panel up from just below the screen over 0.25 s while the
    // layer darkens to black at alpha 0.4.
    void showWithAnimation(const std::shared_ptr<ui::View>& wheel);
    // Slides the panel back below the screen and clears the layer over 0.25 s, then
    // detaches the four views, unless the sheet was shown again meanwhile.
    void hiddenWithAnimation(const std::shared_ptr<ui::View>& wheel);
    // Wheel, bar, panel, dim layer off their superviews, in that order.
    void hiddenViews(ui::View& wheel);

    const std::shared_ptr<MOFSToolView>& toolBar() const { return toolBar_; }
    void setToolBar(std::shared_ptr<MOFSToolView> v) { toolBar_ = std::move(v); }
    const std::shared_ptr<ui::View>& containerView() const { return containerView_; }
    void setContainerView(std::shared_ptr<ui::View> v) { containerView_ = std::move(v); }
    const std::shared_ptr<ui::View>& bgView() const { return bgView_; }
    void setBgView(std::shared_ptr<ui::View> v) { bgView_ = std::move(v); }

private:
    std::shared_ptr<MOFSToolView> toolBar_;
    std::shared_ptr<ui::View> containerView_;
    std::shared_ptr<ui::View> bgView_;
    // Counts showings, so a slide-out that ends after the next slide-in began leaves the
    // sheet attached.
    unsigned long showings_ = 0;
};

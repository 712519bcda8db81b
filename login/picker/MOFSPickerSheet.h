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

// What each picker of the kit offers of its sheet. `Self` is the picker: a view held by
// a shared_ptr, which is the wheel on the sheet.
template <class Self>
class MOFSSheetPicker {
public:
    const std::shared_ptr<MOFSToolView>& toolBar() const { return sheet_.toolBar(); }
    const std::shared_ptr<ui::View>& containerView() const { return sheet_.containerView(); }
    const std::shared_ptr<ui::View>& bgView() const { return sheet_.bgView(); }

    void showWithAnimation() { sheet_.showWithAnimation(self()); }
    void hiddenWithAnimation() { sheet_.hiddenWithAnimation(self()); }
    void addViews() { sheet_.addViews(self()); }
    void hiddenViews() { sheet_.hiddenViews(*self()); }
    void initToolBar() { sheet_.initToolBar(); }
    void initContainerView() {
        sheet_.initContainerView([weak = weakSelf()] {
            if (auto s = weak.lock()) s->hiddenWithAnimation();
        });
    }
    void initBgView() { sheet_.initBgView(static_cast<Self&>(*this).frame().height()); }

protected:
    std::shared_ptr<Self> self() {
        return std::static_pointer_cast<Self>(static_cast<Self&>(*this).shared_from_this());
    }
    std::weak_ptr<Self> weakSelf() { return self(); }
    // The bar's cancel for this showing: slide out, then the caller's callback when given.
    void putCancelBlock(std::function<void()> cancelBlock) {
        toolBar()->setCancelBlock([weak = weakSelf(), cancelBlock = std::move(cancelBlock)] {
            if (auto s = weak.lock()) s->hiddenWithAnimation();
            if (cancelBlock) cancelBlock();
        });
    }

    MOFSPickerSheet sheet_;
};

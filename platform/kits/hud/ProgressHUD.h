#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"

namespace hud {

enum class Mode { Indeterminate, Determinate, CustomView, Text };

// A HUD laid over a view: a dark rounded bezel in the middle with a spinner (or a
// custom view, or nothing) above a label and a details label. It covers the view and
// takes its touches while shown.
class ProgressHUD : public ui::View {
public:
    explicit ProgressHUD(const ui::Rect& frame);
    std::string className() const override { return "ProgressHUD"; }

    // Adds a new HUD over `view` and shows it.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo(ui::View& view, bool animated);
    // Hides the topmost HUD of `view` (removing it when hidden); false when there is none.
    static bool hideHUDForView(ui::View& view, bool animated);
    static std::shared_ptr<ProgressHUD> HUDForView(ui::View& view);

    void showAnimated(bool animated);
    void hideAnimated(bool animated);
    void hideAnimated(bool animated, double afterDelay);

    Mode mode() const { return mode_; }
    void setMode(Mode m);
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::Label>& detailsLabel() const { return details_; }
    const std::shared_ptr<ui::View>& customView() const { return custom_; }
    void setCustomView(std::shared_ptr<ui::View> v);
    const std::shared_ptr<ui::View>& bezelView() const { return bezel_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
    bool dimBackground() const { return dim_; }
    void setDimBackground(bool d);
    double margin() const { return margin_; }
    void setMargin(double m) { margin_ = m; }
    double progress() const { return progress_; }
    void setProgress(double p) { progress_ = p; }
    void setCompletionBlock(std::function<void()> c) { completion_ = std::move(c); }
    bool isShown() const { return shown_; }
    bool isFinished() const { return finished_; }

    // Fade length of showing and hiding.
    static constexpr double kAnimationDuration = 0.3;

    void layoutSubviews() override;

private:
    void done();
    Mode mode_ = Mode::Indeterminate;
    std::shared_ptr<ui::View> bezel_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Label> details_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<ui::View> custom_;
    bool removeOnHide_ = false;
    bool dim_ = false;
    double margin_ = 20;
    double progress_ = 0;
    bool shown_ = false;
    bool finished_ = false;
    std::uint64_t hideTimer_ = 0;
    std::function<void()> completion_;
};

}  // namespace hud

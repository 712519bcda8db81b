#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

// The panel from which the user picks a share target: a full-screen view in a window of
// its own at alert level. Creating it shows it; it reports the tapped item's index
// through buttonEventBlock and goes away when dismissed.
class OMShareView : public ui::View {
public:
    // hideDownload YES: the variant without the save item and without the preview.
    static std::shared_ptr<OMShareView> initWithHideDownload(bool hideDownload,
                                                             const std::optional<std::string>& imageUrl);
    OMShareView();
    std::string className() const override { return "OMShareView"; }

    void buttonClicked(ui::Button& button);
    void show();
    void dismiss();

    std::function<void(long index)> buttonEventBlock;

    const std::shared_ptr<ui::Window>& window() const { return window_; }
    const std::shared_ptr<ui::View>& view() const { return view_; }
    const std::shared_ptr<ui::ImageView>& shareImageView() const { return shareImageView_; }
    const std::shared_ptr<ui::View>& bgView() const { return bgView_; }
    const std::shared_ptr<ui::View>& lineView() const { return lineView_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const std::optional<std::string>& imageUrl() const { return imageUrl_; }
    const std::vector<std::string>& titleArray() const { return titleArray_; }
    const std::vector<std::string>& imageArray() const { return imageArray_; }
    // The item buttons, in panel order.
    std::vector<std::shared_ptr<ui::Button>> itemButtons() const;
    bool isDismissing() const { return dismissing_; }

private:
    void initSubviews(bool hideDownload);

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::View> view_;
    std::shared_ptr<ui::ImageView> shareImageView_;
    std::shared_ptr<ui::View> bgView_;
    std::optional<std::string> imageUrl_;
    std::shared_ptr<ui::View> lineView_;
    std::shared_ptr<ui::Button> closeButton_;
    std::vector<std::string> titleArray_;
    std::vector<std::string> imageArray_;
    bool dismissing_ = false;
};

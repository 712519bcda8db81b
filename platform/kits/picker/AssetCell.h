#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace picker {

struct Asset;

// One square of the picker's grid: an album item (its thumbnail, a video's length, the
// select button with the item's place in the selection, the cover when it cannot be
// picked), or an offer to take a photo or record a video.
class AssetCell : public ui::View {
public:
    enum class Kind { Item, TakePhoto, TakeVideo };

    AssetCell();
    std::string className() const override { return "AssetCell"; }

    Kind kind() const { return kind_; }
    const std::shared_ptr<Asset>& asset() const { return asset_; }
    // Shows an item (no thumbnail yet) or a camera offer.
    void showItem(std::shared_ptr<Asset> asset);
    void showCameraOffer(Kind kind);

    // The thumbnail request's answer (null: the file could not be decoded).
    void setThumbnail(std::shared_ptr<ui::Image> image);
    bool hasThumbnailAnswer() const { return answered_; }
    // Seconds; absent: no length bar.
    void setDuration(std::optional<double> seconds);
    // 0: not selected; otherwise the place in the selection (shown when `showIndex`).
    void setSelection(int index, bool showSelectButton, bool showIndex, const ui::Color& theme);
    void setCovered(bool covered, const ui::Color& color);

    int selectionIndex() const { return selectionIndex_; }
    bool isCovered() const { return !cover_->isHidden(); }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::View>& selectButton() const { return selectButton_; }
    const std::shared_ptr<ui::Label>& indexLabel() const { return indexLabel_; }
    const std::shared_ptr<ui::Label>& durationLabel() const { return durationLabel_; }
    const std::shared_ptr<ui::View>& cover() const { return cover_; }
    const std::shared_ptr<ui::Label>& cameraLabel() const { return cameraLabel_; }

    // A tap anywhere on the cell.
    std::function<void(AssetCell&)> onTap;
    bool handleTap(ui::Point p) override;
    void layoutSubviews() override;

    // "m:ss" (minutes may pass 59).
    static std::string durationText(double seconds);

private:
    Kind kind_ = Kind::Item;
    std::shared_ptr<Asset> asset_;
    int selectionIndex_ = 0;
    bool answered_ = false;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::View> videoBar_;
    std::shared_ptr<ui::Label> durationLabel_;
    std::shared_ptr<ui::View> selectButton_;
    std::shared_ptr<ui::Label> indexLabel_;
    std::shared_ptr<ui::View> cover_;
    std::shared_ptr<ui::Label> cameraLabel_;
};

}  // namespace picker

/*
 * One grid square built from stacked subviews (image, video bar with its duration label, camera
 * label, select button with its index label, and cover), added in that order so later ones draw on
 * top. showItem and showCameraOffer set the cell's kind and clear the old content, so a reused
 * cell starts blank; the picker then fills it through setThumbnail, setDuration, setSelection and
 * setCovered. The select button and cover appear only for Kind::Item, checked against kind_ when
 * they are set, so the kind has to be shown first. layoutSubviews places every subview from the
 * current bounds.
 */
#include "platform/kits/picker/AssetCell.h"

#include <cmath>
#include <cstdio>

#include "platform/kits/picker/ImagePicker.h"

namespace picker {

namespace {
constexpr double kSelectSide = 24;
constexpr double kVideoBarHeight = 18;

// Layout runs again while frames change: unchanged ones are left alone.
void place(ui::View& v, const ui::Rect& r) {
    if (!(v.frame() == r)) v.setFrame(r);
}
}  // namespace

AssetCell::AssetCell() {
    setBackgroundColor(ui::Color::white(0.93));
    setClipsToBounds(true);
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageView_->setClipsToBounds(true);
    // Subviews that take no interaction leave touches to the cell, so handleTap sees a tap
    // anywhere on it.
    imageView_->setUserInteractionEnabled(false);
    addSubview(imageView_);

    videoBar_ = std::make_shared<ui::View>();
    videoBar_->setBackgroundColor(ui::Color::black(0.45));
    videoBar_->setUserInteractionEnabled(false);
    durationLabel_ = std::make_shared<ui::Label>();
    durationLabel_->setFont(ui::Font::systemFont(11));
    durationLabel_->setTextColor(ui::Color::white());
    durationLabel_->setTextAlignment(ui::TextAlignment::Right);
    videoBar_->addSubview(durationLabel_);
    videoBar_->setHidden(true);
    addSubview(videoBar_);

    cameraLabel_ = std::make_shared<ui::Label>();
    cameraLabel_->setFont(ui::Font::systemFont(14));
    cameraLabel_->setTextColor(ui::Color::grey(0.4));
    cameraLabel_->setTextAlignment(ui::TextAlignment::Center);
    cameraLabel_->setHidden(true);
    addSubview(cameraLabel_);

    selectButton_ = std::make_shared<ui::View>();
    // A corner radius of half the 24-point side turns the select button into a circle.
    selectButton_->layer().setCornerRadius(kSelectSide / 2);
    selectButton_->layer().setBorderWidth(1.5);
    selectButton_->layer().setBorderColor(ui::Color::white());
    selectButton_->setBackgroundColor(ui::Color::black(0.2));
    selectButton_->setUserInteractionEnabled(false);
    indexLabel_ = std::make_shared<ui::Label>();
    indexLabel_->setFont(ui::Font::systemFont(13));
    indexLabel_->setTextColor(ui::Color::white());
    indexLabel_->setTextAlignment(ui::TextAlignment::Center);
    selectButton_->addSubview(indexLabel_);
    addSubview(selectButton_);

    cover_ = std::make_shared<ui::View>();
    cover_->setUserInteractionEnabled(false);
    cover_->setHidden(true);
    addSubview(cover_);
}

void AssetCell::showItem(std::shared_ptr<Asset> asset) {
    kind_ = Kind::Item;
    asset_ = std::move(asset);
    // Stays false until setThumbnail, so the picker can tell a thumbnail still awaited from one
    // answered with null.
    answered_ = false;
    imageView_->setImage(nullptr);
    videoBar_->setHidden(true);
    cameraLabel_->setHidden(true);
    // Restores the item background, since a camera offer leaves a darker one.
    setBackgroundColor(ui::Color::white(0.93));
    setNeedsLayout();
}

void AssetCell::showCameraOffer(Kind kind) {
    kind_ = kind;
    asset_.reset();
    imageView_->setImage(nullptr);
    videoBar_->setHidden(true);
    selectButton_->setHidden(true);
    cover_->setHidden(true);
    // showItem does not reset the select button, cover or selection index; setSelection and
    // setCovered do that for items.
    selectionIndex_ = 0;
    cameraLabel_->setText(kind == Kind::TakeVideo ? "录像" : "拍照");
    cameraLabel_->setHidden(false);
    setBackgroundColor(ui::Color::white(0.86));
    setNeedsLayout();
}

void AssetCell::setThumbnail(std::shared_ptr<ui::Image> image) {
    answered_ = true;
    imageView_->setImage(std::move(image));
}

void AssetCell::setDuration(std::optional<double> seconds) {
    // Hiding the bar leaves the last duration text in the label; only a value rewrites it.
    videoBar_->setHidden(!seconds);
    if (seconds) durationLabel_->setText(durationText(*seconds));
}

void AssetCell::setSelection(int index, bool showSelectButton, bool showIndex, const ui::Color& theme) {
    selectionIndex_ = index;
    // A camera offer never shows the select button, even when showSelectButton is true.
    selectButton_->setHidden(!showSelectButton || kind_ != Kind::Item);
    // Selected: theme fill and no border; unselected: translucent black with a 1.5-point white
    // border.
    selectButton_->setBackgroundColor(index > 0 ? theme : ui::Color::black(0.2));
    selectButton_->layer().setBorderWidth(index > 0 ? 0 : 1.5);
    // The number is shown only for a selected cell with showIndex; otherwise the label is emptied.
    indexLabel_->setText(index > 0 && showIndex ? std::to_string(index) : std::string());
}

void AssetCell::setCovered(bool covered, const ui::Color& color) {
    cover_->setBackgroundColor(color);
    // The color is set even when the cover stays hidden, ready for the next time it shows.
    cover_->setHidden(!covered || kind_ != Kind::Item);
}

// Every tap is consumed, even when no onTap is set.
bool AssetCell::handleTap(ui::Point) {
    if (onTap) onTap(*this);
    return true;
}

void AssetCell::layoutSubviews() {
    const ui::Rect b = bounds();
    const ui::Rect all{0, 0, b.size.width, b.size.height};
    place(*imageView_, all);
    place(*cover_, all);
    place(*cameraLabel_, all);
    // The bar is 18 points tall along the bottom edge; the duration label starts 4 points in and
    // ends 5 points short of the right edge (width - 9 from x = 4).
    place(*videoBar_, {0, b.size.height - kVideoBarHeight, b.size.width, kVideoBarHeight});
    place(*durationLabel_, {4, 0, b.size.width - 9, kVideoBarHeight});
    // The select button sits 3 points from the top and right edges: for a 100-point cell its x is
    // 100 - 24 - 3 = 73.
    place(*selectButton_, {b.size.width - kSelectSide - 3, 3, kSelectSide, kSelectSide});
    place(*indexLabel_, {0, 0, kSelectSide, kSelectSide});
}

std::string AssetCell::durationText(double seconds) {
    // Negative input counts as 0 and the seconds round to nearest: 59.6 gives 60, written "1:00",
    // and 3725 gives "62:05".
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace picker

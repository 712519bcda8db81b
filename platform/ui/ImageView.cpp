/*
 * Shows one image, or the highlighted image while highlighted, placed inside the bounds by
 * contentRect according to the content mode; its intrinsic size is the image's size, or no metric
 * at all without an image.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

#include "platform/graphics/Canvas.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

ImageView::ImageView() { setUserInteractionEnabled(false); }

ImageView::ImageView(std::shared_ptr<Image> image) : ImageView() {
    // Sizes the frame to the image before storing it, so a view built from an image starts at its
    // natural size.
    if (image) setFrame({0, 0, image->size().width, image->size().height});
    image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    // The intrinsic size follows the image, so layout must be redone.
    View::Internal::invalidateLayout(*this);
}

Size ImageView::intrinsicContentSize() const {
    if (!image_) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    return image_->size();
}

Rect contentRect(ContentMode mode, Size s, const Rect& b) {
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // Guards the divisions below against zero-size images by filling the bounds.
            if (s.width <= 0 || s.height <= 0) return b;
            double kx = b.width() / s.width, ky = b.height() / s.height;
            // Example: bounds 100x50 and image 200x200 give kx 0.5 and ky 0.25; fit takes 0.25
            // (50x50, centred), fill takes 0.5 (100x100, overflowing top and bottom by 25).
            double k = mode == ContentMode::ScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            double w = s.width * k, h = s.height * k;
            return {b.midX() - w / 2, b.midY() - h / 2, w, h};
        }
        case ContentMode::Center: return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::Top: return {b.midX() - s.width / 2, b.y(), s.width, s.height};
        case ContentMode::Bottom: return {b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height};
        case ContentMode::Left: return {b.x(), b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::Right: return {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::TopLeft: return {b.x(), b.y(), s.width, s.height};
        case ContentMode::TopRight: return {b.maxX() - s.width, b.y(), s.width, s.height};
        case ContentMode::BottomLeft: return {b.x(), b.maxY() - s.height, s.width, s.height};
        case ContentMode::BottomRight: return {b.maxX() - s.width, b.maxY() - s.height, s.width, s.height};
    }
    return b;
}

void ImageView::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    // Falls back to the normal image when no highlighted image is set.
    const auto& img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (!img) return;
    canvas.drawImage(*img, contentRect(contentMode(), img->size(), bounds), bounds, 1);
}

}  // namespace ui

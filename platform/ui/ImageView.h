/*
 * Declares the image view and the contentRect helper that positions an image of a given size
 * within bounds for each content mode.
 */
#pragma once

#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(std::shared_ptr<Image> image);
    std::string className() const override { return "ImageView"; }

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    const std::shared_ptr<Image>& highlightedImage() const { return highlightedImage_; }
    // Only redraws: the intrinsic size depends on the main image alone, so layout is unaffected.
    void setHighlightedImage(std::shared_ptr<Image> image) {
        highlightedImage_ = std::move(image);
        setNeedsDisplay();
    }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) {
        highlighted_ = h;
        setNeedsDisplay();
    }

    Size intrinsicContentSize() const override;
    void draw(graphics::Canvas& canvas, const Rect& bounds) const override;

private:
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> highlightedImage_;
    bool highlighted_ = false;
};

// Where an image of `imageSize` goes inside `bounds` for a content mode.
Rect contentRect(ContentMode mode, Size imageSize, const Rect& bounds);

}  // namespace ui

/*
 * Declares a control that keeps per-state titles, colours and images in maps keyed by state
 * bitmask and mirrors the current state's entries into a title label and an image view that it
 * owns as subviews. Each setter stores or erases one entry and then rebuilds the subviews, and
 * state changes inherited from Control do the same through stateChanged. Lookups fall back from
 * the exact state to single flags and finally to the normal state.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

// System buttons with no title colour set use the tint colour, or a fixed grey when disabled;
// Custom ones fall back to white.
enum class ButtonType { Custom, System };

// A button with per-state titles, title colours, images and background images; its
// image and title are laid out side by side in the content rectangle and moved by the
// edge insets (top, left, bottom, right).
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom) {
        return std::make_shared<Button>(type);
    }
    std::string className() const override { return "Button"; }

    ButtonType buttonType() const { return type_; }

    // Passing nullopt removes the entry for exactly this state, so lookups for it fall back again.
    void setTitle(std::optional<std::string> title, unsigned state);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::optional<Color> c, unsigned state);
    std::optional<Color> titleColorForState(unsigned state) const;
    void setAttributedTitle(std::optional<AttributedString> t, unsigned state);
    std::optional<AttributedString> attributedTitleForState(unsigned state) const;
    void setImage(std::shared_ptr<Image> image, unsigned state);
    std::shared_ptr<Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state);
    std::shared_ptr<Image> backgroundImageForState(unsigned state) const;

    // What the current state shows.
    std::optional<std::string> currentTitle() const;
    Color currentTitleColor() const;
    std::shared_ptr<Image> currentImage() const;
    std::shared_ptr<Image> currentBackgroundImage() const;

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets e);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets e);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets e);
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; }

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(graphics::Canvas& canvas, const Rect& bounds) const override;
    // Rects of the image and the title inside the bounds, as laid out.
    Rect imageRect() const;
    Rect titleRect() const;

protected:
    void stateChanged() override;

private:
    // Tries the exact state first, then Disabled, Selected and Highlighted alone where they are
    // set in the state, then Normal.
    template <class T>
    std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state) const;
    // Copies the current title, colour and image into the subviews and lays them out again.
    void refresh();
    Size titleSize() const;
    Size imageSize() const;

    ButtonType type_;
    // Keys are whole state bitmasks such as Highlighted|Selected, not single flags.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, std::shared_ptr<Image>> images_;
    std::map<unsigned, std::shared_ptr<Image>> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_;
    EdgeInsets imageInsets_;
    EdgeInsets titleInsets_;
    bool adjustsImageWhenHighlighted_ = true;
};

}  // namespace ui

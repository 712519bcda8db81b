#pragma once

// The backing layer of a view: its corners, border, shadow, gradient, mask and the explicit
// animations running on it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Text.h"

namespace ui {

class View;

struct Gradient {
    std::vector<Color> colors;
    std::vector<double> locations;  // empty: evenly spaced
    Point startPoint{0.5, 0};       // unit coordinates of the frame
    Point endPoint{0.5, 1};
    std::optional<Rect> frame;  // in the view's bounds; absent: the bounds
};

// A mask laid on the view's content: only what lies inside the (rounded) rectangle shows.
struct Mask {
    Rect rect;
    double cornerRadius = 0;
};

// An explicit layer animation (key-frame style) of the transform or the opacity.
struct LayerAnimation {
    enum class Property { Transform, Opacity };
    Property property = Property::Transform;
    std::vector<Transform> transforms;
    std::vector<double> opacities;
    std::vector<double> keyTimes;  // 0..1, one per value; empty: evenly spaced
    double duration = 0.25;
    bool removedOnCompletion = true;
    bool fillForwards = false;
    std::function<void(bool finished)> completion;
};

// The backing layer's look: corners, border, shadow, gradient, mask, transform and the
// explicit animations running on it.
class Layer {
public:
    explicit Layer(View& owner) : owner_(owner) {}

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; changed(); }
    bool masksToBounds() const;
    void setMasksToBounds(bool m);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; changed(); }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& c) { borderColor_ = c; changed(); }
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& c) { shadowColor_ = c; changed(); }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { shadowOpacity_ = o; changed(); }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; changed(); }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) { shadowRadius_ = r; changed(); }
    const std::optional<Gradient>& gradient() const { return gradient_; }
    void setGradient(std::optional<Gradient> g) { gradient_ = std::move(g); changed(); }
    const std::optional<Mask>& mask() const { return mask_; }
    void setMask(std::optional<Mask> m) { mask_ = std::move(m); changed(); }
    Transform transform() const;
    void setTransform(const Transform& t);

    // Adds (or replaces) the animation under `key`; it runs on the main loop's clock.
    void addAnimation(LayerAnimation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const LayerAnimation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    // Whether an explicit animation is still moving (not finished or filled forwards).
    bool isRunning() const;
    // The transform/opacity shown now, with explicit animations applied.
    std::optional<Transform> presentationTransform() const;
    std::optional<double> presentationOpacity() const;

private:
    void changed();
    struct Running {
        LayerAnimation animation;
        double start = 0;
        std::uint64_t timer = 0;
        bool done = false;
    };
    void finish(const std::string& key, std::uint64_t timer);

    View& owner_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    Color shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::optional<Gradient> gradient_;
    std::optional<Mask> mask_;
    std::map<std::string, Running> animations_;
};

}  // namespace ui

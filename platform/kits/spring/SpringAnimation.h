#pragma once

#include <functional>
#include <string>

#include "platform/graphics/Geometry.h"

namespace ui {
class View;
}

namespace spring {

// A spring animation of a view's x and y scale, in the manner of the spring-animation
// library: from and to values, an initial velocity, bounciness and speed (both 0..20).
// It runs as a layer animation on the main loop's clock; at its end the layer keeps the
// "to" scale.
struct SpringAnimation {
    graphics::Size fromValue{1, 1};
    graphics::Size toValue{1, 1};
    graphics::Size velocity{0, 0};  // scale units per second
    double springBounciness = 4;
    double springSpeed = 12;
    std::function<void(bool finished)> completionBlock;
};

// Adds (or replaces) the animation under the key; removing the key stops it.
void addAnimation(ui::View& view, SpringAnimation animation, const std::string& key);
void removeAnimation(ui::View& view, const std::string& key);

// The scale the spring shows `t` seconds after it started (x and y apart).
graphics::Size valueAt(const SpringAnimation& animation, double t);
// How long the spring takes to settle.
double settlingDuration(const SpringAnimation& animation);

}  // namespace spring

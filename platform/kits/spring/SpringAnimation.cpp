/*
 * Computes a damped spring's scale over time and bakes it into a keyframed layer transform
 * animation. Bounciness and speed map to a damping ratio and an angular frequency. displacement
 * gives the offset from the target at a given time, valueAt adds that offset to toValue, and
 * addAnimation samples valueAt at 60 frames per second up to settlingDuration.
 */
#include "platform/kits/spring/SpringAnimation.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/View.h"

namespace spring {

namespace {

// Bounciness lowers the damping, speed raises the stiffness.
double dampingRatio(const SpringAnimation& a) { return std::clamp(1.0 - std::clamp(a.springBounciness, 0.0, 20.0) / 20.0 * 0.9, 0.1, 1.0); }
// With the defaults, bounciness 4 gives a ratio of 1 − 4/20·0.9 = 0.82, and speed 12 gives a
// frequency of 8 + 12·1.6 = 27.2.
double angularFrequency(const SpringAnimation& a) { return 8.0 + std::clamp(a.springSpeed, 0.0, 20.0) * 1.6; }

// Damped harmonic motion from x0 with velocity v0 towards 0.
double displacement(double x0, double v0, double zeta, double omega, double t) {
    // The ratio is clamped to 0.1..1, so the branch after this block handles only the critically
    // damped case, where the ratio is exactly 1.
    if (zeta < 1) {
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * omega * t) * (x0 * std::cos(wd * t) + (v0 + zeta * omega * x0) / wd * std::sin(wd * t));
    }
    return std::exp(-omega * t) * (x0 + (v0 + omega * x0) * t);
}

}  // namespace

double settlingDuration(const SpringAnimation& a) {
    // This is the time the envelope e^(−ζωt) takes to fall to 1/1000. With the defaults it is ln
    // 1000 / (0.82·27.2) ≈ 0.31 s.
    return std::log(1000.0) / (dampingRatio(a) * angularFrequency(a));
}

graphics::Size valueAt(const SpringAnimation& a, double t) {
    const double zeta = dampingRatio(a), omega = angularFrequency(a);
    // Past the settling time the spring returns toValue exactly, so the last keyframe lands on the
    // target.
    if (t >= settlingDuration(a)) return a.toValue;
    const double dx = displacement(a.fromValue.width - a.toValue.width, a.velocity.width, zeta, omega, t);
    const double dy = displacement(a.fromValue.height - a.toValue.height, a.velocity.height, zeta, omega, t);
    return {a.toValue.width + dx, a.toValue.height + dy};
}

void addAnimation(ui::View& view, SpringAnimation animation, const std::string& key) {
    const double duration = settlingDuration(animation);
    // The defaults give ceil(0.31·60) = 19 intervals, which is 20 keyframes. A very short spring
    // still gets at least 2 intervals.
    const int frames = std::max(2, int(std::ceil(duration * 60)));
    ui::LayerAnimation layer;
    layer.property = ui::LayerAnimation::Property::Transform;
    layer.duration = duration;
    for (int i = 0; i <= frames; ++i) {
        const double f = double(i) / frames;
        const auto s = valueAt(animation, f * duration);
        layer.transforms.push_back(graphics::Transform::scale(s.width, s.height));
        layer.keyTimes.push_back(f);
    }
    layer.removedOnCompletion = true;
    // The spring leaves the property at its final value, as the library does.
    const auto to = animation.toValue;
    // Setting the model value first means that when the animation is removed on completion, the
    // layer stays at the final scale instead of jumping back.
    view.layer().setTransform(graphics::Transform::scale(to.width, to.height));
    layer.completion = [completion = std::move(animation.completionBlock)](bool finished) {
        if (completion) completion(finished);
    };
    view.layer().addAnimation(std::move(layer), key);
}

void removeAnimation(ui::View& view, const std::string& key) { view.layer().removeAnimation(key); }

}  // namespace spring

/*
 * Keeps a view's layer look plus a keyed set of explicit transform and opacity animations, which
 * are sampled when read rather than stepped. addAnimation records a start time on the animation
 * clock and schedules a one-shot callback for the end. finish then either drops the entry or marks
 * it done, so fillForwards can hold the last value. Every change calls changed(), which asks the
 * owning view to redraw. Masking and the transform live on the owning view and are only forwarded
 * to it.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace ui {

void Layer::changed() { owner_.setNeedsDisplay(); }

bool Layer::isRunning() const {
    // Entries kept after completion (removedOnCompletion off) are marked done and do not count as
    // running.
    for (const auto& [key, r] : animations_) {
        if (!r.done) return true;
    }
    return false;
}


bool Layer::masksToBounds() const { return owner_.clipsToBounds(); }
void Layer::setMasksToBounds(bool m) { owner_.setClipsToBounds(m); }
Transform Layer::transform() const { return owner_.transform(); }
void Layer::setTransform(const Transform& t) { owner_.setTransform(t); }

void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
    // Replacing a key first removes the old entry, which reports completion(false) if it had not
    // finished yet.
    removeAnimation(key);
    Running r;
    r.animation = std::move(animation);
    r.start = animationNow();
    // Each add gets a fresh id. A timer left over from an earlier animation under the same key
    // carries the old id, and finish ignores it.
    static std::uint64_t serial = 0;
    std::uint64_t id = ++serial;
    r.timer = id;
    std::weak_ptr<View> weak = owner_.weak_from_this();
    Layer* self = this;
    double duration = std::max(0.0, r.animation.duration);
    animations_[key] = std::move(r);
    changed();
    // A negative duration is clamped to zero, so the end callback fires at once. The view is held
    // weakly, so a callback arriving after the view is gone does nothing.
    foundation::after(duration, [weak, self, key, id] {
        if (auto v = weak.lock()) self->finish(key, id);
    });
}

void Layer::finish(const std::string& key, std::uint64_t id) {
    auto it = animations_.find(key);
    // Stale timers stop here: the key was removed, replaced, or has already finished.
    if (it == animations_.end() || it->second.timer != id || it->second.done) return;
    // The completion is copied first because erasing the entry destroys the stored animation.
    auto completion = it->second.animation.completion;
    if (it->second.animation.removedOnCompletion) {
        animations_.erase(it);
    } else {
        it->second.done = true;
    }
    changed();
    if (completion) completion(true);
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    auto completion = it->second.animation.completion;
    bool wasDone = it->second.done;
    animations_.erase(it);
    changed();
    // Completion runs after the entry is gone, so it may add a new animation under the same key.
    if (completion && !wasDone) completion(false);
}

void Layer::removeAllAnimations() {
    // Keys are copied first because removeAnimation erases from the map being walked.
    std::vector<std::string> keys = animationKeys();
    for (auto& k : keys) removeAnimation(k);
}

const LayerAnimation* Layer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& [k, _] : animations_) keys.push_back(k);
    return keys;
}

namespace {

template <class T, class Lerp>
std::optional<T> sampleKeyframes(const std::vector<T>& values, const std::vector<double>& keyTimes, double t,
                                 Lerp lerp) {
    if (values.empty()) return std::nullopt;
    if (values.size() == 1) return values[0];
    // Example: three values and no keyTimes give times 0, 0.5 and 1. Then t = 0.75 falls in the
    // second span with k = 0.5, halfway between values[1] and values[2]. A zero-length span jumps
    // to the later value.
    std::vector<double> times = keyTimes;
    if (times.size() != values.size()) {
        times.clear();
        for (std::size_t i = 0; i < values.size(); ++i) times.push_back(double(i) / double(values.size() - 1));
    }
    if (t <= times.front()) return values.front();
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (t <= times[i]) {
            double span = times[i] - times[i - 1];
            double k = span > 0 ? (t - times[i - 1]) / span : 1;
            return lerp(values[i - 1], values[i], k);
        }
    }
    return values.back();
}

}  // namespace

std::optional<Transform> Layer::presentationTransform() const {
    std::optional<Transform> out;
    double now = animationNow();
    // The map is ordered by key, so when several transform animations apply, the one with the
    // greatest key wins. nullopt means none applies.
    for (const auto& [key, r] : animations_) {
        if (r.animation.property != LayerAnimation::Property::Transform) continue;
        if (r.done && !r.animation.fillForwards) continue;
        // A zero duration, or a finished fill-forwards animation, samples the last value. The
        // fraction is clamped, so a read after the end but before the timer fires does not
        // overshoot.
        double t = r.done ? 1 : (r.animation.duration > 0 ? (now - r.start) / r.animation.duration : 1);
        out = sampleKeyframes(r.animation.transforms, r.animation.keyTimes, std::clamp(t, 0.0, 1.0),
                              [](const Transform& a, const Transform& b, double k) {
                                  // Each of the six components is interpolated linearly.
                                  return Transform{a.a + (b.a - a.a) * k,   a.b + (b.b - a.b) * k,
                                                   a.c + (b.c - a.c) * k,   a.d + (b.d - a.d) * k,
                                                   a.tx + (b.tx - a.tx) * k, a.ty + (b.ty - a.ty) * k};
                              });
    }
    return out;
}

std::optional<double> Layer::presentationOpacity() const {
    std::optional<double> out;
    double now = animationNow();
    for (const auto& [key, r] : animations_) {
        if (r.animation.property != LayerAnimation::Property::Opacity) continue;
        if (r.done && !r.animation.fillForwards) continue;
        double t = r.done ? 1 : (r.animation.duration > 0 ? (now - r.start) / r.animation.duration : 1);
        out = sampleKeyframes(r.animation.opacities, r.animation.keyTimes, std::clamp(t, 0.0, 1.0),
                              [](double a, double b, double k) { return a + (b - a) * k; });
    }
    return out;
}

}  // namespace ui

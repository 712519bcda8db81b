/*
 * Runs block animations. runTransaction makes a block current on the stack while its animations
 * record entries, then a timer ends the block's group after delay plus duration. Ending a group
 * strips its entries from each view and calls the completion. presentation interpolates a view's
 * current entry with ease at the animation clock's time.
 */
#include "platform/ui/detail/Animation.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/detail/Internal.h"

namespace ui {

// A group ends once. A finished completion runs at once; a cancelled one is posted to run later
// with false.
void AnimationGroup::end(bool finished) {
    if (ended) return;
    ended = true;
    if (timer) foundation::cancelTimer(timer);
    for (auto& w : views) {
        if (auto v = w.lock()) View::Internal::dropGroup(*v, this);
    }
    views.clear();
    if (completion) {
        auto c = std::move(completion);
        completion = nullptr;
        if (finished) {
            c(true);
        } else {
            foundation::post([c] { c(false); });
        }
    }
}

std::vector<Transaction*>& transactions() {
    static std::vector<Transaction*> t;
    return t;
}

Transaction* currentTransaction() {
    auto& t = transactions();
    // A disabled innermost block gives null; the outer blocks are not searched.
    if (t.empty() || t.back()->disabled) return nullptr;
    return t.back();
}

double ease(const ViewAnimationEntry& e, double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (e.spring) {
        double z = std::clamp(e.damping, 0.05, 1.0);
        double k = 10;
        // Critically damped: with k 10 at t 1, this gives 1 − 11e⁻¹⁰, just under 1. Damping is
        // clamped to 0.05–1.
        if (z >= 0.999) return 1 - (1 + k * t) * std::exp(-k * t);
        double wd = k * std::sqrt(1 - z * z);
        // An underdamped spring overshoots above 1 before settling.
        return 1 - std::exp(-z * k * t) * (std::cos(wd * t) + z * k / wd * std::sin(wd * t));
    }
    switch (e.curve) {
        case AnimationOptionCurveLinear: return t;
        case AnimationOptionCurveEaseIn: return t * t;
        case AnimationOptionCurveEaseOut: return 1 - (1 - t) * (1 - t);
        // Smoothstep: t 0.25 gives 0.15625, t 0.5 gives 0.5.
        default: return t * t * (3 - 2 * t);
    }
}

std::vector<double> pack(Point p) { return {p.x, p.y}; }
std::vector<double> pack(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
std::vector<double> pack(const Transform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
std::vector<double> pack(const Color& c) { return {c.red, c.green, c.blue, c.alpha}; }

void runTransaction(Transaction& t, const std::function<void()>& animations, std::function<void(bool)> completion) {
    t.group = std::make_shared<AnimationGroup>();
    t.group->completion = std::move(completion);
    transactions().push_back(&t);
    try {
        if (animations) animations();
    } catch (...) {
        transactions().pop_back();
        throw;
    }
    transactions().pop_back();
    auto group = t.group;
    // The timer's closure holds the group's only shared reference; a negative total is clamped to
    // 0.
    group->timer = foundation::after(std::max(0.0, t.delay + t.duration), [group] { group->end(true); });
}

void View::Internal::dropGroup(View& v, AnimationGroup* g) {
    auto& list = v.animations_;
    list.erase(std::remove_if(list.begin(), list.end(), [g](const auto& e) { return e->groupId == g; }), list.end());
    v.setNeedsDisplay();
}

std::optional<std::vector<double>> View::Internal::presentation(const View& v, int property) {
    const ViewAnimationEntry* started = nullptr;
    const ViewAnimationEntry* pending = nullptr;
    double now = animationNow();
    for (const auto& e : v.animations_) {
        // Entries whose group has expired are skipped.
        if (e->property != property || e->group.expired()) continue;
        // The last started entry in the list wins; a pending one is used only if none has started.
        if (e->start <= now) {
            started = e.get();
        } else if (!pending) {
            pending = e.get();
        }
    }
    if (started) {
        // Zero duration jumps to the end. Start 1.0, duration 0.5, now 1.25 gives t 0.5.
        double t = started->duration > 0 ? (now - started->start) / started->duration : 1;
        double k = ease(*started, t);
        std::vector<double> out(started->to.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = started->from[i] + (started->to[i] - started->from[i]) * k;
        return out;
    }
    // Before a delayed entry starts, the view shows its from value.
    if (pending) return pending->from;
    return std::nullopt;
}


}  // namespace ui

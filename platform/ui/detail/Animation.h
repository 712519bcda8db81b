#pragma once

// Internal to platform/ui: the records of block animations (what each animated property of a
// view moves from and to, over which time) and the stack of animation blocks being run.

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace ui {

enum AnimProperty { kCenter = 0, kBounds = 1, kAlpha = 2, kTransform = 3, kBackground = 4 };

// The views and completion of one animation block; ends once, when its time is up or its
// animations are removed.
struct AnimationGroup {
    std::function<void(bool)> completion;
    std::vector<std::weak_ptr<View>> views;
    foundation::TimerId timer = 0;
    bool ended = false;
    void end(bool finished);
};

struct ViewAnimationEntry {
    int property = 0;
    std::vector<double> from, to;
    double start = 0;
    double duration = 0;
    unsigned curve = 0;
    bool spring = false;
    double damping = 1;
    // The group is owned by its timer; a group dropped with the loop's timers ends
    // nothing and keeps nothing alive.
    std::weak_ptr<AnimationGroup> group;
    AnimationGroup* groupId = nullptr;
};

// One animation block being run (or one key frame of it).
struct Transaction {
    double duration = 0;
    double delay = 0;
    unsigned options = 0;
    bool spring = false;
    double damping = 1;
    bool disabled = false;
    bool keyframes = false;
    double relStart = 0;
    double relDuration = 1;
    std::shared_ptr<AnimationGroup> group;
};

// The blocks being run, innermost last.
std::vector<Transaction*>& transactions();
// The innermost block that animates, or null.
Transaction* currentTransaction();
// Progress (0..1) of an animation at time fraction t, by its curve or spring.
double ease(const ViewAnimationEntry& e, double t);
std::vector<double> pack(Point p);
std::vector<double> pack(const Rect& r);
std::vector<double> pack(const Transform& t);
std::vector<double> pack(const Color& c);
// Runs the block's animations with the block current, then starts its group's timer.
void runTransaction(Transaction& t, const std::function<void()>& animations, std::function<void(bool)> completion);

}  // namespace ui

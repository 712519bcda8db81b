#pragma once

// Internal to platform/ui: hooks between the view, layout, animation and window code.

#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

struct AnimationGroup;


struct View::Internal {
    static void dropGroup(View& v, AnimationGroup* g);
    static std::optional<std::vector<double>> presentation(const View& v, int property);
    static Rect presentationBounds(const View& v);
    // Whether the view looks different from one moment to the next (animations running).
    static bool isMoving(const View& v);
    // Queues one layout pass of the view's window on the main loop.
    static void scheduleLayout(View& v);
    // Constraints or intrinsic size changed.
    static void invalidateLayout(View& v);
    static std::uint64_t layoutGeneration();
    // A frame, bounds, transform or the tree changed: what the solver takes as given for
    // views without constraints, and where constrained views start from.
    static void geometryChanged(View& v);
    // Whether the view changed since the last layout pass took it in (and forgets it).
    static bool takeTouched(View& v);
    // The layout and geometry generations a root's tree was last solved at.
    static std::pair<std::uint64_t, std::uint64_t> solvedAt(const View& root) {
        return {root.solvedGeneration_, root.solvedGeometry_};
    }
    static void setSolvedAt(View& root, std::pair<std::uint64_t, std::uint64_t> at) {
        root.solvedGeneration_ = at.first;
        root.solvedGeometry_ = at.second;
    }
    static std::uint64_t geometryGeneration();
    static void setNeedsLayoutFlag(View& v, bool f) { v.needsLayout_ = f; }
    static std::vector<Constraint*>& referencedBy(View& v) { return v.referencedBy_; }
    static ViewController* controller(const View& v) { return v.controller_; }
    static void setController(View& v, ViewController* c) { v.controller_ = c; }
    static float hugging(const View& v, int axis) { return v.hugging_[axis]; }
    static float compression(const View& v, int axis) { return v.compression_[axis]; }
};

}  // namespace ui

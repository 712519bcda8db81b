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
    // Only the intrinsic size may have changed (a new text): the view is laid out again as
    // after invalidateLayout, but its constraints are solved again only if the size did.
    static void intrinsicChanged(View& v);
    // Whether the intrinsic width and height differ from those the view's last solve took.
    static std::pair<bool, bool> intrinsicMoved(const View& v);
    static std::uint64_t layoutGeneration();
    // A frame, bounds, transform or the tree changed: what the solver takes as given for
    // views without constraints; a constrained view's frame is solved again.
    static void geometryChanged(View& v);
    // The shape of the view's tree, its set of constraints or their priorities changed: the
    // record of that tree (only) is taken again at its next pass.
    static void structureChanged(View& v);
    // The view waits for the next pass of its tree: its layoutSubviews runs then.
    static void pend(View& v);
    static void unpend(View& v);
    // Layout passes of a root's tree (LayoutScheduling.cpp).
    static bool needsFullPass(const View& root);
    static void fullPass(View& root);
    static bool partialPass(View& root);
    // The constrained views whose frames the last solve of the root's tree computed.
    static std::vector<const View*> solvedInLastPass(const View& root);
    // Solves each group of linked constraints as one system instead of block by block: what
    // the split must agree with.
    static void solveGroupsWhole(bool whole);
    // The solver's rounds for the root's tree so far, the rows they took in all and the most
    // rows one round took.
    struct SolverCount {
        std::size_t rounds = 0, rows = 0, largest = 0;
    };
    static SolverCount solverCount(const View& root);
    static void setNeedsLayoutFlag(View& v, bool f) { v.needsLayout_ = f; }
    static std::vector<Constraint*>& referencedBy(View& v) { return v.referencedBy_; }
    static ViewController* controller(const View& v) { return v.controller_; }
    static void setController(View& v, ViewController* c) { v.controller_ = c; }
    static float hugging(const View& v, int axis) { return v.hugging_[axis]; }
    static float compression(const View& v, int axis) { return v.compression_[axis]; }
};

}  // namespace ui

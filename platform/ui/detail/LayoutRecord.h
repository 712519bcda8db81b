#pragma once

// What a root keeps of its tree between passes: the views in tree order and the groups the
// solver takes one at a time. Views tied to each other by constraints (or, without
// constraints of their own, moving with a constrained superview) form a group whose
// equations share no variable with another group's, so each group is a system of its own.
// A pass solves again only the groups holding a view that changed, or tied to a fixed view
// that moved; the others would come out as they are. The record is taken again when the
// tree's shape, its constraints or their priorities change; a changed text, constant or
// frame keeps it.
//
// Within a group each axis is split further into blocks (LayoutBlocks.cpp): the views that
// read each other's place form one, and a block reads only blocks above it. A pass solves
// the blocks of the views that changed and, below them, those whose inputs moved, taking the
// values above as given. Where that could differ from solving the group as one system, the
// group is solved whole in that pass, and for good if it happens again. Both solve with the
// same equations, written in one place (LayoutCache::solveSet). A block solved again keeps
// its rows and the eliminations its rounds took: when only values changed (a text, a
// constant, a frame), it takes them again with the new values.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/detail/LayoutBlocks.h"
#include "platform/ui/detail/LinearSolver.h"

namespace ui {

class LayoutCache {
public:
    // The tree's shape, its constraints or their priorities changed since the record was taken.
    bool stale = false;
    // A partial pass's views that changed and moved, kept for their room.
    std::vector<View*> changedViews, movedViews;

    // Takes the tree in anew; the views changed since the last pass (and those never laid
    // out) mark their groups for solving.
    void build(View& root);
    // The node of a view of this tree, or -1.
    int nodeOf(const View* v) const;
    // A view of the tree changed: its group is solved again, and so is every group of the
    // views under it, which moved on the screen with it; a fixed view's move also moves
    // what is tied to the fixed views under it.
    void touch(int n);
    // Only the intrinsic size of a view changed, its width or its height: the blocks it
    // stands in on those axes are solved again (and what they move).
    void touchIntrinsic(int n, bool width, bool height);
    void beginTouches() { ++walk_; }
    bool anyDirty() const { return !dirtyList_.empty(); }
    // Solves the marked groups and applies their frames; `moved` gets the views whose frame
    // changed.
    void solve(std::vector<View*>& moved);
    const std::vector<const View*>& lastSolved() const { return lastSolved_; }
    // What the solver took for this tree so far.
    layout::Elimination::Count solverCount() const { return solver_.count; }

private:
    using Node = layout::Node;
    using AxisBlocks = layout::AxisBlocks;
    using Equation = layout::Equation;
    using Row = layout::Row;
    using BlockRows = layout::BlockRows;

    void collect(View* v, int parent, std::vector<int>& touchedNodes);
    int find(int n);
    void unite(int a, int b);
    // Groups the views that are not fixed.
    void group();
    void dirtyGroup(int g);
    void dirtyNode(int n);
    void queue(int a, int b);
    void solveJoint(int g);
    // The node's frame is solved in this pass on axis `a`; the other axis keeps its place
    // unless solved too.
    void markSolved(int n, int a);
    // Splits the groups of axis `a` into blocks, numbered so that a block comes after those
    // it reads (strongly connected pieces of what reads what, in the order Tarjan's walk
    // finishes them).
    void split(int a);
    // Where a value from outside the views solved stands: solved in this pass, or as the
    // last solve left it.
    double valueOf(int a, int n, int k);
    layout::Elimination::Var paramVar(int a, int n, int k);
    int newRow(layout::RowSource source = {});
    layout::BlockMemo* memoOf(int a, int block);
    bool refill(int a, layout::BlockRows& b, const int* first, const int* last);
    double intrinsicOf(int a, int n);
    void buildRows(int a, const int* first, const int* last);
    // Solves the views [first, last) of axis `a`, those of one block or (`block` < 0) all of
    // one group, with every other value as it stands; false when a block cannot be told apart
    // from the blocks above it. The blocks reading a value it moves are queued.
    bool solveSet(int a, const int* first, const int* last, int block);
    // Where the frame's origin lies in the root's space before this pass applies anything.
    Point absBefore(int n);
    // The same, from the frames as they are now.
    Point absNow(int n) const;
    double solvedWidth(int n) const;
    // Whether a new width gives the view another intrinsic height than its last solve took.
    bool heightMoves(int n, double width);
    // Constrained views under a solved one (through views that move with it) whose own group
    // stays: they keep their place on the screen while their superview moves.
    void keepers(int n, std::vector<int>& out);
    void apply(std::vector<View*>& moved);

    std::vector<Node> nodes_;
    // The active constraints of each constrained view (linkStart_ by node, links_).
    std::vector<layout::Link> links_;
    std::vector<int> linkStart_;
    std::vector<int> parentOf_, groupOf_, dirtyList_;
    std::vector<std::vector<int>> members_;
    std::vector<char> dirty_;
    std::vector<std::uint64_t> stamp_, walked_, solvedAt_, absAt_;
    std::vector<Rect> solved_;
    std::vector<Point> abs_, kept_;
    std::uint64_t stampCounter_ = 0, walk_ = 0, pass_ = 0;
    AxisBlocks axes_[2];
    std::vector<int> groupBlockStart_[2], groupBlocks_[2];
    std::vector<char> known_, joint_;
    std::vector<std::uint64_t> jointAt_;
    std::vector<int> solvedList_, local_, byRank_, failures_, signature_, heldOf_;
    std::vector<const View*> lastSolved_;
    // Kept between solves for their room.
    layout::Elimination solver_;
    std::vector<layout::Elimination::Input> inputs_;
    layout::BlockRows built_;
    std::size_t memoCount_ = 0;
    std::vector<Equation> active_, inequalities_, ordered_;
    std::vector<char> off_, looseVars_;
    std::vector<char> promoted_;
    std::vector<std::size_t> heldAt_;  // where an inequality's held bound lies in active_
    std::vector<std::size_t> heldRound_;  // the round that held it (0: not held)
    std::vector<int> tie_;
    std::vector<double> firstValues_;
    std::vector<layout::Elimination::Var> settled_;
    std::vector<int> order_;
};

}  // namespace ui

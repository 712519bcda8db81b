#pragma once

// What the record keeps of each axis to solve a group piece by piece: the blocks of views
// that read each other's place, in an order where a block comes after those it reads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/Layout.h"
#include "platform/ui/detail/LinearSolver.h"

namespace ui::layout {

struct Node {
    View* view;
    int parent;  // index, -1 for the root
    int end;     // one past the last node of its subtree (nodes are in tree order)
    bool constrained;
    // Neither it nor any view above it has constraints: its frame is given, whatever is solved.
    bool fixed;
};

// An active constraint of a constrained view, as the record took it: what the passes read of
// it, side by side, instead of the constraint and the view it names (its constant, which
// changes without a new record, is read from the constraint).
struct Link {
    const Constraint* constraint;
    View* second;  // resolved to `other` once the tree is taken in
    int other;     // the node it names: -1 none (a size constant), -2 a view outside the tree
    LayoutAttribute first, secondAttribute;
    LayoutRelation relation;
    bool horizontal;
    float priority;
    double multiplier;
};

// One row of a solve: its index in the row pool, how strongly it holds, and whether it is
// taken before every other row of the group (a fixed row or a required equation).
struct Equation {
    int row;
    float priority;
    LayoutRelation relation;
    bool prefix;
};

// Where a row's right-hand side comes from, to take it again when only values changed.
struct RowSource {
    enum Kind : std::uint8_t { Zero, FrameSize, FrameOrigin, Constant, ScaledConstant, Intrinsic };
    Kind kind = Zero;
    int node = -1;
    const Constraint* constraint = nullptr;
};

// A view's row for its intrinsic size (-1: it has none) and the priorities it was built with.
struct IntrinsicRow {
    int row;
    float hug, comp;
};

// What a parameter is to the elimination: firm, stable.
inline std::uint8_t paramKind(const Elimination::Var& v) { return std::uint8_t(int(v.firm) | int(v.stable) << 1); }

// The rows of one solve as built, and what they were built from.
struct BlockRows {
    std::vector<Row> rows;
    std::size_t rowsUsed = 0;
    std::vector<RowSource> sources;  // by row
    std::vector<Equation> eqs;       // fixed rows first, then the rest strongest first
    std::size_t fixedCount = 0;
    std::vector<int> weakest, byRankConstrained;
    std::vector<int> params;                // nodes read from outside, in the order of their variables
    std::vector<std::uint8_t> paramKinds;   // by parameter variable
    std::vector<IntrinsicRow> intrinsic;    // by constrained view, in the block's order
    bool loose = false;                     // a parameter may differ from one round to the next

    void swap(BlockRows& o) noexcept {
        rows.swap(o.rows);
        std::swap(rowsUsed, o.rowsUsed);
        sources.swap(o.sources);
        eqs.swap(o.eqs);
        std::swap(fixedCount, o.fixedCount);
        weakest.swap(o.weakest);
        byRankConstrained.swap(o.byRankConstrained);
        params.swap(o.params);
        paramKinds.swap(o.paramKinds);
        intrinsic.swap(o.intrinsic);
        std::swap(loose, o.loose);
    }
};

// A block solved before: its rows, and the eliminations its rounds took, by which rows they
// took in which order.
struct BlockMemo {
    static constexpr std::size_t kRunsKept = 32;
    BlockRows rows;
    bool filled = false;
    std::vector<std::pair<std::vector<int>, Elimination::Run>> runs;
};

struct AxisBlocks {
    std::vector<int> blockOf;             // node -> block, -1 for fixed views
    std::vector<int> rank;                // node -> place of its weakest rows in its group
    std::vector<int> start, nodes;        // block -> its nodes, in tree order
    std::vector<int> readerStart, readers;  // node -> the blocks other than its own that read it
    std::vector<int> groupOf;             // block -> group
    std::vector<char> queued;             // block -> waits in `heap`
    std::vector<int> heap;                // blocks to solve, the lowest number first
    std::vector<std::uint64_t> solvedAt;  // node -> pass its values were solved in
    std::vector<double> raw;              // variable -> value solved, before sizes are clamped
    std::vector<char> firm;               // variable -> settled by required equations alone
    std::vector<char> stable;             // variable -> the same in each round of a solve
    std::vector<char> solves;             // block -> solved before
    std::vector<std::unique_ptr<BlockMemo>> memos;  // block -> what its last solve took
};


}  // namespace ui::layout

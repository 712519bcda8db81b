#pragma once

// What the record keeps of each axis to solve a group piece by piece: the blocks of views
// that read each other's place, in an order where a block comes after those it reads.

#include <cstdint>
#include <vector>

#include "platform/ui/Layout.h"

namespace ui::layout {

struct Node {
    View* view;
    int parent;  // index, -1 for the root
    int end;     // one past the last node of its subtree (nodes are in tree order)
    bool constrained;
    // Neither it nor any view above it has constraints: its frame is given, whatever is solved.
    bool fixed;
};

struct AxisBlocks {
    std::vector<int> blockOf;             // node -> block, -1 for fixed views
    std::vector<int> rank;                // node -> place of its weakest rows in its group
    std::vector<int> start, nodes;        // block -> its nodes, in tree order
    std::vector<int> downStart, down;     // block -> the blocks that read it
    std::vector<int> groupOf;             // block -> group
    std::vector<char> queued;             // block -> waits in `heap`
    std::vector<int> heap;                // blocks to solve, the lowest number first
    std::vector<std::uint64_t> solvedAt;  // node -> pass its values were solved in
    std::vector<double> raw;              // variable -> value solved, before sizes are clamped
    std::vector<char> firm;               // variable -> settled by required equations alone
    std::vector<char> stable;             // variable -> the same in each round of a solve
};

// One row of a solve: its index in the row pool, how strongly it holds, and whether it is
// taken before every other row of the group (a fixed row or a required equation).
struct Equation {
    int row;
    float priority;
    LayoutRelation relation;
    bool prefix;
};

}  // namespace ui::layout

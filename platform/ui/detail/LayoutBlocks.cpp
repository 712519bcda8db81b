#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/ui/detail/Internal.h"
#include "platform/ui/detail/LayoutRecord.h"

// The blocks of each axis and the one solve of a block or a whole group.

namespace ui {

using layout::addTerm;
using layout::horizontal;

// Splits the groups of axis `a` into blocks, numbered so that a block comes after those
// it reads (strongly connected pieces of what reads what, in the order Tarjan's walk
// finishes them).
void LayoutCache::split(int a) {
    AxisBlocks& ax = axes_[a];
    const bool h = a == 0;
    const std::size_t n = nodes_.size();
    std::vector<std::pair<int, int>> edges;  // (reader, read)
    for (std::size_t i = 0; i < n; ++i) {
        const Node& node = nodes_[i];
        if (node.fixed) continue;
        if (!node.constrained) {
            if (node.parent >= 0 && !nodes_[std::size_t(node.parent)].fixed) edges.emplace_back(int(i), node.parent);
            continue;
        }
        for (auto& c : node.view->constraints()) {
            if (!c->isActive() || horizontal(c->firstAttribute()) != h || !c->secondItem()) continue;
            const int o = nodeOf(c->secondItem());
            if (o < 0 || o == int(i) || nodes_[std::size_t(o)].fixed) continue;
            edges.emplace_back(int(i), o);
            // A superview may as well take its size from what it holds.
            if (c->relation() != LayoutRelation::Equal || c->priority() < kPriorityRequired ||
                o == node.parent) {
                edges.emplace_back(o, int(i));
            }
        }
    }
    std::vector<int> adjStart(n + 1, 0), adj(edges.size());
    for (auto& [from, to] : edges) ++adjStart[std::size_t(from) + 1];
    for (std::size_t i = 0; i < n; ++i) adjStart[i + 1] += adjStart[i];
    {
        std::vector<int> fill(adjStart.begin(), adjStart.end() - 1);
        for (auto& [from, to] : edges) adj[std::size_t(fill[std::size_t(from)]++)] = to;
    }
    // Tarjan's walk without recursion: chains of rows run deep.
    ax.blockOf.assign(n, -1);
    std::vector<int> index(n, -1), low(n, 0), stack;
    std::vector<char> onStack(n, 0);
    std::vector<std::pair<int, int>> frames;  // node, next edge
    int counter = 0, blocks = 0;
    for (std::size_t s = 0; s < n; ++s) {
        if (nodes_[s].fixed || index[s] >= 0) continue;
        auto enter = [&](int v) {
            index[std::size_t(v)] = low[std::size_t(v)] = counter++;
            stack.push_back(v);
            onStack[std::size_t(v)] = 1;
            frames.emplace_back(v, adjStart[std::size_t(v)]);
        };
        enter(int(s));
        while (!frames.empty()) {
            const int v = frames.back().first;
            const int pos = frames.back().second;
            if (pos < adjStart[std::size_t(v) + 1]) {
                frames.back().second = pos + 1;
                const int w = adj[std::size_t(pos)];
                if (index[std::size_t(w)] < 0) {
                    enter(w);
                } else if (onStack[std::size_t(w)]) {
                    low[std::size_t(v)] = std::min(low[std::size_t(v)], index[std::size_t(w)]);
                }
                continue;
            }
            if (low[std::size_t(v)] == index[std::size_t(v)]) {
                for (;;) {
                    const int w = stack.back();
                    stack.pop_back();
                    onStack[std::size_t(w)] = 0;
                    ax.blockOf[std::size_t(w)] = blocks;
                    if (w == v) break;
                }
                ++blocks;
            }
            frames.pop_back();
            if (!frames.empty()) {
                const int up = frames.back().first;
                low[std::size_t(up)] = std::min(low[std::size_t(up)], low[std::size_t(v)]);
            }
        }
    }
    const std::size_t nb = std::size_t(blocks);
    // The nodes of each block, in tree order.
    ax.start.assign(nb + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (ax.blockOf[i] >= 0) ++ax.start[std::size_t(ax.blockOf[i]) + 1];
    }
    for (std::size_t b = 0; b < nb; ++b) ax.start[b + 1] += ax.start[b];
    ax.nodes.assign(std::size_t(ax.start[nb]), 0);
    ax.groupOf.assign(nb, -1);
    {
        std::vector<int> fill(ax.start.begin(), ax.start.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const int b = ax.blockOf[i];
            if (b < 0) continue;
            ax.nodes[std::size_t(fill[std::size_t(b)]++)] = int(i);
            ax.groupOf[std::size_t(b)] = groupOf_[i];
        }
    }
    // The blocks that read each block.
    std::vector<std::pair<int, int>> down;
    for (auto& [from, to] : edges) {
        const int bf = ax.blockOf[std::size_t(from)], bt = ax.blockOf[std::size_t(to)];
        if (bf != bt) down.emplace_back(bt, bf);
    }
    std::sort(down.begin(), down.end());
    down.erase(std::unique(down.begin(), down.end()), down.end());
    ax.downStart.assign(nb + 1, 0);
    ax.down.resize(down.size());
    for (std::size_t k = 0; k < down.size(); ++k) {
        ++ax.downStart[std::size_t(down[k].first) + 1];
        ax.down[k] = down[k].second;
    }
    for (std::size_t b = 0; b < nb; ++b) ax.downStart[b + 1] += ax.downStart[b];
    ax.queued.assign(nb, 0);
    ax.heap.clear();
    // The blocks of each group.
    auto& gs = groupBlockStart_[a];
    auto& gb = groupBlocks_[a];
    gs.assign(members_.size() + 1, 0);
    for (std::size_t b = 0; b < nb; ++b) ++gs[std::size_t(ax.groupOf[b]) + 1];
    for (std::size_t g = 0; g < members_.size(); ++g) gs[g + 1] += gs[g];
    gb.assign(nb, 0);
    {
        std::vector<int> fill(gs.begin(), gs.end() - 1);
        for (std::size_t b = 0; b < nb; ++b) gb[std::size_t(fill[std::size_t(ax.groupOf[b])]++)] = int(b);
    }
    // Where each view's weakest rows stand in its group's solve: the order the group's
    // constraints meet the views, the same however the group is cut into blocks.
    ax.rank.assign(n, 0);
    int rank = 0;
    for (std::size_t g = 0; g < members_.size(); ++g) {
        const std::uint64_t mark = ++stampCounter_;
        auto involve = [&](int v) {
            while (v >= 0 && stamp_[std::size_t(v)] != mark) {
                stamp_[std::size_t(v)] = mark;
                ax.rank[std::size_t(v)] = rank++;
                if (nodes_[std::size_t(v)].constrained) break;
                v = nodes_[std::size_t(v)].parent;
            }
        };
        for (int m : members_[g]) {
            const Node& node = nodes_[std::size_t(m)];
            involve(m);
            if (!node.constrained) continue;
            involve(node.parent);
            for (auto& c : node.view->constraints()) {
                if (!c->isActive() || horizontal(c->firstAttribute()) != h || !c->secondItem()) continue;
                involve(nodeOf(c->secondItem()));
            }
        }
    }
}

// Where a value from outside the views solved stands: solved in this pass, or as the last
// solve left it.
double LayoutCache::valueOf(int a, int n, int k) {
    const AxisBlocks& ax = axes_[a];
    if (ax.solvedAt[std::size_t(n)] == pass_) return ax.raw[std::size_t(2 * n + k)];
    if (k == 0) {
        Point p = absBefore(n);
        return a == 0 ? p.x : p.y;
    }
    const Node& node = nodes_[std::size_t(n)];
    const Rect f = node.view->frame();
    const double shown = a == 0 ? f.width() : f.height();
    // A size the solve gave below zero is shown as zero; what reads it reads the solved value,
    // as it would solving the whole group.
    if (node.constrained && node.view->layoutRawKnown_[a]) {
        const double raw = node.view->layoutRawSize_[a];
        if (raw < 0 && shown == 0) return raw;
    }
    return shown;
}

int LayoutCache::newRow() {
    if (rowsUsed_ == rowPool_.size()) rowPool_.emplace_back();
    Row& r = rowPool_[rowsUsed_];
    r.terms.clear();
    r.rhs = 0;
    return int(rowsUsed_++);
}

// Solves the views [first, last) of axis `a`: one block, or (`whole`) every view of one
// group. Both write the same equations here, so a group solved block by block gives what it
// gives solved whole. False when a block cannot be told apart from the blocks above it.
// `changed`: a value it gives differs from the current one, so the blocks reading it are
// solved too.
bool LayoutCache::solveSet(int a, const int* first, const int* last, bool whole, bool& changed) {
    AxisBlocks& ax = axes_[a];
    const bool h = a == 0;
    layout::Elimination& solver = solver_;
    solver.vars.clear();
    rowsUsed_ = 0;
    const std::uint64_t mark = ++stampCounter_;
    for (const int* p = first; p != last; ++p) {
        stamp_[std::size_t(*p)] = mark;
        local_[std::size_t(*p)] = int(solver.vars.size());
        solver.vars.emplace_back();
        solver.vars.emplace_back();
    }
    bool loose = false;  // a parameter that may differ from one round to the next
    auto var = [&](int n, int k) {
        if (stamp_[std::size_t(n)] != mark) {
            stamp_[std::size_t(n)] = mark;
            local_[std::size_t(n)] = int(solver.vars.size());
            const Node& node = nodes_[std::size_t(n)];
            for (int j = 0; j < 2; ++j) {
                layout::Elimination::Var v;
                v.param = true;
                v.value = valueOf(a, n, j);
                v.firm = node.fixed || ax.firm[std::size_t(2 * n + j)];
                v.stable = v.firm || ax.stable[std::size_t(2 * n + j)];
                v.rank = node.constrained ? ax.rank[std::size_t(n)] : -1;
                solver.vars.push_back(v);
            }
        }
        const layout::Elimination::Var& v = solver.vars[std::size_t(local_[std::size_t(n)] + k)];
        if (v.param && !v.stable) loose = true;
        return local_[std::size_t(n)] + k;
    };
    auto attr = [&](Row& row, int n, LayoutAttribute at, double coef) {
        layout::addAttrTerms(row, var(n, 0), var(n, 1), at, coef);
    };
    byRank_.assign(first, last);
    std::sort(byRank_.begin(), byRank_.end(),
              [&](int x, int y) { return ax.rank[std::size_t(x)] < ax.rank[std::size_t(y)]; });

    // Views without constraints keep their frame relative to their superview.
    eqs_.clear();
    for (int n : byRank_) {
        const Node& node = nodes_[std::size_t(n)];
        if (node.constrained) continue;
        const Rect f = node.view->frame();
        int r = newRow();
        addTerm(rowPool_[std::size_t(r)].terms, var(n, 1), 1);
        rowPool_[std::size_t(r)].rhs = h ? f.width() : f.height();
        eqs_.push_back({r, kPriorityRequired, LayoutRelation::Equal, true});
        r = newRow();
        addTerm(rowPool_[std::size_t(r)].terms, var(n, 0), 1);
        if (node.parent >= 0) {
            addTerm(rowPool_[std::size_t(r)].terms, var(node.parent, 0), -1);
            const Rect pb = nodes_[std::size_t(node.parent)].view->bounds();
            rowPool_[std::size_t(r)].rhs = h ? f.x() - pb.x() : f.y() - pb.y();
        }
        eqs_.push_back({r, kPriorityRequired, LayoutRelation::Equal, true});
    }
    const std::size_t fixedCount = eqs_.size();
    for (const int* p = first; p != last; ++p) {
        const Node& node = nodes_[std::size_t(*p)];
        if (!node.constrained) continue;
        for (auto& c : node.view->constraints()) {
            if (!c->isActive() || layout::horizontal(c->firstAttribute()) != h) continue;
            int o = -1;
            if (c->secondItem()) {
                o = nodeOf(c->secondItem());
                if (o < 0) continue;  // not in this tree
            }
            const int r = newRow();
            Row& row = rowPool_[std::size_t(r)];
            attr(row, *p, c->firstAttribute(), 1);
            row.rhs = c->constant();
            if (o >= 0) {
                attr(row, o, c->secondAttribute(), -c->multiplier());
            } else if (c->multiplier() != 1 && c->multiplier() != 0) {
                // A size constant with a multiplier scales the constant.
                row.rhs = c->constant() * c->multiplier();
            }
            eqs_.push_back({r, c->priority(), c->relation(), false});
        }
    }
    // Hugging keeps the size from growing past the content and compression resistance from
    // shrinking below it, each at its own priority: a constraint between the two wins over
    // one and loses to the other.
    for (const int* p = first; p != last; ++p) {
        const int n = *p;
        const Node& node = nodes_[std::size_t(n)];
        if (!node.constrained) continue;
        Size is = h ? node.view->intrinsicContentSize() : node.view->intrinsicContentSizeForWidth(solvedWidth(n));
        double v = h ? is.width : is.height;
        if (v == kNoIntrinsicMetric) continue;
        float hug = View::Internal::hugging(*node.view, a);
        float comp = View::Internal::compression(*node.view, a);
        int r = newRow();
        addTerm(rowPool_[std::size_t(r)].terms, var(n, 1), 1);
        rowPool_[std::size_t(r)].rhs = v;
        eqs_.push_back({r, hug - 0.5f, LayoutRelation::LessThanOrEqual, false});
        eqs_.push_back({r, comp - 0.5f, LayoutRelation::GreaterThanOrEqual, false});
    }
    std::stable_sort(eqs_.begin() + std::ptrdiff_t(fixedCount), eqs_.end(),
                     [](auto& x, auto& y) { return x.priority > y.priority; });
    active_.assign(eqs_.begin(), eqs_.begin() + std::ptrdiff_t(fixedCount));
    inequalities_.clear();
    bool above = false;  // an inequality above the required rows would come before them
    for (std::size_t k = fixedCount; k < eqs_.size(); ++k) {
        Equation e = eqs_[k];
        if (e.relation == LayoutRelation::Equal) {
            e.prefix = e.priority >= kPriorityRequired;
            active_.push_back(e);
        } else {
            inequalities_.push_back(e);
            if (e.priority > kPriorityRequired) above = true;
        }
    }
    // Weakest: what nothing else settles is zero, whatever the frames were before; the
    // answer is the same for the same screen however it got there.
    weakest_.clear();
    byRankConstrained_.clear();
    for (int n : byRank_) {
        if (!nodes_[std::size_t(n)].constrained) continue;
        byRankConstrained_.push_back(n);
        int r = newRow();
        addTerm(rowPool_[std::size_t(r)].terms, var(n, 1), 1);
        weakest_.push_back(r);
        r = newRow();
        addTerm(rowPool_[std::size_t(r)].terms, var(n, 0), 1);
        weakest_.push_back(r);
    }
    if (!whole) {
        // A value from above that may differ from one round of the whole group's solve to
        // the next would weigh an inequality otherwise there.
        if (loose && !inequalities_.empty()) return false;
        if (above && solver.vars.size() > std::size_t(last - first) * 2) return false;
    }

    // Equations first, then each inequality a round leaves unmet held at its bound, until
    // every one is met or held: each round holds one more, so it ends.
    promoted_.assign(inequalities_.size(), 0);
    heldAt_.assign(inequalities_.size(), 0);
    bool drift = false;  // a round's values differ from the first round's
    // Solves what is active, less the held bounds let go (`off`, by place in active_).
    std::vector<char> off;
    auto solveActive = [&] {
        ordered_.clear();
        for (std::size_t i = 0; i < active_.size(); ++i) {
            if (i >= off.size() || !off[i]) ordered_.push_back(active_[i]);
        }
        std::stable_sort(ordered_.begin(), ordered_.end(), [](auto& x, auto& y) { return x.priority > y.priority; });
        solver.reset();
        for (auto& e : ordered_) solver.add(rowPool_[std::size_t(e.row)], e.prefix);
        for (std::size_t k = 0; k < weakest_.size(); ++k) {
            solver.add(rowPool_[std::size_t(weakest_[k])], false, ax.rank[std::size_t(byRankConstrained_[k / 2])]);
        }
        if (!whole && !solver.separable) return false;
        solver.solve();
        return true;
    };
    auto met = [&](std::size_t k) {
        const Equation& e = inequalities_[k];
        const Row& row = rowPool_[std::size_t(e.row)];
        double lhs = 0;
        for (auto& [v, c] : row.terms) lhs += c * solver.vars[std::size_t(v)].value;
        return e.relation == LayoutRelation::GreaterThanOrEqual ? lhs >= row.rhs - 1e-6 : lhs <= row.rhs + 1e-6;
    };
    for (std::size_t round = 0; round <= inequalities_.size(); ++round) {
        if (!solveActive()) return false;
        if (round == 0) {
            firstValues_.resize(solver.vars.size());
            for (std::size_t k = 0; k < solver.vars.size(); ++k) firstValues_[k] = solver.vars[k].value;
        } else {
            for (std::size_t k = 0; k < solver.vars.size(); ++k) {
                if (solver.vars[k].value != firstValues_[k]) drift = true;
            }
        }
        bool again = false;
        for (std::size_t k = 0; k < inequalities_.size(); ++k) {
            if (promoted_[k] || met(k)) continue;
            promoted_[k] = 1;
            heldAt_[k] = active_.size();
            Equation held = inequalities_[k];
            held.prefix = false;
            active_.push_back(held);
            again = true;
        }
        if (!again) break;
    }
    // A bound held in a round where the values started from zero may stand in the way of a
    // weaker wish that would meet it anyway (a minimum height below the text's own): each
    // held bound that every inequality stays met without is let go, weakest first.
    bool released = false;
    for (bool more = true; more;) {
        more = false;
        for (std::size_t k = inequalities_.size(); k-- > 0;) {
            if (!promoted_[k] || (heldAt_[k] < off.size() && off[heldAt_[k]])) continue;
            off.resize(active_.size(), 0);
            off[heldAt_[k]] = 1;
            if (!solveActive()) return false;
            bool all = true;
            for (std::size_t j = 0; j < inequalities_.size() && all; ++j) {
                if (!promoted_[j] || off[heldAt_[j]]) all = met(j);
            }
            if (all) {
                released = more = true;
            } else {
                off[heldAt_[k]] = 0;
            }
        }
    }
    if (released) {
        drift = true;
        if (!solveActive()) return false;
    } else if (!off.empty()) {
        if (!solveActive()) return false;
    }
    solver.firmness();
    // From values that hold in every round, each round gave the first round's values (what
    // was weighed again was dropped): the same in every round of the whole solve.
    const bool stable = !whole && !loose && !drift;

    changed = false;
    for (const int* p = first; p != last; ++p) {
        const int n = *p;
        const Node& node = nodes_[std::size_t(n)];
        const int l = local_[std::size_t(n)];
        const double mn = solver.vars[std::size_t(l)].value, sz = solver.vars[std::size_t(l) + 1].value;
        const Rect f = node.view->frame();
        const Point at = absBefore(n);
        if (mn != (h ? at.x : at.y) || sz != (h ? f.width() : f.height())) changed = true;
        ax.raw[std::size_t(2 * n)] = mn;
        ax.raw[std::size_t(2 * n + 1)] = sz;
        ax.firm[std::size_t(2 * n)] = solver.vars[std::size_t(l)].firm;
        ax.firm[std::size_t(2 * n + 1)] = solver.vars[std::size_t(l) + 1].firm;
        ax.stable[std::size_t(2 * n)] = stable;
        ax.stable[std::size_t(2 * n + 1)] = stable;
        ax.solvedAt[std::size_t(n)] = pass_;
        if (!node.constrained) continue;
        node.view->layoutRawSize_[a] = sz;
        node.view->layoutRawKnown_[a] = true;
        markSolved(n, a);
        auto& r = solved_[std::size_t(n)];
        if (h) {
            r.origin.x = mn;
            r.size.width = std::max(0.0, sz);
            // A new width may give the text another height.
            if (!whole && r.size.width != node.view->bounds().width()) queue(1, axes_[1].blockOf[std::size_t(n)]);
        } else {
            r.origin.y = mn;
            r.size.height = std::max(0.0, sz);
        }
    }
    return true;
}

}  // namespace ui

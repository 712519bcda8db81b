#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/ui/detail/Internal.h"
#include "platform/ui/detail/LayoutRecord.h"

// The blocks of each axis and the one solve of a block or a whole group.

namespace ui {

namespace {

// Strongest first, in the order given among equals: rows come nearly sorted and few, so an
// insertion sort, which needs no room of its own.
void sortByPriority(std::vector<layout::Equation>::iterator first, std::vector<layout::Equation>::iterator last) {
    for (auto i = first; i != last; ++i) {
        layout::Equation e = *i;
        auto j = i;
        for (; j != first && (j - 1)->priority < e.priority; --j) *j = *(j - 1);
        *j = e;
    }
}

}  // namespace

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
        for (int k = linkStart_[i]; k < linkStart_[i + 1]; ++k) {
            const layout::Link& l = links_[std::size_t(k)];
            if (l.horizontal != h) continue;
            const int o = l.other;
            if (o < 0 || o == int(i) || nodes_[std::size_t(o)].fixed) continue;
            edges.emplace_back(int(i), o);
            // A superview may as well take its size from what it holds.
            if (l.relation != LayoutRelation::Equal || l.priority < kPriorityRequired || o == node.parent) {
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
    // The blocks that read each node, other than its own.
    std::vector<std::pair<int, int>> readers;
    for (auto& [from, to] : edges) {
        const int bf = ax.blockOf[std::size_t(from)], bt = ax.blockOf[std::size_t(to)];
        if (bf != bt) readers.emplace_back(to, bf);
    }
    std::sort(readers.begin(), readers.end());
    readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
    ax.readerStart.assign(n + 1, 0);
    ax.readers.resize(readers.size());
    for (std::size_t k = 0; k < readers.size(); ++k) {
        ++ax.readerStart[std::size_t(readers[k].first) + 1];
        ax.readers[k] = readers[k].second;
    }
    for (std::size_t i = 0; i < n; ++i) ax.readerStart[i + 1] += ax.readerStart[i];
    ax.queued.assign(nb, 0);
    ax.solves.assign(nb, 0);
    ax.memos.clear();
    ax.memos.resize(nb);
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
            for (int k = linkStart_[std::size_t(m)]; k < linkStart_[std::size_t(m) + 1]; ++k) {
                const layout::Link& l = links_[std::size_t(k)];
                if (l.horizontal != h || !l.second) continue;
                involve(l.other >= 0 ? l.other : -1);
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

int LayoutCache::newRow(layout::RowSource source) {
    BlockRows& b = built_;
    if (b.rowsUsed == b.rows.size()) b.rows.emplace_back();
    Row& r = b.rows[b.rowsUsed];
    r.terms.clear();
    r.rhs = 0;
    b.sources.resize(b.rowsUsed + 1);
    b.sources[b.rowsUsed] = source;
    return int(b.rowsUsed++);
}

// The memo of a block solved before, made at its second solve (a block laid out once keeps
// nothing); null for one solved the first time.
layout::BlockMemo* LayoutCache::memoOf(int a, int block) {
    constexpr std::size_t kMemosKept = 512;
    AxisBlocks& ax = axes_[a];
    auto& memo = ax.memos[std::size_t(block)];
    if (memo) return memo.get();
    if (!ax.solves[std::size_t(block)]) {
        ax.solves[std::size_t(block)] = 1;
        return nullptr;
    }
    if (memoCount_ >= kMemosKept) {
        for (auto& axis : axes_) {
            for (auto& m : axis.memos) m.reset();
        }
        memoCount_ = 0;
    }
    memo = std::make_unique<layout::BlockMemo>();
    memo->runs.reserve(layout::BlockMemo::kRunsKept);
    ++memoCount_;
    return memo.get();
}

// The variable of node `n`'s value `k` (its place, its size) read from outside a block.
layout::Elimination::Var LayoutCache::paramVar(int a, int n, int k) {
    const AxisBlocks& ax = axes_[a];
    const Node& node = nodes_[std::size_t(n)];
    layout::Elimination::Var v;
    v.param = true;
    v.value = valueOf(a, n, k);
    v.firm = node.fixed || ax.firm[std::size_t(2 * n + k)];
    v.stable = v.firm || ax.stable[std::size_t(2 * n + k)];
    v.rank = node.constrained ? ax.rank[std::size_t(n)] : -1;
    return v;
}

// Takes the values of a block solved before into its rows, as building them would give them;
// false when what the rows are made of changed (which intrinsic sizes there are and their
// priorities, the kind of a parameter): then they are built again.
bool LayoutCache::refill(int a, BlockRows& b, const int* first, const int* last) {
    const bool h = a == 0;
    auto& vars = solver_.vars;
    vars.assign(2 * std::size_t(last - first), layout::Elimination::Var{});
    for (const int* p = first; p != last; ++p) local_[std::size_t(*p)] = int(p - first) * 2;
    for (std::size_t i = 0; i < b.params.size(); ++i) {
        const int n = b.params[i];
        for (int j = 0; j < 2; ++j) {
            const layout::Elimination::Var v = paramVar(a, n, j);
            if (layout::paramKind(v) != b.paramKinds[2 * i + std::size_t(j)]) return false;
            vars.push_back(v);
        }
    }
    std::size_t k = 0;
    for (const int* p = first; p != last; ++p) {
        const Node& node = nodes_[std::size_t(*p)];
        if (!node.constrained) continue;
        const layout::IntrinsicRow& in = b.intrinsic[k++];
        const double v = intrinsicOf(a, *p);
        if ((v == kNoIntrinsicMetric) != (in.row < 0)) return false;
        if (in.row < 0) continue;
        if (View::Internal::hugging(*node.view, a) != in.hug ||
            View::Internal::compression(*node.view, a) != in.comp) {
            return false;
        }
        b.rows[std::size_t(in.row)].rhs = v;
    }
    for (std::size_t i = 0; i < b.rowsUsed; ++i) {
        const layout::RowSource& src = b.sources[i];
        double& rhs = b.rows[i].rhs;
        switch (src.kind) {
            case layout::RowSource::FrameSize: {
                const Rect f = nodes_[std::size_t(src.node)].view->frame();
                rhs = h ? f.width() : f.height();
                break;
            }
            case layout::RowSource::FrameOrigin: {
                const Node& node = nodes_[std::size_t(src.node)];
                const Rect f = node.view->frame();
                const Rect pb = nodes_[std::size_t(node.parent)].view->bounds();
                rhs = h ? f.x() - pb.x() : f.y() - pb.y();
                break;
            }
            case layout::RowSource::Constant: rhs = src.constraint->constant(); break;
            case layout::RowSource::ScaledConstant:
                rhs = src.constraint->constant() * src.constraint->multiplier();
                break;
            default: break;  // zero, or an intrinsic size taken above
        }
    }
    return true;
}

// The intrinsic size of a constrained node on axis `a` (the height at the width it is
// given), kept on the view as the size its solve took.
double LayoutCache::intrinsicOf(int a, int n) {
    View& view = *nodes_[std::size_t(n)].view;
    const double width = a == 0 ? 0 : solvedWidth(n);
    const Size is = a == 0 ? view.intrinsicContentSize() : view.intrinsicContentSizeForWidth(width);
    const double v = a == 0 ? is.width : is.height;
    view.layoutIntrinsic_[a] = v;
    view.layoutIntrinsicKnown_[a] = true;
    if (a == 1) view.layoutIntrinsicWidth_ = width;
    return v;
}

// Builds the rows of the views [first, last) of axis `a` into built_, with the variables:
// two of each view solved, then two of each view outside they read (parameters).
void LayoutCache::buildRows(int a, const int* first, const int* last) {
    AxisBlocks& ax = axes_[a];
    const bool h = a == 0;
    BlockRows& b = built_;
    auto& vars = solver_.vars;
    vars.clear();
    b.rowsUsed = 0;
    b.params.clear();
    b.paramKinds.clear();
    b.intrinsic.clear();
    const std::uint64_t mark = ++stampCounter_;
    for (const int* p = first; p != last; ++p) {
        stamp_[std::size_t(*p)] = mark;
        local_[std::size_t(*p)] = int(vars.size());
        vars.emplace_back();
        vars.emplace_back();
    }
    bool loose = false;  // a parameter that may differ from one round to the next
    auto var = [&](int n, int k) {
        if (stamp_[std::size_t(n)] != mark) {
            stamp_[std::size_t(n)] = mark;
            local_[std::size_t(n)] = int(vars.size());
            b.params.push_back(n);
            for (int j = 0; j < 2; ++j) {
                vars.push_back(paramVar(a, n, j));
                b.paramKinds.push_back(layout::paramKind(vars.back()));
            }
        }
        const layout::Elimination::Var& v = vars[std::size_t(local_[std::size_t(n)] + k)];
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
    b.eqs.clear();
    for (int n : byRank_) {
        const Node& node = nodes_[std::size_t(n)];
        if (node.constrained) continue;
        const Rect f = node.view->frame();
        int r = newRow({layout::RowSource::FrameSize, n, nullptr});
        addTerm(b.rows[std::size_t(r)].terms, var(n, 1), 1);
        b.rows[std::size_t(r)].rhs = h ? f.width() : f.height();
        b.eqs.push_back({r, kPriorityRequired, LayoutRelation::Equal, true});
        r = newRow(node.parent >= 0 ? layout::RowSource{layout::RowSource::FrameOrigin, n, nullptr}
                                    : layout::RowSource{});
        addTerm(b.rows[std::size_t(r)].terms, var(n, 0), 1);
        if (node.parent >= 0) {
            addTerm(b.rows[std::size_t(r)].terms, var(node.parent, 0), -1);
            const Rect pb = nodes_[std::size_t(node.parent)].view->bounds();
            b.rows[std::size_t(r)].rhs = h ? f.x() - pb.x() : f.y() - pb.y();
        }
        b.eqs.push_back({r, kPriorityRequired, LayoutRelation::Equal, true});
    }
    b.fixedCount = b.eqs.size();
    for (const int* p = first; p != last; ++p) {
        const Node& node = nodes_[std::size_t(*p)];
        if (!node.constrained) continue;
        for (int k = linkStart_[std::size_t(*p)]; k < linkStart_[std::size_t(*p) + 1]; ++k) {
            const layout::Link& l = links_[std::size_t(k)];
            if (l.horizontal != h) continue;
            const int o = l.other;
            if (o == -2) continue;  // not in this tree
            // A size constant with a multiplier scales the constant.
            const bool scaled = o < 0 && l.multiplier != 1 && l.multiplier != 0;
            const int r =
                newRow({scaled ? layout::RowSource::ScaledConstant : layout::RowSource::Constant, *p, l.constraint});
            Row& row = b.rows[std::size_t(r)];
            attr(row, *p, l.first, 1);
            const double constant = l.constraint->constant();
            row.rhs = constant;
            if (o >= 0) {
                attr(row, o, l.secondAttribute, -l.multiplier);
            } else if (scaled) {
                row.rhs = constant * l.multiplier;
            }
            b.eqs.push_back({r, l.priority, l.relation, false});
        }
    }
    // Hugging keeps the size from growing past the content and compression resistance from
    // shrinking below it, each at its own priority: a constraint between the two wins over
    // one and loses to the other.
    for (const int* p = first; p != last; ++p) {
        const int n = *p;
        const Node& node = nodes_[std::size_t(n)];
        if (!node.constrained) continue;
        const double v = intrinsicOf(a, n);
        if (v == kNoIntrinsicMetric) {
            b.intrinsic.push_back({-1, 0, 0});
            continue;
        }
        float hug = View::Internal::hugging(*node.view, a);
        float comp = View::Internal::compression(*node.view, a);
        int r = newRow({layout::RowSource::Intrinsic, n, nullptr});
        addTerm(b.rows[std::size_t(r)].terms, var(n, 1), 1);
        b.rows[std::size_t(r)].rhs = v;
        b.intrinsic.push_back({r, hug, comp});
        b.eqs.push_back({r, hug - 0.5f, LayoutRelation::LessThanOrEqual, false});
        b.eqs.push_back({r, comp - 0.5f, LayoutRelation::GreaterThanOrEqual, false});
    }
    sortByPriority(b.eqs.begin() + std::ptrdiff_t(b.fixedCount), b.eqs.end());
    // Weakest: what nothing else settles is zero, whatever the frames were before; the
    // answer is the same for the same screen however it got there.
    b.weakest.clear();
    b.byRankConstrained.clear();
    for (int n : byRank_) {
        if (!nodes_[std::size_t(n)].constrained) continue;
        b.byRankConstrained.push_back(n);
        int r = newRow();
        addTerm(b.rows[std::size_t(r)].terms, var(n, 1), 1);
        b.weakest.push_back(r);
        r = newRow();
        addTerm(b.rows[std::size_t(r)].terms, var(n, 0), 1);
        b.weakest.push_back(r);
    }
    b.loose = loose;
}

// Solves the views [first, last) of axis `a`: one block, or (`block` < 0) every view of one
// group. Both write the same equations here, so a group solved block by block gives what it
// gives solved whole. False when a block cannot be told apart from the blocks above it.
// The blocks reading a value it moves are queued. A block solved before takes its rows and
// eliminations again when only values changed (a new text, a constant): the same
// operations, so the same answer.
bool LayoutCache::solveSet(int a, const int* first, const int* last, int block) {
    AxisBlocks& ax = axes_[a];
    const bool h = a == 0;
    const bool whole = block < 0;
    layout::Elimination& solver = solver_;
    layout::BlockMemo* memo = whole ? nullptr : memoOf(a, block);
    // The rows live in the memo between solves and in built_ during one.
    struct Keep {
        BlockRows& built;
        layout::BlockMemo* memo;
        ~Keep() {
            if (memo) built.swap(memo->rows);
        }
    };
    if (memo && memo->filled && refill(a, memo->rows, first, last)) {
        built_.swap(memo->rows);
    } else {
        buildRows(a, first, last);
        if (memo) {
            memo->runs.clear();
            memo->filled = true;
        }
    }
    Keep keep{built_, memo};
    BlockRows& b = built_;
    solver.forget();  // other variables and rows than the last solve's
    const bool loose = b.loose;

    active_.assign(b.eqs.begin(), b.eqs.begin() + std::ptrdiff_t(b.fixedCount));
    inequalities_.clear();
    bool above = false;  // an inequality above the required rows would come before them
    for (std::size_t k = b.fixedCount; k < b.eqs.size(); ++k) {
        Equation e = b.eqs[k];
        if (e.relation == LayoutRelation::Equal) {
            e.prefix = e.priority >= kPriorityRequired;
            active_.push_back(e);
        } else {
            inequalities_.push_back(e);
            if (e.priority > kPriorityRequired) above = true;
        }
    }
    if (!whole && above && solver.vars.size() > std::size_t(last - first) * 2) return false;
    // A value from above that may differ from one round of the whole group's solve to the next
    // (a text's height the first round takes as zero) would weigh an inequality otherwise
    // there, unless no inequality reads it: then each round holds the bounds the whole solve's
    // round holds, whatever the value above, and the block is solved on its own (a chain of
    // labels, each under the one before, is solved label by label, not all at once for each).
    const bool readsLoose = !whole && loose && !inequalities_.empty();
    auto steady = [&] {
        if (!readsLoose) return true;
        solver.looseness(looseVars_);
        for (const Equation& e : inequalities_) {
            for (auto& [v, c] : b.rows[std::size_t(e.row)].terms) {
                if (looseVars_[std::size_t(v)]) return false;
            }
        }
        return true;
    };

    // Equations first, then each inequality a round leaves unmet held at its bound, until
    // every one is met or held: each round holds one more, so it ends.
    promoted_.assign(inequalities_.size(), 0);
    heldAt_.assign(inequalities_.size(), 0);
    heldRound_.assign(inequalities_.size(), 0);
    bool drift = false;  // a round's values differ from the first round's
    // Solves what is active, less the held bounds let go (`off`, by place in active_).
    std::vector<char>& off = off_;
    off.clear();
    const std::size_t base = active_.size();
    heldOf_.clear();  // by place in active_ past `base`: which inequality is held there
    auto solveActive = [&] {
        if (memo) {
            // Which bounds are held, in the order they were taken, tells the rows and their
            // order: the same as a solve before takes its elimination again.
            signature_.clear();
            for (std::size_t i = base; i < active_.size(); ++i) {
                if (i >= off.size() || !off[i]) signature_.push_back(heldOf_[i - base]);
            }
            auto run = std::find_if(memo->runs.begin(), memo->runs.end(),
                                    [&](auto& r) { return r.first == signature_; });
            if (run != memo->runs.end()) {
                solver.replay(run->second, b.rows);
                return solver.separable;
            }
        }
        ordered_.clear();
        for (std::size_t i = 0; i < active_.size(); ++i) {
            if (i >= off.size() || !off[i]) ordered_.push_back(active_[i]);
        }
        sortByPriority(ordered_.begin(), ordered_.end());
        inputs_.clear();
        for (auto& e : ordered_) inputs_.push_back({&b.rows[std::size_t(e.row)], e.prefix, -1});
        for (std::size_t k = 0; k < b.weakest.size(); ++k) {
            inputs_.push_back(
                {&b.rows[std::size_t(b.weakest[k])], false, ax.rank[std::size_t(b.byRankConstrained[k / 2])]});
        }
        if (!memo || memo->runs.size() >= layout::BlockMemo::kRunsKept) {
            solver.solve(inputs_);
            return whole || solver.separable;
        }
        auto& kept = memo->runs.emplace_back(signature_, layout::Elimination::Run{}).second;
        solver.solve(inputs_, &kept);
        // Kept by the rows they come from, which stay while the block's rows do.
        for (auto& e : kept.entries) {
            const std::size_t i = std::size_t(e.source);
            e.source = i < ordered_.size() ? ordered_[i].row : b.weakest[i - ordered_.size()];
        }
        return solver.separable;
    };
    auto met = [&](std::size_t k) {
        const Equation& e = inequalities_[k];
        const Row& row = b.rows[std::size_t(e.row)];
        double lhs = 0;
        for (auto& [v, c] : row.terms) lhs += c * solver.vars[std::size_t(v)].value;
        return e.relation == LayoutRelation::GreaterThanOrEqual ? lhs >= row.rhs - 1e-6 : lhs <= row.rhs + 1e-6;
    };
    for (std::size_t round = 0; round <= inequalities_.size(); ++round) {
        if (!solveActive() || !steady()) return false;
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
            heldRound_[k] = round + 1;
            heldOf_.push_back(int(k));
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
    // What the rounds settled, kept: when no bound is let go, it is the answer.
    solver.firmness();
    settled_.assign(solver.vars.begin(), solver.vars.end());
    // Whether letting bound k go would give back the first round's values where its row
    // stands: held since the first round, and no other bound held among the variables its row
    // is tied to by the rows still active. Rows tied to none of those are eliminated apart
    // from them, and the rows that are, are those of the first round, in the same order: its
    // inequality comes out unmet again, so the bound stays without solving anything.
    auto unmetAgain = [&](std::size_t k) {
        if (heldRound_[k] != 1) return false;
        const auto& vars = solver.vars;
        auto& up = tie_;
        up.resize(vars.size());
        for (std::size_t v = 0; v < up.size(); ++v) up[v] = int(v);
        auto find = [&](int v) {
            while (up[std::size_t(v)] != v) v = up[std::size_t(v)] = up[std::size_t(up[std::size_t(v)])];
            return v;
        };
        auto tieRow = [&](const Row& row) {
            int first = -1;
            for (auto& [v, c] : row.terms) {
                if (vars[std::size_t(v)].param) continue;
                if (first < 0) {
                    first = find(v);
                } else {
                    up[std::size_t(find(v))] = first;
                }
            }
        };
        for (std::size_t i = 0; i < active_.size(); ++i) {
            if (i == heldAt_[k] || (i < off.size() && off[i])) continue;
            tieRow(b.rows[std::size_t(active_[i].row)]);
        }
        const Row& own = b.rows[std::size_t(inequalities_[k].row)];
        bool any = false;
        for (auto& [v, c] : own.terms) {
            if (!vars[std::size_t(v)].param) any = true;
        }
        if (!any) return false;
        for (std::size_t j = 0; j < inequalities_.size(); ++j) {
            if (j == k || !promoted_[j] || (heldAt_[j] < off.size() && off[heldAt_[j]])) continue;
            for (auto& [v, c] : b.rows[std::size_t(inequalities_[j].row)].terms) {
                if (vars[std::size_t(v)].param) continue;
                for (auto& [w, d] : own.terms) {
                    if (!vars[std::size_t(w)].param && find(v) == find(w)) return false;
                }
            }
        }
        return true;
    };
    bool released = false;
    for (bool more = true; more;) {
        more = false;
        for (std::size_t k = inequalities_.size(); k-- > 0;) {
            if (!promoted_[k] || (heldAt_[k] < off.size() && off[heldAt_[k]]) || unmetAgain(k)) continue;
            off.resize(active_.size(), 0);
            off[heldAt_[k]] = 1;
            if (!solveActive() || !steady()) return false;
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
        // A bound let go here might be kept by the whole solve for an inequality below that
        // reads this block's values.
        if (readsLoose) return false;
        drift = true;
        if (!solveActive()) return false;
        solver.firmness();
    } else if (!off.empty()) {
        solver.vars.swap(settled_);
    }
    // From values that hold in every round, each round gave the first round's values (what
    // was weighed again was dropped): the same in every round of the whole solve.
    const bool stable = !whole && !loose && !drift;

    for (const int* p = first; p != last; ++p) {
        const int n = *p;
        const Node& node = nodes_[std::size_t(n)];
        const int l = local_[std::size_t(n)];
        const double mn = solver.vars[std::size_t(l)].value, sz = solver.vars[std::size_t(l) + 1].value;
        // Compared with what the readers read, not with the frame: a size shown as zero may
        // stand for one solved below it.
        if (!whole && (mn != valueOf(a, n, 0) || sz != valueOf(a, n, 1))) {
            // What reads a value that moved is solved too, what reads only the others is not.
            for (int k = ax.readerStart[std::size_t(n)]; k < ax.readerStart[std::size_t(n) + 1]; ++k) {
                queue(a, ax.readers[std::size_t(k)]);
            }
        }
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
            if (!whole && r.size.width != node.view->bounds().width() && heightMoves(n, r.size.width)) {
                queue(1, axes_[1].blockOf[std::size_t(n)]);
            }
        } else {
            r.origin.y = mn;
            r.size.height = std::max(0.0, sz);
        }
    }
    return true;
}

}  // namespace ui

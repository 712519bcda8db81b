#include "platform/ui/detail/LayoutRecord.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "platform/ui/detail/Internal.h"
#include "platform/ui/detail/LayoutScheduling.h"

namespace ui {

using layout::addTerm;

// Takes the tree in anew; the views changed since the last pass (and those never laid
// out) mark their groups for solving.
void LayoutCache::build(View& root) {
    nodes_.clear();
    links_.clear();
    linkStart_.clear();
    members_.clear();
    dirty_.clear();
    dirtyList_.clear();
    std::vector<int> touchedNodes;
    collect(&root, -1, touchedNodes);
    const std::size_t n = nodes_.size();
    linkStart_.push_back(int(links_.size()));
    for (auto& l : links_) l.other = l.second ? (nodeOf(l.second) >= 0 ? nodeOf(l.second) : -2) : -1;
    stamp_.assign(n, 0);
    walked_.assign(n, 0);
    solvedAt_.assign(n, 0);
    absAt_.assign(n, 0);
    solved_.assign(n, Rect{});
    abs_.assign(n, Point{});
    kept_.assign(n, Point{});
    for (auto& ax : axes_) {
        ax.solvedAt.assign(n, 0);
        ax.raw.assign(2 * n, 0.0);
        ax.firm.assign(2 * n, 0);
        ax.stable.assign(2 * n, 0);
    }
    local_.assign(n, 0);
    memoCount_ = 0;
    group();
    split(0);
    split(1);
    known_.assign(members_.size(), 0);
    joint_.assign(members_.size(), 0);
    failures_.assign(members_.size(), 0);
    jointAt_.assign(members_.size(), 0);
    ++walk_;
    for (int t : touchedNodes) touch(t);
    stale = false;
}

// The node of a view of this tree, or -1.
int LayoutCache::nodeOf(const View* v) const {
    int i = v->layoutNode_;
    return i >= 0 && std::size_t(i) < nodes_.size() && nodes_[std::size_t(i)].view == v ? i : -1;
}

// A view of the tree changed: its group is solved again, and so is every group of the
// views under it, which moved on the screen with it; a fixed view's move also moves
// what is tied to the fixed views under it.
void LayoutCache::touch(int n) {
    for (int i = n; i < nodes_[std::size_t(n)].end;) {
        const Node& w = nodes_[std::size_t(i)];
        if (walked_[std::size_t(i)] == walk_) {
            i = w.end;  // taken in with all under it already
            continue;
        }
        walked_[std::size_t(i)] = walk_;
        if (!w.fixed) {
            dirtyNode(i);
            // Changed from outside (a frame set, a constant): what reads it read its value from
            // before the change, which its own solve, comparing with the frame as it is now,
            // cannot see. What reads it is solved too.
            for (int a = 0; a < 2; ++a) {
                const AxisBlocks& ax = axes_[a];
                for (int k = ax.readerStart[std::size_t(i)]; k < ax.readerStart[std::size_t(i) + 1]; ++k) {
                    queue(a, ax.readers[std::size_t(k)]);
                }
            }
        } else {
            for (Constraint* c : View::Internal::referencedBy(*w.view)) {
                if (!c->isActive()) continue;
                int f = nodeOf(c->firstItem());
                if (f >= 0 && !nodes_[std::size_t(f)].fixed) dirtyNode(f);
            }
        }
        ++i;
    }
}

void LayoutCache::touchIntrinsic(int n, bool width, bool height) {
    const Node& node = nodes_[std::size_t(n)];
    if (!node.constrained || walked_[std::size_t(n)] == walk_) {
        touch(n);
        return;
    }
    const int g = groupOf_[std::size_t(n)];
    if (g < 0) return;
    dirtyGroup(g);
    if (width) queue(0, axes_[0].blockOf[std::size_t(n)]);
    if (height) queue(1, axes_[1].blockOf[std::size_t(n)]);
}

bool LayoutCache::heightMoves(int n, double width) {
    View& v = *nodes_[std::size_t(n)].view;
    if (!v.layoutIntrinsicKnown_[1] || v.intrinsicContentSizeForWidth(width).height != v.layoutIntrinsic_[1]) {
        return true;
    }
    v.layoutIntrinsicWidth_ = width;  // the height it took stands at this width too
    return false;
}

// Solves the marked groups and applies their frames; `moved` gets the views whose frame
// changed.
void LayoutCache::solve(std::vector<View*>& moved) {
    ++pass_;
    solvedList_.clear();
    for (int g : dirtyList_) {
        if (joint_[std::size_t(g)] || layout::wholeGroups()) {
            solveJoint(g);
        } else if (!known_[std::size_t(g)]) {
            // Each block once whole: what it settles is known from then on.
            known_[std::size_t(g)] = 1;
            for (int a = 0; a < 2; ++a) {
                for (int k = groupBlockStart_[a][std::size_t(g)]; k < groupBlockStart_[a][std::size_t(g) + 1]; ++k) {
                    queue(a, groupBlocks_[a][std::size_t(k)]);
                }
            }
        }
    }
    // Blocks in order, those above first; widths before heights, which may follow them.
    for (int a = 0; a < 2; ++a) {
        AxisBlocks& ax = axes_[a];
        while (!ax.heap.empty()) {
            std::pop_heap(ax.heap.begin(), ax.heap.end(), std::greater<>());
            const int b = ax.heap.back();
            ax.heap.pop_back();
            ax.queued[std::size_t(b)] = 0;
            const int g = ax.groupOf[std::size_t(b)];
            if (jointAt_[std::size_t(g)] == pass_) continue;
            const int* first = ax.nodes.data() + ax.start[std::size_t(b)];
            const int* last = ax.nodes.data() + ax.start[std::size_t(b) + 1];
            if (!solveSet(a, first, last, b)) {
                // Whole this time. Blocks that settle over more than one round (laid out
                // from nothing, say) are tried again once, all of them, from where this
                // leaves them; a group that fails again stays whole.
                if (++failures_[std::size_t(g)] >= 2) joint_[std::size_t(g)] = 1;
                known_[std::size_t(g)] = 0;
                solveJoint(g);
                continue;
            }
        }
    }
    apply(moved);
    lastSolved_.clear();
    for (int n : solvedList_) lastSolved_.push_back(nodes_[std::size_t(n)].view);
    for (int g : dirtyList_) dirty_[std::size_t(g)] = 0;
    dirtyList_.clear();
}

void LayoutCache::collect(View* v, int parent, std::vector<int>& touchedNodes) {
    const int idx = int(nodes_.size());
    linkStart_.push_back(int(links_.size()));
    bool constrained = false;
    for (auto& c : v->constraints()) {
        if (!c->isActive()) continue;
        constrained = true;
        if (parent < 0) continue;
        links_.push_back({c.get(), c->secondItem(), -1, c->firstAttribute(), c->secondAttribute(), c->relation(),
                          layout::horizontal(c->firstAttribute()), c->priority(), c->multiplier()});
    }
    Node node{v, parent, 0, constrained && parent >= 0, false};
    node.fixed = !node.constrained && (parent < 0 || nodes_[std::size_t(parent)].fixed);
    v->layoutNode_ = idx;
    if (v->layoutTouched_ || v->contentTouched_ || !v->layoutSeen_) touchedNodes.push_back(idx);
    v->layoutTouched_ = false;
    v->contentTouched_ = false;
    v->layoutSeen_ = true;
    View::Internal::unpend(*v);
    nodes_.push_back(node);
    for (auto& s : v->subviews()) collect(s.get(), idx, touchedNodes);
    nodes_[std::size_t(idx)].end = int(nodes_.size());
}

int LayoutCache::find(int n) {
    while (parentOf_[std::size_t(n)] != n) {
        parentOf_[std::size_t(n)] = parentOf_[std::size_t(parentOf_[std::size_t(n)])];
        n = parentOf_[std::size_t(n)];
    }
    return n;
}

void LayoutCache::unite(int a, int b) {
    a = find(a);
    b = find(b);
    if (a != b) parentOf_[std::size_t(std::max(a, b))] = std::min(a, b);
}

// Groups the views that are not fixed.
void LayoutCache::group() {
    const std::size_t n = nodes_.size();
    parentOf_.resize(n);
    for (std::size_t i = 0; i < n; ++i) parentOf_[i] = int(i);
    for (std::size_t i = 0; i < n; ++i) {
        const Node& node = nodes_[i];
        if (node.fixed) continue;
        // A view without constraints inside a constrained one moves with it.
        if (!node.constrained && node.parent >= 0) unite(int(i), node.parent);
        if (!node.constrained) continue;
        for (int k = linkStart_[i]; k < linkStart_[i + 1]; ++k) {
            const int o = links_[std::size_t(k)].other;
            if (o < 0 || nodes_[std::size_t(o)].fixed) continue;
            unite(int(i), o);
        }
    }
    groupOf_.assign(n, -1);
    std::vector<int> byRoot(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        if (nodes_[i].fixed) continue;
        int r = find(int(i));
        if (byRoot[std::size_t(r)] < 0) {
            byRoot[std::size_t(r)] = int(members_.size());
            members_.emplace_back();
        }
        int g = byRoot[std::size_t(r)];
        groupOf_[i] = g;
        members_[std::size_t(g)].push_back(int(i));
    }
    dirty_.assign(members_.size(), 0);
    parentOf_.clear();
}

void LayoutCache::dirtyGroup(int g) {
    if (g < 0 || dirty_[std::size_t(g)]) return;
    dirty_[std::size_t(g)] = 1;
    dirtyList_.push_back(g);
}

void LayoutCache::dirtyNode(int n) {
    const int g = groupOf_[std::size_t(n)];
    if (g < 0) return;
    dirtyGroup(g);
    queue(0, axes_[0].blockOf[std::size_t(n)]);
    queue(1, axes_[1].blockOf[std::size_t(n)]);
}

void LayoutCache::queue(int a, int b) {
    AxisBlocks& ax = axes_[a];
    if (b < 0 || ax.queued[std::size_t(b)]) return;
    ax.queued[std::size_t(b)] = 1;
    ax.heap.push_back(b);
    std::push_heap(ax.heap.begin(), ax.heap.end(), std::greater<>());
}

void LayoutCache::solveJoint(int g) {
    jointAt_[std::size_t(g)] = pass_;
    const auto& members = members_[std::size_t(g)];
    for (int a = 0; a < 2; ++a) {
        solveSet(a, members.data(), members.data() + members.size(), -1);
    }
}

// The node's frame is solved in this pass on axis `a`; the other axis keeps its place
// unless solved too.
void LayoutCache::markSolved(int n, int a) {
    if (solvedAt_[std::size_t(n)] != pass_) {
        solvedAt_[std::size_t(n)] = pass_;
        solved_[std::size_t(n)] = Rect{absBefore(n), nodes_[std::size_t(n)].view->frame().size};
        solvedList_.push_back(n);
    }
    axes_[a].solvedAt[std::size_t(n)] = pass_;
}

// Where the frame's origin lies in the root's space before this pass applies anything.
Point LayoutCache::absBefore(int n) {
    if (absAt_[std::size_t(n)] == pass_) return abs_[std::size_t(n)];
    const Node& node = nodes_[std::size_t(n)];
    Point p{0, 0};
    if (node.parent >= 0) {
        Point pa = absBefore(node.parent);
        Rect f = node.view->frame();
        Rect pb = nodes_[std::size_t(node.parent)].view->bounds();
        p = {pa.x + f.x() - pb.x(), pa.y + f.y() - pb.y()};
    }
    absAt_[std::size_t(n)] = pass_;
    abs_[std::size_t(n)] = p;
    return p;
}

// The same, from the frames as they are now.
Point LayoutCache::absNow(int n) const {
    Point p{0, 0};
    for (int i = n; nodes_[std::size_t(i)].parent >= 0; i = nodes_[std::size_t(i)].parent) {
        Rect f = nodes_[std::size_t(i)].view->frame();
        Rect pb = nodes_[std::size_t(nodes_[std::size_t(i)].parent)].view->bounds();
        p.x += f.x() - pb.x();
        p.y += f.y() - pb.y();
    }
    return p;
}

double LayoutCache::solvedWidth(int n) const {
    return axes_[0].solvedAt[std::size_t(n)] == pass_ ? solved_[std::size_t(n)].size.width
                                                       : nodes_[std::size_t(n)].view->bounds().width();
}

// Constrained views under a solved one (through views that move with it) whose own group
// stays: they keep their place on the screen while their superview moves.
void LayoutCache::keepers(int n, std::vector<int>& out) {
    const int end = nodes_[std::size_t(n)].end;
    for (int c = n + 1; c < end; c = nodes_[std::size_t(c)].end) {
        const Node& child = nodes_[std::size_t(c)];
        if (!child.constrained) {
            keepers(c, out);
        } else if (solvedAt_[std::size_t(c)] != pass_) {
            kept_[std::size_t(c)] = absBefore(c);
            out.push_back(c);
        }
    }
}

void LayoutCache::apply(std::vector<View*>& moved) {
    std::vector<int>& order = order_;
    order.clear();
    for (int n : solvedList_) {
        order.push_back(n);
        keepers(n, order);
    }
    // Superviews before their subviews: each is placed in its superview's new bounds.
    std::sort(order.begin(), order.end());
    // A value solved again may differ from the last in its final bits (its block solved on
    // its own or with its group); such noise is no change, or every pass would schedule
    // another one.
    auto same = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); };
    layout::setApplying(true);
    for (int n : order) {
        const Node& node = nodes_[std::size_t(n)];
        View* v = node.view;
        const Rect before = v->frame();
        if (solvedAt_[std::size_t(n)] == pass_) {
            const Rect& r = solved_[std::size_t(n)];
            Point pa = absNow(node.parent);
            Rect pb = nodes_[std::size_t(node.parent)].view->bounds();
            double x = r.x() - pa.x + pb.x();
            double y = r.y() - pa.y + pb.y();
            Size size = r.size;
            if (same(size.width, v->bounds().width())) size.width = v->bounds().width();
            if (same(size.height, v->bounds().height())) size.height = v->bounds().height();
            Point center{x + size.width / 2, y + size.height / 2};
            if (same(center.x, v->center().x)) center.x = v->center().x;
            if (same(center.y, v->center().y)) center.y = v->center().y;
            v->setBounds({v->bounds().origin, size});
            v->setCenter(center);
        } else {
            Point now = absNow(n), keep = kept_[std::size_t(n)];
            Point center{v->center().x + keep.x - now.x, v->center().y + keep.y - now.y};
            if (same(center.x, v->center().x)) center.x = v->center().x;
            if (same(center.y, v->center().y)) center.y = v->center().y;
            v->setCenter(center);
        }
        if (v->frame() != before) moved.push_back(v);
    }
    layout::setApplying(false);
}

}  // namespace ui

#include "platform/ui/Layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

namespace {
std::uint64_t gGeneration = 1;
// Counts changes of any tree's shape or constraint set: a root's record of its tree holds
// while the count is the one it was taken at.
std::uint64_t gStructure = 1;
// Views changed since their tree's last pass, in no order; each knows its place here.
std::vector<View*> gPending;
// The solver's own frame changes are its result, not news for its next pass.
bool gApplying = false;
}  // namespace

std::uint64_t View::Internal::layoutGeneration() { return gGeneration; }

void View::Internal::pend(View& v) {
    if (v.pendingIndex_ >= 0 || gApplying) return;
    v.pendingIndex_ = int(gPending.size());
    gPending.push_back(&v);
}

void View::Internal::unpend(View& v) {
    if (v.pendingIndex_ < 0) return;
    View* last = gPending.back();
    gPending[std::size_t(v.pendingIndex_)] = last;
    last->pendingIndex_ = v.pendingIndex_;
    gPending.pop_back();
    v.pendingIndex_ = -1;
}

void View::Internal::structureChanged() { ++gStructure; }

void View::Internal::geometryChanged(View& v) {
    if (gApplying) return;
    v.layoutTouched_ = true;
    pend(v);
}

void View::Internal::invalidateLayout(View& v) {
    ++gGeneration;
    v.layoutTouched_ = true;
    pend(v);
    v.setNeedsDisplay();
    v.needsLayout_ = true;
    if (v.superview_) {
        v.superview_->needsLayout_ = true;
        pend(*v.superview_);
    }
    scheduleLayout(v);
}

void View::Internal::scheduleLayout(View& v) {
    Window* w = v.window();
    if (!w || w->layoutScheduled_) return;
    auto weak = std::weak_ptr<View>(w->weak_from_this());
    if (weak.expired()) return;
    w->layoutScheduled_ = true;
    foundation::post([weak] {
        if (auto win = weak.lock()) {
            static_cast<Window*>(win.get())->layoutScheduled_ = false;
            win->layoutIfNeeded();
        }
    });
}

// ---- Constraint --------------------------------------------------------------------

Constraint::Constraint(View* first, LayoutAttribute a1, LayoutRelation rel, View* second, LayoutAttribute a2,
                       double multiplier, double constant, float priority)
    : first_(first), a1_(a1), rel_(rel), second_(second), a2_(a2), multiplier_(multiplier), constant_(constant),
      priority_(priority) {}

Constraint::~Constraint() = default;

void Constraint::setConstant(double c) {
    constant_ = c;
    if (first_) View::Internal::invalidateLayout(*first_);
}
void Constraint::setPriority(float p) {
    priority_ = p;
    if (first_) View::Internal::invalidateLayout(*first_);
}
void Constraint::setActive(bool a) {
    if (a != active_) View::Internal::structureChanged();
    active_ = a;
    if (first_) View::Internal::invalidateLayout(*first_);
}

// ---- builder -----------------------------------------------------------------------

ConstraintDescription& ConstraintDescription::add(LayoutAttribute a) {
    items_.push_back({a});
    return *this;
}
ConstraintDescription& ConstraintDescription::edges() {
    add(LayoutAttribute::Top);
    add(LayoutAttribute::Left);
    add(LayoutAttribute::Bottom);
    return add(LayoutAttribute::Right);
}
ConstraintDescription& ConstraintDescription::size() {
    add(LayoutAttribute::Width);
    return add(LayoutAttribute::Height);
}
ConstraintDescription& ConstraintDescription::center() {
    add(LayoutAttribute::CenterX);
    return add(LayoutAttribute::CenterY);
}

ConstraintDescription& ConstraintDescription::relate(LayoutRelation r, const View* other) {
    relation_ = r;
    related_ = true;
    for (auto& i : items_) {
        i.other = const_cast<View*>(other);
        i.otherAttribute = i.attribute;
    }
    return *this;
}

ConstraintDescription& ConstraintDescription::relate(LayoutRelation r, Anchor anchor) {
    relation_ = r;
    related_ = true;
    for (auto& i : items_) {
        i.other = anchor.view;
        i.otherAttribute = anchor.attribute;
    }
    return *this;
}

namespace {
bool isSize(LayoutAttribute a) { return a == LayoutAttribute::Width || a == LayoutAttribute::Height; }
}  // namespace

ConstraintDescription& ConstraintDescription::relate(LayoutRelation r, double value) {
    relation_ = r;
    related_ = true;
    for (auto& i : items_) {
        if (isSize(i.attribute)) {
            i.other = nullptr;
            i.otherAttribute = LayoutAttribute::None;
        } else {
            i.other = view_->superview();
            i.otherAttribute = i.attribute;
        }
        i.constant = value;
    }
    return *this;
}

ConstraintDescription& ConstraintDescription::equalTo(Size s) {
    relate(LayoutRelation::Equal, 0.0);
    for (auto& i : items_) {
        if (i.attribute == LayoutAttribute::Width) i.constant = s.width;
        if (i.attribute == LayoutAttribute::Height) i.constant = s.height;
    }
    return *this;
}

ConstraintDescription& ConstraintDescription::equalTo(Point p) {
    relate(LayoutRelation::Equal, 0.0);
    for (auto& i : items_) {
        if (i.attribute == LayoutAttribute::CenterX) i.constant = p.x;
        if (i.attribute == LayoutAttribute::CenterY) i.constant = p.y;
    }
    return *this;
}

ConstraintDescription& ConstraintDescription::offset(double v) {
    for (auto& i : items_) i.constant += v;
    return *this;
}

ConstraintDescription& ConstraintDescription::inset(double v) { return insets({v, v, v, v}); }

ConstraintDescription& ConstraintDescription::insets(EdgeInsets e) {
    for (auto& i : items_) {
        switch (i.attribute) {
            case LayoutAttribute::Top: i.constant += e.top; break;
            case LayoutAttribute::Left:
            case LayoutAttribute::Leading: i.constant += e.left; break;
            case LayoutAttribute::Bottom: i.constant -= e.bottom; break;
            case LayoutAttribute::Right:
            case LayoutAttribute::Trailing: i.constant -= e.right; break;
            case LayoutAttribute::Width: i.constant -= e.left + e.right; break;
            case LayoutAttribute::Height: i.constant -= e.top + e.bottom; break;
            default: break;
        }
    }
    return *this;
}

ConstraintDescription& ConstraintDescription::multipliedBy(double m) {
    for (auto& i : items_) i.multiplier = m;
    return *this;
}

ConstraintDescription& ConstraintDescription::priority(float p) {
    priority_ = p;
    return *this;
}

ConstraintDescription& ConstraintMaker::next() {
    descriptions_.push_back(std::make_unique<ConstraintDescription>(view_));
    return *descriptions_.back();
}

std::vector<std::shared_ptr<Constraint>> ConstraintMaker::build() const {
    std::vector<std::shared_ptr<Constraint>> out;
    for (auto& d : descriptions_) {
        if (!d->related_) continue;
        for (auto& i : d->items_) {
            View* other = i.other;
            LayoutAttribute oa = i.otherAttribute;
            if (!other && !isSize(i.attribute)) continue;  // a position needs a superview
            out.push_back(std::make_shared<Constraint>(view_, i.attribute, d->relation_, other, oa, i.multiplier,
                                                       i.constant, d->priority_));
        }
    }
    return out;
}

// ---- solver ------------------------------------------------------------------------

namespace {

constexpr double kEps = 1e-9;

struct Row {
    std::vector<std::pair<int, double>> terms;  // sorted by variable
    double rhs = 0;
};

void addTerm(std::vector<std::pair<int, double>>& t, int var, double c) {
    auto it = std::lower_bound(t.begin(), t.end(), var, [](auto& p, int v) { return p.first < v; });
    if (it != t.end() && it->first == var) {
        it->second += c;
        if (std::fabs(it->second) < kEps) t.erase(it);
    } else if (std::fabs(c) >= kEps) {
        t.insert(it, {var, c});
    }
}

// Greedy prioritised equality solver: rows are taken in order; a row that contradicts
// the rows taken before it is dropped.
class Solver {
public:
    bool add(Row row) {
        // Eliminate pivot variables (each pivot row only holds variables that became
        // pivots later, so this ends).
        for (;;) {
            bool changed = false;
            for (std::size_t k = 0; k < row.terms.size(); ++k) {
                auto it = pivotRow_.find(row.terms[k].first);
                if (it == pivotRow_.end()) continue;
                double c = row.terms[k].second;
                const Row& p = rows_[it->second];
                for (auto& [v, pc] : p.terms) addTerm(row.terms, v, -c * pc);
                row.rhs -= c * p.rhs;
                changed = true;
                break;
            }
            if (!changed) break;
        }
        if (row.terms.empty()) return std::fabs(row.rhs) < 1e-6;
        auto best = std::max_element(row.terms.begin(), row.terms.end(),
                                     [](auto& a, auto& b) { return std::fabs(a.second) < std::fabs(b.second); });
        int pivot = best->first;
        double pc = best->second;
        for (auto& t : row.terms) t.second /= pc;
        row.rhs /= pc;
        pivotRow_[pivot] = rows_.size();
        pivots_.push_back(pivot);
        rows_.push_back(std::move(row));
        return true;
    }

    std::unordered_map<int, double> values() const {
        std::unordered_map<int, double> v;
        for (auto it = pivots_.rbegin(); it != pivots_.rend(); ++it) {
            const Row& r = rows_[pivotRow_.at(*it)];
            double x = r.rhs;
            for (auto& [var, c] : r.terms) {
                if (var == *it) continue;
                auto f = v.find(var);
                x -= c * (f == v.end() ? 0.0 : f->second);
            }
            v[*it] = x;
        }
        return v;
    }

private:
    std::vector<Row> rows_;
    std::unordered_map<int, std::size_t> pivotRow_;
    std::vector<int> pivots_;
};

struct Equation {
    Row row;
    float priority;
    LayoutRelation relation;
    int order;
};

bool horizontal(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Right:
        case LayoutAttribute::Leading:
        case LayoutAttribute::Trailing:
        case LayoutAttribute::Width:
        case LayoutAttribute::CenterX: return true;
        default: return false;
    }
}

// Adds coefficient * attribute(view) to the row (variables: 2i = min, 2i+1 = size).
void addAttr(Row& row, int node, LayoutAttribute a, double coef) {
    int minVar = 2 * node, sizeVar = 2 * node + 1;
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading:
        case LayoutAttribute::Top: addTerm(row.terms, minVar, coef); break;
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
        case LayoutAttribute::Bottom:
            addTerm(row.terms, minVar, coef);
            addTerm(row.terms, sizeVar, coef);
            break;
        case LayoutAttribute::CenterX:
        case LayoutAttribute::CenterY:
            addTerm(row.terms, minVar, coef);
            addTerm(row.terms, sizeVar, coef / 2);
            break;
        case LayoutAttribute::Width:
        case LayoutAttribute::Height: addTerm(row.terms, sizeVar, coef); break;
        default: break;
    }
}

double evalAttr(const std::unordered_map<int, double>& v, int node, LayoutAttribute a) {
    auto get = [&](int var) {
        auto it = v.find(var);
        return it == v.end() ? 0.0 : it->second;
    };
    double mn = get(2 * node), sz = get(2 * node + 1);
    switch (a) {
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
        case LayoutAttribute::Bottom: return mn + sz;
        case LayoutAttribute::CenterX:
        case LayoutAttribute::CenterY: return mn + sz / 2;
        case LayoutAttribute::Width:
        case LayoutAttribute::Height: return sz;
        default: return mn;
    }
}

struct Node {
    View* view;
    int parent;  // index, -1 for the root
    int end;     // one past the last node of its subtree (nodes are in tree order)
    bool constrained;
    // Neither it nor any view above it has constraints: its frame is given, whatever is solved.
    bool fixed;
};

}  // namespace

// What a root keeps of its tree between passes: the views in tree order and the groups the
// solver takes one at a time. Views tied to each other by constraints (or, without
// constraints of their own, moving with a constrained superview) form a group whose
// equations share no variable with another group's, so each group is a system of its own.
// A pass solves again only the groups holding a view that changed, or tied to a fixed view
// that moved; the others would come out as they are. The record is taken again when the
// tree's shape or its constraints change; a changed text, constant or frame keeps it.
class LayoutCache {
public:
    std::uint64_t structure = 0;

    // Takes the tree in anew; the views changed since the last pass (and those never laid
    // out) mark their groups for solving.
    void build(View& root) {
        nodes_.clear();
        members_.clear();
        dirty_.clear();
        dirtyList_.clear();
        std::vector<int> touchedNodes;
        collect(&root, -1, touchedNodes);
        const std::size_t n = nodes_.size();
        stamp_.assign(n, 0);
        walked_.assign(n, 0);
        solvedAt_.assign(n, 0);
        absAt_.assign(n, 0);
        solved_.assign(n, Rect{});
        abs_.assign(n, Point{});
        kept_.assign(n, Point{});
        group();
        ++walk_;
        for (int t : touchedNodes) touch(t);
        structure = gStructure;
    }

    // The node of a view of this tree, or -1.
    int nodeOf(const View* v) const {
        int i = v->layoutNode_;
        return i >= 0 && std::size_t(i) < nodes_.size() && nodes_[std::size_t(i)].view == v ? i : -1;
    }

    // A view of the tree changed: its group is solved again, and so is every group of the
    // views under it, which moved on the screen with it; a fixed view's move also moves
    // what is tied to the fixed views under it.
    void touch(int n) {
        for (int i = n; i < nodes_[std::size_t(n)].end;) {
            const Node& w = nodes_[std::size_t(i)];
            if (walked_[std::size_t(i)] == walk_) {
                i = w.end;  // taken in with all under it already
                continue;
            }
            walked_[std::size_t(i)] = walk_;
            if (!w.fixed) {
                dirtyGroup(groupOf_[std::size_t(i)]);
            } else {
                for (Constraint* c : View::Internal::referencedBy(*w.view)) {
                    if (!c->isActive()) continue;
                    int f = nodeOf(c->firstItem());
                    if (f >= 0 && !nodes_[std::size_t(f)].fixed) dirtyGroup(groupOf_[std::size_t(f)]);
                }
            }
            ++i;
        }
    }
    void beginTouches() { ++walk_; }

    bool anyDirty() const { return !dirtyList_.empty(); }

    // Solves the marked groups and applies their frames; `moved` gets the views whose frame
    // changed.
    void solve(std::vector<View*>& moved) {
        ++pass_;
        for (int g : dirtyList_) {
            solveAxis(g, true);
            solveAxis(g, false);
        }
        apply(moved);
        for (int g : dirtyList_) dirty_[std::size_t(g)] = 0;
        dirtyList_.clear();
    }

private:
    void collect(View* v, int parent, std::vector<int>& touchedNodes) {
        const int idx = int(nodes_.size());
        bool constrained = false;
        for (auto& c : v->constraints()) {
            if (c->isActive()) constrained = true;
        }
        Node node{v, parent, 0, constrained && parent >= 0, false};
        node.fixed = !node.constrained && (parent < 0 || nodes_[std::size_t(parent)].fixed);
        v->layoutNode_ = idx;
        if (v->layoutTouched_ || !v->layoutSeen_) touchedNodes.push_back(idx);
        v->layoutTouched_ = false;
        v->layoutSeen_ = true;
        View::Internal::unpend(*v);
        nodes_.push_back(node);
        for (auto& s : v->subviews()) collect(s.get(), idx, touchedNodes);
        nodes_[std::size_t(idx)].end = int(nodes_.size());
    }

    int find(int n) {
        while (parentOf_[std::size_t(n)] != n) {
            parentOf_[std::size_t(n)] = parentOf_[std::size_t(parentOf_[std::size_t(n)])];
            n = parentOf_[std::size_t(n)];
        }
        return n;
    }
    void unite(int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b) parentOf_[std::size_t(std::max(a, b))] = std::min(a, b);
    }

    // Groups the views that are not fixed.
    void group() {
        const std::size_t n = nodes_.size();
        parentOf_.resize(n);
        for (std::size_t i = 0; i < n; ++i) parentOf_[i] = int(i);
        for (std::size_t i = 0; i < n; ++i) {
            const Node& node = nodes_[i];
            if (node.fixed) continue;
            // A view without constraints inside a constrained one moves with it.
            if (!node.constrained && node.parent >= 0) unite(int(i), node.parent);
            if (!node.constrained) continue;
            for (auto& c : node.view->constraints()) {
                if (!c->isActive() || !c->secondItem()) continue;
                int o = nodeOf(c->secondItem());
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

    void dirtyGroup(int g) {
        if (g < 0 || dirty_[std::size_t(g)]) return;
        dirty_[std::size_t(g)] = 1;
        dirtyList_.push_back(g);
    }

    // Where the frame's origin lies in the root's space before this pass applies anything.
    Point absBefore(int n) {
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
    Point absNow(int n) const {
        Point p{0, 0};
        for (int i = n; nodes_[std::size_t(i)].parent >= 0; i = nodes_[std::size_t(i)].parent) {
            Rect f = nodes_[std::size_t(i)].view->frame();
            Rect pb = nodes_[std::size_t(nodes_[std::size_t(i)].parent)].view->bounds();
            p.x += f.x() - pb.x();
            p.y += f.y() - pb.y();
        }
        return p;
    }

    void solveAxis(int g, bool h) {
        const std::uint64_t mark = ++stampCounter_;
        std::vector<Equation> eqs;
        int order = 0;
        std::vector<int> involvedList;
        std::vector<Equation> fixed;
        // Views without constraints keep their frame relative to their superview.
        std::function<void(int)> involve = [&](int n) {
            if (stamp_[std::size_t(n)] == mark) return;
            stamp_[std::size_t(n)] = mark;
            involvedList.push_back(n);
            const Node& node = nodes_[std::size_t(n)];
            if (node.constrained) return;
            Rect f = node.view->frame();
            Row size;
            addTerm(size.terms, 2 * n + 1, 1);
            size.rhs = h ? f.width() : f.height();
            fixed.push_back({size, kPriorityRequired, LayoutRelation::Equal, order++});
            Row pos;
            addTerm(pos.terms, 2 * n, 1);
            if (node.parent >= 0) {
                involve(node.parent);
                addTerm(pos.terms, 2 * node.parent, -1);
                Rect pb = nodes_[std::size_t(node.parent)].view->bounds();
                pos.rhs = h ? f.x() - pb.x() : f.y() - pb.y();
            } else {
                pos.rhs = 0;
            }
            fixed.push_back({pos, kPriorityRequired, LayoutRelation::Equal, order++});
        };
        const auto& members = members_[std::size_t(g)];
        for (int n : members) {
            const Node& node = nodes_[std::size_t(n)];
            involve(n);
            if (!node.constrained) continue;
            if (node.parent >= 0) involve(node.parent);
            for (auto& c : node.view->constraints()) {
                if (!c->isActive() || horizontal(c->firstAttribute()) != h) continue;
                Row row;
                addAttr(row, n, c->firstAttribute(), 1);
                if (c->secondItem()) {
                    int o = nodeOf(c->secondItem());
                    if (o < 0) continue;  // not in this tree
                    involve(o);
                    addAttr(row, o, c->secondAttribute(), -c->multiplier());
                    row.rhs = c->constant();
                } else {
                    row.rhs = c->constant();
                    if (c->multiplier() != 1 && c->multiplier() != 0) {
                        // A size constant with a multiplier scales the constant.
                        row.rhs = c->constant() * c->multiplier();
                    }
                }
                eqs.push_back({row, c->priority(), c->relation(), order++});
            }
        }
        // Intrinsic sizes.
        for (int n : members) {
            const Node& node = nodes_[std::size_t(n)];
            if (!node.constrained) continue;
            Size is = h ? node.view->intrinsicContentSize() : node.view->intrinsicContentSizeForWidth(solvedWidth(n));
            double v = h ? is.width : is.height;
            if (v == kNoIntrinsicMetric) continue;
            int axis = h ? 0 : 1;
            float hug = View::Internal::hugging(*node.view, axis);
            float comp = View::Internal::compression(*node.view, axis);
            // Hugging keeps the size from growing past the content and compression
            // resistance from shrinking below it, each at its own priority: a constraint
            // between the two wins over one and loses to the other.
            Row row;
            addTerm(row.terms, 2 * n + 1, 1);
            row.rhs = v;
            eqs.push_back({row, hug - 0.5f, LayoutRelation::LessThanOrEqual, order++});
            eqs.push_back({row, comp - 0.5f, LayoutRelation::GreaterThanOrEqual, order++});
        }
        std::stable_sort(eqs.begin(), eqs.end(), [](auto& a, auto& b) { return a.priority > b.priority; });

        std::vector<Equation> active;
        for (auto& e : fixed) active.push_back(e);
        for (auto& e : eqs) {
            if (e.relation == LayoutRelation::Equal) active.push_back(e);
        }
        std::vector<Equation> inequalities;
        for (auto& e : eqs) {
            if (e.relation != LayoutRelation::Equal) inequalities.push_back(e);
        }
        std::unordered_map<int, double> values;
        std::vector<char> promoted(inequalities.size(), 0);
        for (int round = 0; round < 8; ++round) {
            std::vector<Equation> ordered = active;
            std::stable_sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) {
                if (a.priority != b.priority) return a.priority > b.priority;
                return false;
            });
            Solver solver;
            for (auto& e : ordered) solver.add(e.row);
            // Weakest: what the frames are now.
            for (int n : involvedList) {
                if (!nodes_[std::size_t(n)].constrained) continue;
                Rect f = nodes_[std::size_t(n)].view->frame();
                Row size;
                addTerm(size.terms, 2 * n + 1, 1);
                size.rhs = h ? f.width() : f.height();
                solver.add(size);
                Row pos;
                addTerm(pos.terms, 2 * n, 1);
                Point a = absBefore(n);
                pos.rhs = h ? a.x : a.y;
                solver.add(pos);
            }
            values = solver.values();
            bool again = false;
            for (std::size_t k = 0; k < inequalities.size(); ++k) {
                if (promoted[k]) continue;
                const Equation& e = inequalities[k];
                double lhs = 0;
                for (auto& [var, c] : e.row.terms) {
                    auto it = values.find(var);
                    lhs += c * (it == values.end() ? 0.0 : it->second);
                }
                bool ok = e.relation == LayoutRelation::GreaterThanOrEqual ? lhs >= e.row.rhs - 1e-6
                                                                           : lhs <= e.row.rhs + 1e-6;
                if (!ok) {
                    promoted[k] = 1;
                    active.push_back(e);
                    again = true;
                }
            }
            if (!again) break;
        }
        for (int n : members) {
            if (!nodes_[std::size_t(n)].constrained) continue;
            double mn = evalAttr(values, n, h ? LayoutAttribute::Left : LayoutAttribute::Top);
            double sz = evalAttr(values, n, h ? LayoutAttribute::Width : LayoutAttribute::Height);
            auto& r = solved_[std::size_t(n)];
            solvedAt_[std::size_t(n)] = pass_;
            if (h) {
                r.origin.x = mn;
                r.size.width = std::max(0.0, sz);
            } else {
                r.origin.y = mn;
                r.size.height = std::max(0.0, sz);
            }
        }
    }

    double solvedWidth(int n) const {
        return solvedAt_[std::size_t(n)] == pass_ ? solved_[std::size_t(n)].size.width
                                                   : nodes_[std::size_t(n)].view->bounds().width();
    }

    // Constrained views under a solved one (through views that move with it) whose own group
    // stays: they keep their place on the screen while their superview moves.
    void keepers(int n, std::vector<int>& out) {
        const int end = nodes_[std::size_t(n)].end;
        for (int c = n + 1; c < end; c = nodes_[std::size_t(c)].end) {
            const Node& child = nodes_[std::size_t(c)];
            if (!child.constrained) {
                keepers(c, out);
            } else if (!dirty_[std::size_t(groupOf_[std::size_t(c)])]) {
                kept_[std::size_t(c)] = absBefore(c);
                out.push_back(c);
            }
        }
    }

    void apply(std::vector<View*>& moved) {
        std::vector<int> order;
        for (int g : dirtyList_) {
            for (int n : members_[std::size_t(g)]) {
                if (!nodes_[std::size_t(n)].constrained) continue;
                order.push_back(n);
                keepers(n, order);
            }
        }
        // Superviews before their subviews: each is placed in its superview's new bounds.
        std::sort(order.begin(), order.end());
        // The solver starts from the current frames, so a solved value may differ from the
        // last in its final bits; such noise is no change, or every pass would schedule
        // another one.
        auto same = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); };
        gApplying = true;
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
        gApplying = false;
    }

    std::vector<Node> nodes_;
    std::vector<int> parentOf_, groupOf_, dirtyList_;
    std::vector<std::vector<int>> members_;
    std::vector<char> dirty_;
    std::vector<std::uint64_t> stamp_, walked_, solvedAt_, absAt_;
    std::vector<Rect> solved_;
    std::vector<Point> abs_, kept_;
    std::uint64_t stampCounter_ = 0, walk_ = 0, pass_ = 0;
};

namespace {

void runLayoutSubviews(View& v) {
    ViewController* vc = View::Internal::controller(v);
    if (vc) vc->viewWillLayoutSubviews();
    v.layoutSubviews();
    if (vc) vc->viewDidLayoutSubviews();
    View::Internal::setNeedsLayoutFlag(v, false);
    auto subs = v.subviews();
    for (auto& s : subs) runLayoutSubviews(*s);
}

View& rootOf(View& v) {
    View* r = &v;
    while (r->superview()) r = r->superview();
    return *r;
}

}  // namespace

// The tree's shape or constraints changed (or it was never laid out): the record is taken
// again, the groups that changed are solved and every view of the tree is laid out.
void View::Internal::fullPass(View& root) {
    if (!root.layoutCache_) root.layoutCache_ = std::make_shared<LayoutCache>();
    auto cache = root.layoutCache_;
    cache->build(root);
    std::vector<View*> moved;
    if (cache->anyDirty()) cache->solve(moved);
    runLayoutSubviews(root);
}

// Only what changed since the last pass: the groups of the changed views are solved, and
// layoutSubviews runs, in tree order, on the changed and moved views and the views under
// them. Returns false when nothing of this tree changed.
bool View::Internal::partialPass(View& root) {
    auto cache = root.layoutCache_;
    std::vector<View*> changed;
    for (std::size_t i = 0; i < gPending.size();) {
        View* v = gPending[i];
        if (&rootOf(*v) == &root) {
            changed.push_back(v);
            unpend(*v);  // the last one takes its place
        } else {
            ++i;
        }
    }
    if (changed.empty()) return false;
    cache->beginTouches();
    for (View* v : changed) {
        if (!std::exchange(v->layoutTouched_, false)) continue;
        int n = cache->nodeOf(v);
        if (n >= 0) cache->touch(n);
    }
    std::vector<View*> moved;
    if (cache->anyDirty()) cache->solve(moved);
    changed.insert(changed.end(), moved.begin(), moved.end());
    // The topmost of them, in tree order, each laid out with everything under it.
    std::vector<std::pair<int, std::shared_ptr<View>>> tops;
    for (View* v : changed) v->layoutMark_ = true;
    for (View* v : changed) {
        bool under = false;
        for (View* up = v->superview(); up && !under; up = up->superview()) under = up->layoutMark_;
        if (!under) tops.emplace_back(cache->nodeOf(v), v->shared_from_this());
    }
    for (View* v : changed) v->layoutMark_ = false;
    std::sort(tops.begin(), tops.end(), [](auto& a, auto& b) { return a.first < b.first; });
    tops.erase(std::unique(tops.begin(), tops.end(), [](auto& a, auto& b) { return a.second == b.second; }),
               tops.end());
    for (auto& [index, view] : tops) {
        // An earlier view's layoutSubviews may have taken it out of the tree.
        if (&rootOf(*view) == &root) runLayoutSubviews(*view);
    }
    return true;
}

void layoutTree(View& root) {
    auto keep = root.weak_from_this().lock();
    for (int pass = 0; pass < 4; ++pass) {
        std::uint64_t before = View::Internal::layoutGeneration();
        if (View::Internal::needsFullPass(root)) {
            View::Internal::fullPass(root);
        } else if (!View::Internal::partialPass(root)) {
            break;
        }
        if (View::Internal::layoutGeneration() == before) break;
    }
}

bool View::Internal::needsFullPass(const View& root) {
    return !root.layoutCache_ || root.layoutCache_->structure != gStructure;
}

}  // namespace ui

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
// Every group solved as one system, as tests compare with.
bool gWholeGroups = false;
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

// Adds coefficient * attribute(view) to the row, given the view's min and size variables.
void addAttrTerms(Row& row, int minVar, int sizeVar, LayoutAttribute a, double coef) {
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

// The same with the whole tree's variables: 2i = min, 2i+1 = size.
void addAttr(Row& row, int node, LayoutAttribute a, double coef) { addAttrTerms(row, 2 * node, 2 * node + 1, a, coef); }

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

// The greedy elimination of Solver over one block of a group: the variables of the blocks
// above it are parameters, known and never pivots. A row that adds nothing to the block's own
// variables may still say something of the parameters; the whole group would take such a row
// against the rows above, so a block with one that matters cannot be solved on its own.
class BlockSolver {
public:
    struct Var {
        double value = 0;
        bool param = false;
        // Settled by fixed rows and required equations alone, whatever the weaker rows say.
        bool firm = false;
        // A parameter: the same in every round of the group's solve.
        bool stable = false;
        // A parameter of a constrained view of the group: where its weakest rows stand.
        int rank = -1;
    };
    std::vector<Var> vars;
    bool separable = true;

    void reset() {
        count_ = 0;
        pivotOf_.assign(vars.size(), -1);
        separable = true;
        for (auto& v : vars) {
            if (!v.param) v.value = 0;
        }
    }

    // `prefix`: a fixed row or a required equation as written, taken before every other row
    // of the group. `weakRank`: for a weakest row, where its view's stand.
    void add(const Row& in, bool prefix, int weakRank = -1) {
        if (count_ == rows_.size()) rows_.emplace_back();
        Entry& e = rows_[count_];
        e.row.terms.assign(in.terms.begin(), in.terms.end());
        e.row.rhs = in.rhs;
        auto& t = e.row.terms;
        for (;;) {
            bool changed = false;
            for (std::size_t k = 0; k < t.size(); ++k) {
                const int v = t[k].first;
                if (vars[std::size_t(v)].param || pivotOf_[std::size_t(v)] < 0) continue;
                const double c = t[k].second;
                const Row& p = rows_[std::size_t(pivotOf_[std::size_t(v)])].row;
                for (auto& [pv, pc] : p.terms) addTerm(t, pv, -c * pc);
                e.row.rhs -= c * p.rhs;
                changed = true;
                break;
            }
            if (!changed) break;
        }
        int best = -1;
        double bestAbs = 0;
        for (std::size_t k = 0; k < t.size(); ++k) {
            if (vars[std::size_t(t[k].first)].param) continue;
            if (std::fabs(t[k].second) > bestAbs) {
                bestAbs = std::fabs(t[k].second);
                best = int(k);
            }
        }
        if (best < 0) {
            // Dropped. Its rest lies on the parameters: harmless when the group's rows taken
            // before it settle them already, as the required equations settle firm ones for
            // every weaker row, and a view's own weakest rows settle it for later ones.
            for (auto& [v, c] : t) {
                const Var& x = vars[std::size_t(v)];
                if (prefix) {
                    separable = false;
                } else if (!x.firm && !(weakRank >= 0 && x.rank >= 0 && x.rank < weakRank)) {
                    separable = false;
                }
            }
            return;
        }
        const int pivot = t[std::size_t(best)].first;
        const double pc = t[std::size_t(best)].second;
        for (auto& term : t) term.second /= pc;
        e.row.rhs /= pc;
        e.pivot = pivot;
        e.prefix = prefix;
        pivotOf_[std::size_t(pivot)] = int(count_);
        ++count_;
    }

    // Back substitution.
    void solve() {
        for (std::size_t i = count_; i-- > 0;) {
            const Entry& e = rows_[i];
            double x = e.row.rhs;
            for (auto& [v, c] : e.row.terms) {
                if (v != e.pivot) x -= c * vars[std::size_t(v)].value;
            }
            vars[std::size_t(e.pivot)].value = x;
        }
    }

    // Which variables the fixed rows and required equations settle on their own.
    void firmness() {
        for (auto& v : vars) {
            if (!v.param) v.firm = false;
        }
        for (std::size_t i = count_; i-- > 0;) {
            const Entry& e = rows_[i];
            bool firm = e.prefix;
            for (auto& [v, c] : e.row.terms) {
                if (v != e.pivot && !vars[std::size_t(v)].firm) firm = false;
            }
            vars[std::size_t(e.pivot)].firm = firm;
        }
    }

private:
    struct Entry {
        Row row;
        int pivot = -1;
        bool prefix = false;
    };
    std::vector<Entry> rows_;  // kept between solves for their room
    std::size_t count_ = 0;
    std::vector<int> pivotOf_;
};

}  // namespace

// What a root keeps of its tree between passes: the views in tree order and the groups the
// solver takes one at a time. Views tied to each other by constraints (or, without
// constraints of their own, moving with a constrained superview) form a group whose
// equations share no variable with another group's, so each group is a system of its own.
// A pass solves again only the groups holding a view that changed, or tied to a fixed view
// that moved; the others would come out as they are. The record is taken again when the
// tree's shape or its constraints change; a changed text, constant or frame keeps it.
//
// Within a group each axis is split further into blocks: the views that read each other's
// place form one (a constraint other than a required equation, or one to the view's own
// superview, ties both ways), and a block reads only blocks above it. A required equation
// such as a row's top tied to the bottom of the row above reads one way, so rows tied one
// under the other each make a block. A pass solves the blocks of the views that changed and,
// below them, those whose inputs moved, taking the values above as given. Where that could
// differ from solving the group as one system (a row that would settle a value above it, or
// an inequality weighed against a value from above that moves between the rounds of that
// solve), the group is solved whole in that pass, and for good if it happens again.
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
        for (auto& ax : axes_) {
            ax.solvedAt.assign(n, 0);
            ax.raw.assign(2 * n, 0.0);
            ax.firm.assign(2 * n, 0);
            ax.stable.assign(2 * n, 0);
        }
        local_.assign(n, 0);
        group();
        split(0);
        split(1);
        known_.assign(members_.size(), 0);
        joint_.assign(members_.size(), 0);
        failures_.assign(members_.size(), 0);
        jointAt_.assign(members_.size(), 0);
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
                dirtyNode(i);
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
    void beginTouches() { ++walk_; }

    bool anyDirty() const { return !dirtyList_.empty(); }

    // Solves the marked groups and applies their frames; `moved` gets the views whose frame
    // changed.
    void solve(std::vector<View*>& moved) {
        ++pass_;
        solvedList_.clear();
        for (int g : dirtyList_) {
            if (joint_[std::size_t(g)] || gWholeGroups) {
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
                bool changed = false;
                if (!solveBlock(a, b, changed)) {
                    // Whole this time. Blocks that settle over more than one round (laid out
                    // from nothing, say) are tried again once, all of them, from where this
                    // leaves them; a group that fails again stays whole.
                    if (++failures_[std::size_t(g)] >= 2) joint_[std::size_t(g)] = 1;
                    known_[std::size_t(g)] = 0;
                    solveJoint(g);
                    continue;
                }
                if (!changed) continue;
                for (int k = ax.downStart[std::size_t(b)]; k < ax.downStart[std::size_t(b) + 1]; ++k) {
                    queue(a, ax.down[std::size_t(k)]);
                }
            }
        }
        apply(moved);
        lastSolved_.clear();
        for (int n : solvedList_) lastSolved_.push_back(nodes_[std::size_t(n)].view);
        for (int g : dirtyList_) dirty_[std::size_t(g)] = 0;
        dirtyList_.clear();
    }

    const std::vector<const View*>& lastSolved() const { return lastSolved_; }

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

    void dirtyNode(int n) {
        const int g = groupOf_[std::size_t(n)];
        if (g < 0) return;
        dirtyGroup(g);
        queue(0, axes_[0].blockOf[std::size_t(n)]);
        queue(1, axes_[1].blockOf[std::size_t(n)]);
    }

    void queue(int a, int b) {
        AxisBlocks& ax = axes_[a];
        if (b < 0 || ax.queued[std::size_t(b)]) return;
        ax.queued[std::size_t(b)] = 1;
        ax.heap.push_back(b);
        std::push_heap(ax.heap.begin(), ax.heap.end(), std::greater<>());
    }

    void solveJoint(int g) {
        jointAt_[std::size_t(g)] = pass_;
        solveAxis(g, true);
        solveAxis(g, false);
    }

    // The node's frame is solved in this pass on axis `a`; the other axis keeps its place
    // unless solved too.
    void markSolved(int n, int a) {
        if (solvedAt_[std::size_t(n)] != pass_) {
            solvedAt_[std::size_t(n)] = pass_;
            solved_[std::size_t(n)] = Rect{absBefore(n), nodes_[std::size_t(n)].view->frame().size};
            solvedList_.push_back(n);
        }
        axes_[a].solvedAt[std::size_t(n)] = pass_;
    }

    // Splits the groups of axis `a` into blocks, numbered so that a block comes after those
    // it reads (strongly connected pieces of what reads what, in the order Tarjan's walk
    // finishes them).
    void split(int a) {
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
        // Where each view's weakest rows stand when its group is solved whole: in the order
        // solveAxis meets the views.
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

    // Where a parameter of a block stands: solved in this pass, or as it is.
    double valueOf(int a, int n, int k) {
        const AxisBlocks& ax = axes_[a];
        if (ax.solvedAt[std::size_t(n)] == pass_) return ax.raw[std::size_t(2 * n + k)];
        if (k == 0) {
            Point p = absBefore(n);
            return a == 0 ? p.x : p.y;
        }
        Rect f = nodes_[std::size_t(n)].view->frame();
        return a == 0 ? f.width() : f.height();
    }

    int newRow() {
        if (rowsUsed_ == rowPool_.size()) rowPool_.emplace_back();
        Row& r = rowPool_[rowsUsed_];
        r.terms.clear();
        r.rhs = 0;
        return int(rowsUsed_++);
    }

    // Solves block `b` of axis `a` with the blocks above it as they stand; false when it
    // cannot be told apart from them. `changed`: a value it gives differs from the current
    // one, so the blocks reading it are solved too.
    bool solveBlock(int a, int b, bool& changed) {
        AxisBlocks& ax = axes_[a];
        const bool h = a == 0;
        BlockSolver& solver = blockSolver_;
        solver.vars.clear();
        rowsUsed_ = 0;
        const std::uint64_t mark = ++stampCounter_;
        const int* first = ax.nodes.data() + ax.start[std::size_t(b)];
        const int* last = ax.nodes.data() + ax.start[std::size_t(b) + 1];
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
                    BlockSolver::Var v;
                    v.param = true;
                    v.value = valueOf(a, n, j);
                    v.firm = node.fixed || ax.firm[std::size_t(2 * n + j)];
                    v.stable = v.firm || ax.stable[std::size_t(2 * n + j)];
                    v.rank = node.constrained ? ax.rank[std::size_t(n)] : -1;
                    solver.vars.push_back(v);
                }
            }
            const BlockSolver::Var& v = solver.vars[std::size_t(local_[std::size_t(n)] + k)];
            if (v.param && !v.stable) loose = true;
            return local_[std::size_t(n)] + k;
        };
        auto attr = [&](Row& row, int n, LayoutAttribute at, double coef) {
            addAttrTerms(row, var(n, 0), var(n, 1), at, coef);
        };
        byRank_.assign(first, last);
        std::sort(byRank_.begin(), byRank_.end(),
                  [&](int x, int y) { return ax.rank[std::size_t(x)] < ax.rank[std::size_t(y)]; });

        // The same rows solveAxis writes for these views, in the same order.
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
                if (!c->isActive() || horizontal(c->firstAttribute()) != h) continue;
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
                    row.rhs = c->constant() * c->multiplier();
                }
                eqs_.push_back({r, c->priority(), c->relation(), false});
            }
        }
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
            LocalEq e = eqs_[k];
            if (e.relation == LayoutRelation::Equal) {
                e.prefix = e.priority >= kPriorityRequired;
                active_.push_back(e);
            } else {
                inequalities_.push_back(e);
                if (e.priority > kPriorityRequired) above = true;
            }
        }
        // Weakest: what the frames are now.
        weakest_.clear();
        byRankConstrained_.clear();
        for (int n : byRank_) {
            if (!nodes_[std::size_t(n)].constrained) continue;
            byRankConstrained_.push_back(n);
            const Rect f = nodes_[std::size_t(n)].view->frame();
            int r = newRow();
            addTerm(rowPool_[std::size_t(r)].terms, var(n, 1), 1);
            rowPool_[std::size_t(r)].rhs = h ? f.width() : f.height();
            weakest_.push_back(r);
            r = newRow();
            addTerm(rowPool_[std::size_t(r)].terms, var(n, 0), 1);
            const Point at = absBefore(n);
            rowPool_[std::size_t(r)].rhs = h ? at.x : at.y;
            weakest_.push_back(r);
        }
        // A value from above that may differ from one round of the whole group's solve to the
        // next would weigh an inequality otherwise there.
        if (loose && !inequalities_.empty()) return false;
        if (above && solver.vars.size() > std::size_t(last - first) * 2) return false;

        promoted_.assign(inequalities_.size(), 0);
        bool drift = false;  // a round's values differ from the first round's
        for (int round = 0; round < 8; ++round) {
            ordered_ = active_;
            std::stable_sort(ordered_.begin(), ordered_.end(),
                             [](auto& x, auto& y) { return x.priority > y.priority; });
            solver.reset();
            for (auto& e : ordered_) solver.add(rowPool_[std::size_t(e.row)], e.prefix);
            for (std::size_t k = 0; k < weakest_.size(); ++k) {
                solver.add(rowPool_[std::size_t(weakest_[k])], false,
                           ax.rank[std::size_t(byRankConstrained_[k / 2])]);
            }
            if (!solver.separable) return false;
            solver.solve();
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
                if (promoted_[k]) continue;
                const LocalEq& e = inequalities_[k];
                const Row& row = rowPool_[std::size_t(e.row)];
                double lhs = 0;
                for (auto& [v, c] : row.terms) lhs += c * solver.vars[std::size_t(v)].value;
                bool ok = e.relation == LayoutRelation::GreaterThanOrEqual ? lhs >= row.rhs - 1e-6
                                                                           : lhs <= row.rhs + 1e-6;
                if (!ok) {
                    promoted_[k] = 1;
                    LocalEq p = e;
                    p.prefix = false;
                    active_.push_back(p);
                    again = true;
                }
            }
            if (!again) break;
        }
        solver.firmness();
        // From values that hold in every round, each round gave the first round's values
        // (what was weighed again was dropped): the same in every round of the whole solve.
        const bool stable = !loose && !drift;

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
            if (!node.constrained) {
                ax.solvedAt[std::size_t(n)] = pass_;
                continue;
            }
            markSolved(n, a);
            auto& r = solved_[std::size_t(n)];
            if (h) {
                r.origin.x = mn;
                r.size.width = std::max(0.0, sz);
                // A new width may give the text another height.
                if (r.size.width != node.view->bounds().width()) queue(1, axes_[1].blockOf[std::size_t(n)]);
            } else {
                r.origin.y = mn;
                r.size.height = std::max(0.0, sz);
            }
        }
        return true;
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
            markSolved(n, h ? 0 : 1);
            auto& r = solved_[std::size_t(n)];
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
        return axes_[0].solvedAt[std::size_t(n)] == pass_ ? solved_[std::size_t(n)].size.width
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
            } else if (solvedAt_[std::size_t(c)] != pass_) {
                kept_[std::size_t(c)] = absBefore(c);
                out.push_back(c);
            }
        }
    }

    void apply(std::vector<View*>& moved) {
        std::vector<int> order;
        for (int n : solvedList_) {
            order.push_back(n);
            keepers(n, order);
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

    struct AxisBlocks {
        std::vector<int> blockOf;            // node -> block, -1 for fixed views
        std::vector<int> rank;               // node -> place of its weakest rows in its group
        std::vector<int> start, nodes;       // block -> its nodes, in tree order
        std::vector<int> downStart, down;    // block -> the blocks that read it
        std::vector<int> groupOf;            // block -> group
        std::vector<char> queued;            // block -> waits in `heap`
        std::vector<int> heap;               // blocks to solve, the lowest number first
        std::vector<std::uint64_t> solvedAt; // node -> pass its values were solved in
        std::vector<double> raw;             // variable -> value solved, before sizes are clamped
        std::vector<char> firm;              // variable -> settled by required equations alone
        std::vector<char> stable;            // variable -> the same in each round of a solve
    };
    struct LocalEq {
        int row;
        float priority;
        LayoutRelation relation;
        bool prefix;
    };
    AxisBlocks axes_[2];
    std::vector<int> groupBlockStart_[2], groupBlocks_[2];
    std::vector<char> known_, joint_;
    std::vector<std::uint64_t> jointAt_;
    std::vector<int> solvedList_, local_, byRank_, byRankConstrained_, weakest_, failures_;
    std::vector<const View*> lastSolved_;
    // Kept between solves for their room.
    BlockSolver blockSolver_;
    std::vector<Row> rowPool_;
    std::size_t rowsUsed_ = 0;
    std::vector<LocalEq> eqs_, active_, inequalities_, ordered_;
    std::vector<char> promoted_;
    std::vector<double> firstValues_;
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

std::vector<const View*> View::Internal::solvedInLastPass(const View& root) {
    return root.layoutCache_ ? root.layoutCache_->lastSolved() : std::vector<const View*>{};
}

void View::Internal::solveGroupsWhole(bool whole) { gWholeGroups = whole; }

bool View::Internal::needsFullPass(const View& root) {
    return !root.layoutCache_ || root.layoutCache_->structure != gStructure;
}

}  // namespace ui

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
std::uint64_t gGeometry = 1;
}

std::uint64_t View::Internal::layoutGeneration() { return gGeneration; }
std::uint64_t View::Internal::geometryGeneration() { return gGeometry; }
void View::Internal::geometryChanged(View& v) {
    ++gGeometry;
    v.layoutTouched_ = true;
}
bool View::Internal::takeTouched(View& v) { return std::exchange(v.layoutTouched_, false); }

void View::Internal::invalidateLayout(View& v) {
    ++gGeneration;
    v.layoutTouched_ = true;
    v.setNeedsDisplay();
    v.needsLayout_ = true;
    if (v.superview_) v.superview_->needsLayout_ = true;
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

struct Node {
    View* view;
    int parent;  // index, -1 for the root
    bool constrained;
    Point absOrigin;  // of the frame, before solving
    // Neither it nor any view above it has constraints: its frame is given, whatever is solved.
    bool fixed = false;
    // It (or, for a fixed view, a view above it) changed since the last pass.
    bool touched = false;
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

// Solves a tree's constraints one group at a time: views tied to each other by constraints
// (or, without constraints of their own, moving with a constrained superview) form a group
// whose equations share no variable with another group's, so each group is a system of its
// own. Only groups holding a view that changed since the last pass are solved again: the
// others would come out as they are.
class TreeSolver {
public:
    explicit TreeSolver(View& root) { collect(&root, -1, {0, 0}); }

    bool hasConstraints() const { return anyConstraint_; }

    void solve() {
        group();
        stamp_.assign(nodes_.size(), -1);
        solved_.assign(nodes_.size(), Rect{});
        isSolved_.assign(nodes_.size(), 0);
        for (std::size_t g = 0; g < members_.size(); ++g) {
            if (!dirty_[g]) continue;
            solveAxis(int(g), true);
            solveAxis(int(g), false);
        }
        apply();
    }

private:
    void collect(View* v, int parent, Point parentAbs) {
        int idx = int(nodes_.size());
        Rect f = v->frame();
        Point abs = parentAbs;
        if (parent >= 0) {
            Rect pb = nodes_[std::size_t(parent)].view->bounds();
            abs = {parentAbs.x + f.x() - pb.x(), parentAbs.y + f.y() - pb.y()};
        } else {
            abs = {0, 0};
        }
        bool constrained = false;
        for (auto& c : v->constraints()) {
            if (c->isActive()) constrained = true;
        }
        if (constrained) anyConstraint_ = true;
        Node node{v, parent, constrained && parent >= 0, abs};
        const Node* up = parent >= 0 ? &nodes_[std::size_t(parent)] : nullptr;
        node.fixed = !node.constrained && (!up || up->fixed);
        node.touched = View::Internal::takeTouched(*v) || (node.fixed && up && up->touched);
        nodes_.push_back(node);
        index_[v] = idx;
        for (auto& s : v->subviews()) collect(s.get(), idx, abs);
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

    // Groups the views that are not fixed; marks the groups to solve.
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
                auto it = index_.find(c->secondItem());
                if (it == index_.end() || nodes_[std::size_t(it->second)].fixed) continue;
                unite(int(i), it->second);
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
                dirty_.push_back(0);
            }
            int g = byRoot[std::size_t(r)];
            groupOf_[i] = g;
            members_[std::size_t(g)].push_back(int(i));
            if (nodes_[i].touched) dirty_[std::size_t(g)] = 1;
        }
        // A group also moves when a fixed view it refers to moved.
        for (std::size_t i = 0; i < n; ++i) {
            const Node& node = nodes_[i];
            if (!node.constrained || dirty_[std::size_t(groupOf_[i])]) continue;
            for (auto& c : node.view->constraints()) {
                if (!c->isActive() || !c->secondItem()) continue;
                auto it = index_.find(c->secondItem());
                if (it != index_.end() && nodes_[std::size_t(it->second)].touched) dirty_[std::size_t(groupOf_[i])] = 1;
            }
            if (node.parent >= 0 && nodes_[std::size_t(node.parent)].touched) dirty_[std::size_t(groupOf_[i])] = 1;
        }
    }

    void solveAxis(int g, bool h) {
        std::vector<Equation> eqs;
        int order = 0;
        std::vector<int> involvedList;
        std::vector<Equation> fixed;
        // Views without constraints keep their frame relative to their superview.
        std::function<void(int)> involve = [&](int n) {
            if (stamp_[std::size_t(n)] == 2 * g + (h ? 0 : 1)) return;
            stamp_[std::size_t(n)] = 2 * g + (h ? 0 : 1);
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
                    auto it = index_.find(c->secondItem());
                    if (it == index_.end()) continue;  // not in this tree
                    involve(it->second);
                    addAttr(row, it->second, c->secondAttribute(), -c->multiplier());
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
                pos.rhs = h ? nodes_[std::size_t(n)].absOrigin.x : nodes_[std::size_t(n)].absOrigin.y;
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
            isSolved_[std::size_t(n)] = 1;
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
        return isSolved_[std::size_t(n)] ? solved_[std::size_t(n)].size.width
                                         : nodes_[std::size_t(n)].view->bounds().width();
    }

    void apply() {
        std::vector<Point> abs(nodes_.size());
        for (std::size_t n = 0; n < nodes_.size(); ++n) {
            const Node& node = nodes_[n];
            if (node.parent < 0) {
                abs[n] = {0, 0};
                continue;
            }
            View* parent = nodes_[std::size_t(node.parent)].view;
            Point pa = abs[std::size_t(node.parent)];
            Rect pb = parent->bounds();
            if (node.constrained && isSolved_[n]) {
                const Rect& r = solved_[n];
                double x = r.x() - pa.x + pb.x();
                double y = r.y() - pa.y + pb.y();
                View* v = node.view;
                // The solver starts from the current frames, so a solved value may differ
                // from the last in its final bits; such noise is no change, or every pass
                // would schedule another one.
                auto same = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); };
                Size size = r.size;
                if (same(size.width, v->bounds().width())) size.width = v->bounds().width();
                if (same(size.height, v->bounds().height())) size.height = v->bounds().height();
                Point center{x + size.width / 2, y + size.height / 2};
                if (same(center.x, v->center().x)) center.x = v->center().x;
                if (same(center.y, v->center().y)) center.y = v->center().y;
                v->setBounds({v->bounds().origin, size});
                v->setCenter(center);
                abs[n] = {r.x(), r.y()};
            } else {
                Rect f = node.view->frame();
                abs[n] = {pa.x + f.x() - pb.x(), pa.y + f.y() - pb.y()};
            }
        }
    }

    std::vector<Node> nodes_;
    std::unordered_map<const View*, int> index_;
    std::vector<int> parentOf_, groupOf_, stamp_;
    std::vector<std::vector<int>> members_;
    std::vector<char> dirty_, isSolved_;
    std::vector<Rect> solved_;
    bool anyConstraint_ = false;
};

void runLayoutSubviews(View& v) {
    ViewController* vc = View::Internal::controller(v);
    if (vc) vc->viewWillLayoutSubviews();
    v.layoutSubviews();
    if (vc) vc->viewDidLayoutSubviews();
    View::Internal::setNeedsLayoutFlag(v, false);
    auto subs = v.subviews();
    for (auto& s : subs) runLayoutSubviews(*s);
}

}  // namespace

void layoutTree(View& root) {
    auto keep = root.weak_from_this().lock();
    for (int pass = 0; pass < 4; ++pass) {
        std::uint64_t before = View::Internal::layoutGeneration();
        // The solution depends only on the constraints, the intrinsic sizes and the frames
        // it starts from: with none of them changed it would give the frames back as they are.
        if (View::Internal::solvedAt(root) != std::pair{before, gGeometry}) {
            TreeSolver solver(root);
            if (solver.hasConstraints()) solver.solve();
            // What layoutSubviews moves below counts as a change for the next pass.
            View::Internal::setSolvedAt(root, {before, gGeometry});
        }
        runLayoutSubviews(root);
        if (View::Internal::layoutGeneration() == before) break;
    }
}

}  // namespace ui

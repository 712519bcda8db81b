#include "platform/ui/detail/LinearSolver.h"

#include <algorithm>
#include <cmath>

namespace ui::layout {

namespace {
constexpr double kEps = 1e-9;
}  // namespace

void addTerm(std::vector<std::pair<int, double>>& t, int var, double c) {
    auto it = std::lower_bound(t.begin(), t.end(), var, [](auto& p, int v) { return p.first < v; });
    if (it != t.end() && it->first == var) {
        it->second += c;
        if (std::fabs(it->second) < kEps) t.erase(it);
    } else if (std::fabs(c) >= kEps) {
        t.insert(it, {var, c});
    }
}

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

void Elimination::reset() {
    count_ = 0;
    pivotOf_.assign(vars.size(), -1);
    separable = true;
    for (auto& v : vars) {
        if (!v.param) v.value = 0;
    }
}

void Elimination::add(const Row& in, bool prefix, int weakRank) {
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

void Elimination::solve() {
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
void Elimination::firmness() {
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

}  // namespace ui::layout

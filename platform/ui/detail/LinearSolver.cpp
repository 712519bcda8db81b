/*
 * Solves linear rows by sparse Gaussian elimination: each new row is reduced against the rows
 * already taken, pivoted on its largest unknown coefficient and normalised, then values are found
 * by back substitution from the last row to the first. solve reuses the longest leading run of
 * inputs identical to its previous call, rewinding to the state recorded after them, so only the
 * rest are eliminated again. A Run keeps the reduced rows with their recorded operations and
 * divisors, so replay can redo the same elimination for new right-hand sides without choosing
 * pivots again. firmness and looseness walk the rows in back-substitution order to carry flags
 * from parameters to pivots.
 */
#include "platform/ui/detail/LinearSolver.h"

#include <algorithm>
#include <cmath>

namespace ui::layout {

namespace {
constexpr double kEps = 1e-9;

}  // namespace

// Terms stay sorted by variable; a sum that falls under 1e-9 in magnitude is erased and a new term
// that small is never inserted. Example: adding (3, -2.0) to [(3, 2.0)] leaves the row without
// variable 3.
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

// Writes an attribute with the edge variable and the size variable: right or bottom is min + size,
// a center is min + size/2. Example: CenterX with coef 1 adds min·1 and size·0.5; attributes not
// listed add nothing.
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

// Forgets every pivot and zeroes the unknowns; parameters keep their values.
void Elimination::reset() {
    count_ = 0;
    pivotOf_.assign(vars.size(), -1);
    separable = true;
    for (auto& v : vars) {
        if (!v.param) v.value = 0;
    }
}

// Restores the state after the first `rows` inputs from after_[rows - 1], releasing the pivots of
// later entries; `rows` must be at least 1.
void Elimination::rewind(std::size_t rows) {
    const std::size_t kept = after_[rows - 1].first;
    for (std::size_t i = kept; i < count_; ++i) pivotOf_[std::size_t(rows_[i].pivot)] = -1;
    count_ = kept;
    separable = after_[rows - 1].second;
    for (auto& v : vars) {
        if (!v.param) v.value = 0;
    }
}

void Elimination::add(const Input& input) {
    const Row& in = *input.row;
    const bool prefix = input.prefix;
    const int weakRank = input.weakRank;
    if (count_ == rows_.size()) rows_.emplace_back();
    Entry& e = rows_[count_];
    e.row.terms.assign(in.terms.begin(), in.terms.end());
    e.row.rhs = in.rhs;
    e.ops.clear();
    auto& t = e.row.terms;
    // Each time the lowest variable another row pivots on is replaced by that row.
    for (std::size_t k = 0; k < t.size();) {
        const int v = t[k].first;
        if (vars[std::size_t(v)].param || pivotOf_[std::size_t(v)] < 0) {
            ++k;
            continue;
        }
        const double c = t[k].second;
        const int from = pivotOf_[std::size_t(v)];
        const Row& p = rows_[std::size_t(from)].row;
        for (auto& [pv, pc] : p.terms) addTerm(t, pv, -c * pc);
        e.row.rhs -= c * p.rhs;
        e.ops.emplace_back(from, c);
        k = 0;
    }
    int best = -1;
    double bestAbs = 0;
    // Ties keep the first unknown found, since the test is strictly greater.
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
            // A prefix row that drops with any parameter term left clears separable, firm or not.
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
    // Makes the pivot coefficient 1; the divisor is kept so replay divides a new rhs the same way.
    for (auto& term : t) term.second /= pc;
    e.row.rhs /= pc;
    e.divisor = pc;
    e.pivot = pivot;
    e.prefix = prefix;
    pivotOf_[std::size_t(pivot)] = int(count_);
    ++count_;
}

void Elimination::solve(const std::vector<Input>& rows, Run* keep) {
    ++count.rounds;
    count.largest = std::max(count.largest, rows.size());
    std::size_t same = 0;
    // Reuse needs pivotOf_ sized for the current variables; an input matches when it points at the
    // same Row with the same prefix and weakRank.
    if (pivotOf_.size() == vars.size()) {
        while (same < rows.size() && same < last_.size() && last_[same].row == rows[same].row &&
               last_[same].prefix == rows[same].prefix && last_[same].weakRank == rows[same].weakRank) {
            ++same;
        }
    }
    if (same > 0) {
        rewind(same);
    } else {
        reset();
    }
    entries_ = &rows_;
    after_.resize(rows.size());
    // Once every unknown has its row, a later row is dropped; when every parameter is firm as
    // well, a dropped row other than a required one says nothing, so it is not worked through.
    std::size_t unknowns = 0;
    bool firmParams = true;
    for (const Var& v : vars) {
        if (!v.param) ++unknowns;
        if (v.param && !v.firm) firmParams = false;
    }
    for (std::size_t i = same; i < rows.size(); ++i) {
        if (count_ == unknowns && firmParams && !rows[i].prefix) {
            // after_ is still recorded for a skipped row so a later rewind can stop here.
            after_[i] = {count_, separable};
            continue;
        }
        ++count.rows;
        const std::size_t before = count_;
        add(rows[i]);
        // Maps the entry to its input, which replay reads the new rhs from.
        if (count_ != before) rows_[before].source = int(i);
        after_[i] = {count_, separable};
    }
    last_.assign(rows.begin(), rows.end());
    if (keep) {
        keep->entries.assign(rows_.begin(), rows_.begin() + std::ptrdiff_t(count_));
        keep->separable = separable;
    }
    backSubstitute();
}

void Elimination::replay(Run& run, const std::vector<Row>& rows) {
    last_.clear();  // rows_ no longer holds what count_ says
    ++count.rounds;
    count.rows += run.entries.size();
    count.largest = std::max(count.largest, run.entries.size());
    for (auto& v : vars) {
        if (!v.param) v.value = 0;
    }
    separable = run.separable;
    for (Entry& e : run.entries) {
        // Example: source 2, ops [(0, 3)], divisor 2 gives rhs = (rows[2].rhs − 3·entries[0].rhs)
        // / 2; ops only name earlier entries, whose rhs is already recomputed.
        double rhs = rows[std::size_t(e.source)].rhs;
        for (auto& [from, c] : e.ops) rhs -= c * run.entries[std::size_t(from)].row.rhs;
        e.row.rhs = rhs / e.divisor;
    }
    entries_ = &run.entries;
    count_ = run.entries.size();
    backSubstitute();
}

void Elimination::backSubstitute() {
    const std::vector<Entry>& entries = *entries_;
    // Last entry first: each pivot reads only parameters and pivots of later entries, all set by
    // then. Unknowns without a pivot stay 0.
    for (std::size_t i = count_; i-- > 0;) {
        const Entry& e = entries[i];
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
    const std::vector<Entry>& entries = *entries_;
    // A pivot is firm only when its row is a prefix row and every other variable in it is firm;
    // parameters keep the firm flag they came with.
    for (std::size_t i = count_; i-- > 0;) {
        const Entry& e = entries[i];
        bool firm = e.prefix;
        for (auto& [v, c] : e.row.terms) {
            if (v != e.pivot && !vars[std::size_t(v)].firm) firm = false;
        }
        vars[std::size_t(e.pivot)].firm = firm;
    }
}

void Elimination::looseness(std::vector<char>& out) const {
    out.assign(vars.size(), 0);
    for (std::size_t v = 0; v < vars.size(); ++v) {
        if (vars[v].param && !vars[v].stable) out[v] = 1;
    }
    // Back substitution's order: a row reads only parameters and the pivots of rows after it.
    const std::vector<Entry>& entries = *entries_;
    for (std::size_t i = count_; i-- > 0;) {
        const Entry& e = entries[i];
        for (auto& [v, c] : e.row.terms) {
            if (v != e.pivot && out[std::size_t(v)]) {
                out[std::size_t(e.pivot)] = 1;
                break;
            }
        }
    }
}

}  // namespace ui::layout

#pragma once

// The linear algebra under the layout: rows of terms and a greedy prioritised elimination.

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/ui/Layout.h"

namespace ui::layout {

struct Row {
    std::vector<std::pair<int, double>> terms;  // sorted by variable
    double rhs = 0;
};

// Adds c * var to the terms; a coefficient that cancels goes away.
void addTerm(std::vector<std::pair<int, double>>& t, int var, double c);

bool horizontal(LayoutAttribute a);

// Adds coefficient * attribute(view) to the row, given the view's min and size variables.
void addAttrTerms(Row& row, int minVar, int sizeVar, LayoutAttribute a, double coef);

// Greedy prioritised elimination: rows are taken in order, a row that adds nothing to what
// the rows before it settle is dropped. Some variables are parameters, known and never
// pivots: the values of the blocks above the one solved. A dropped row may still say
// something of the parameters; solving the whole group would weigh such a row against the
// rows above, so a block with one that matters cannot be solved on its own (`separable`).
class Elimination {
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

    // One row to eliminate. `prefix`: a fixed row or a required equation as written, taken
    // before every other row of the group. `weakRank`: for a weakest row, where its view's
    // stand.
    struct Input {
        const Row* row;
        bool prefix;
        int weakRank;
    };
    struct Entry {
        Row row;
        int pivot = -1;
        bool prefix = false;
        int source = -1;  // the input it came from (kept for a block: the block's row)
        // What its right-hand side took from the rows before it (row, factor), then divided by.
        std::vector<std::pair<int, double>> ops;
        double divisor = 1;
    };
    // An elimination kept: the rows that pivoted.
    struct Run {
        std::vector<Entry> entries;
        bool separable = true;
    };
    // Eliminates the rows in order, then solves by back substitution; `keep` gets the
    // elimination. Which rows pivot where depends on the coefficients alone, so rows with
    // the same terms over variables of the same kind can take it again (replay). The rows a
    // solve takes first in the same order as the solve before it (the same rows, unchanged
    // since, over the same variables) are not eliminated again: a round that holds one more
    // bound, or lets one go, works only from there on.
    void solve(const std::vector<Input>& rows, Run* keep = nullptr);
    // The variables or the rows' terms changed: the next solve starts from nothing.
    void forget() { last_.clear(); }
    // Solves rows with the same terms as those `run` was kept from, over variables of the same
    // kind: only the right-hand sides are worked again, with the same operations in the same
    // order (so the same values as solve()). The run's entries name their rows in `rows`.
    void replay(Run& run, const std::vector<Row>& rows);
    // Which variables the fixed rows and required equations settle on their own, in the
    // last solve.
    void firmness();
    // Which variables of the last solve move with a parameter that is not stable (`out`, by
    // variable): a value that may differ from one round of the whole group's solve to the next.
    void looseness(std::vector<char>& out) const;

    // What the solves and replays took: what a layout costs, counted.
    struct Count {
        std::size_t rounds = 0;   // solves and replays
        std::size_t rows = 0;     // rows they took, in all
        std::size_t largest = 0;  // the most rows one took
    };
    Count count;

private:
    void reset();
    // Back to where the solve before stood after its first `rows` rows.
    void rewind(std::size_t rows);
    void add(const Input& in);
    void backSubstitute();

    std::vector<Entry> rows_;  // kept between solves for their room
    std::size_t count_ = 0;
    std::vector<int> pivotOf_;
    std::vector<Entry>* entries_ = &rows_;  // what the last solve eliminated to
    // The last solve's rows, and after each of them the rows kept and whether it was separable.
    std::vector<Input> last_;
    std::vector<std::pair<std::size_t, bool>> after_;
};

}  // namespace ui::layout

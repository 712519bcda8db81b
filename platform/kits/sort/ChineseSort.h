#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sortkit {

// How rows are keyed and grouped. One process-wide copy (settings()); a call takes the
// copy in force when it starts.
struct SortSettings {
    // Chinese characters are converted to pinyin before the key is taken; off, they
    // are kept as they are (and such names fall in the special group).
    bool pinyinMode = false;
    // Title of the group of keys that do not begin with a letter A-Z.
    std::string specialTitle = "#";
    // The special group comes in front of the letter groups (else after them).
    bool specialFirst = true;
    // Replaced, every occurrence, before the conversion ("长" read as "C").
    std::vector<std::pair<std::string, std::string>> polyphones;
};

// The result of a grouping: indexes into the rows given.
struct Grouping {
    std::vector<std::size_t> sorted;               // every row, in order
    std::vector<std::string> titles;               // one per group
    std::vector<std::vector<std::size_t>> groups;  // consecutive runs of `sorted`
};

// Chinese sort-and-group: each row's text gets a key (its letters, each Chinese
// syllable by its initial); rows sort by key in the file browser's order, the special
// group first, rows with equal keys in their given order; groups are runs of keys that
// begin with the same character, titled by it. There is no empty group.
class ChineseSort {
public:
    static SortSettings settings();
    static void setSettings(SortSettings s);

    // The key of one text (absent counts as empty). Any thread.
    static std::string sortKey(const std::optional<std::string>& text, const SortSettings& s);
    // The grouping, computed on the calling thread.
    static Grouping group(const std::vector<std::optional<std::string>>& texts, const SortSettings& s);
    // The grouping computed off the main thread (keys converted in parallel on the
    // global queue, then sorted there); `done` runs once, on the main queue. An empty
    // list is reported at once.
    static void groupAsync(std::vector<std::optional<std::string>> texts, std::function<void(Grouping)> done);

    // Rows of any kind, keyed by `field`: `done(success, sortedRows, titles, groups)` on the
    // main queue.
    template <class Row>
    using Completion = std::function<void(bool, std::vector<Row>, std::vector<std::string>, std::vector<std::vector<Row>>)>;
    template <class Row>
    static void sortAndGroup(std::vector<Row> rows, std::function<std::optional<std::string>(const Row&)> field,
                             Completion<Row> done) {
        std::vector<std::optional<std::string>> texts;
        texts.reserve(rows.size());
        for (const auto& r : rows) texts.push_back(field(r));
        auto shared = std::make_shared<std::vector<Row>>(std::move(rows));
        groupAsync(std::move(texts), [shared, done = std::move(done)](Grouping g) {
            std::vector<Row> sorted;
            sorted.reserve(g.sorted.size());
            for (auto i : g.sorted) sorted.push_back((*shared)[i]);
            std::vector<std::vector<Row>> groups;
            groups.reserve(g.groups.size());
            for (const auto& grp : g.groups) {
                std::vector<Row> out;
                out.reserve(grp.size());
                for (auto i : grp) out.push_back((*shared)[i]);
                groups.push_back(std::move(out));
            }
            if (done) done(true, std::move(sorted), std::move(g.titles), std::move(groups));
        });
    }
};

}  // namespace sortkit

/*
 * Turns row texts into sort keys and groups the rows by those keys, either on the calling thread
 * or split across the global queue. sortKey normalizes a text into a key of letters. groupKeys
 * orders the keys, puts the special group at one end and cuts the rows into runs by first
 * character; group and groupAsync feed sortKey's output into it. The process-wide settings are
 * guarded by settingsMutex, and groupAsync copies them when it starts, so a later setSettings does
 * not affect a running job.
 */
#include "platform/kits/sort/ChineseSort.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/text/Transliteration.h"
#include "platform/text/Unicode.h"

namespace sortkit {
namespace {

std::mutex settingsMutex;
SortSettings& current() {
    static SortSettings s;
    return s;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again. For example, replacing "A" with "AA" in "A" gives "AA" rather than looping
    // forever.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

// The first character (one UTF-8 sequence) of a text.
std::string firstCharacter(const std::string& s) {
    if (s.empty()) return {};
    std::size_t n = 1;
    unsigned char c = static_cast<unsigned char>(s[0]);
    // The lead byte gives the sequence length: 0xF0 and up means four bytes, 0xE0 three, 0xC0 two,
    // and anything else one. The length is capped at the string's size in case the sequence is
    // truncated.
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    return s.substr(0, std::min(n, s.size()));
}

}  // namespace

SortSettings ChineseSort::settings() {
    std::lock_guard lock(settingsMutex);
    return current();
}

void ChineseSort::setSettings(SortSettings s) {
    std::lock_guard lock(settingsMutex);
    current() = std::move(s);
}

std::string ChineseSort::sortKey(const std::optional<std::string>& textIn, const SortSettings& s) {
    std::string t = text::trim(textIn.value_or(""));
    if (t.empty()) return s.specialTitle;
    // Upper-casing happens before the polyphone replacements and the conversion. So a lowercase
    // a-z at the start of a word comes from those steps, never from the original text.
    t = text::upperCase(t);
    for (const auto& [from, to] : s.polyphones) replaceAll(t, from, to);
    if (s.pinyinMode) t = text::mandarinToPlainLatin(t);
    std::string key;
    std::size_t start = 0;
    // Words are split at spaces and the spaces are dropped. For example, t = "zhang san" gives
    // "zs", while "AB CD" gives "ABCD". The <= lets the last word, which has no space after it, be
    // taken, and the empty words left by repeated spaces are skipped.
    while (start <= t.size()) {
        std::size_t end = t.find(' ', start);
        if (end == std::string::npos) end = t.size();
        if (end > start) {
            char c = t[start];
            // A converted syllable stands for its initial; anything else for itself.
            if (c >= 'a' && c <= 'z') key += c;
            else key.append(t, start, end - start);
        }
        start = end + 1;
    }
    key = text::upperCase(key);
    // A key that ends up empty, or that starts with anything other than A-Z (a digit, or Chinese
    // left unconverted), goes to the special group.
    if (key.empty() || !isUpperAscii(key[0])) return s.specialTitle;
    return key;
}

// Sorts and groups rows by keys already taken.
static Grouping groupKeys(std::vector<std::string> keys, const SortSettings& s) {
    struct Entry {
        bool special;
        std::string order;  // collation bytes of the key
        std::string key;
        std::size_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto& key = keys[i];
        // Special rows are recognized by their key being equal to specialTitle, which is what
        // sortKey returns for them.
        bool special = key == s.specialTitle;
        entries.push_back({special, text::localizedStandardSortKey(key), std::move(key), i});
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        // Special rows go before all others when specialFirst is set, and after them otherwise.
        // stable_sort keeps rows with equal collation keys in their input order.
        if (a.special != b.special) return a.special == s.specialFirst;
        return a.order < b.order;
    });
    Grouping g;
    g.sorted.reserve(entries.size());
    for (const auto& e : entries) {
        auto title = e.special ? s.specialTitle : firstCharacter(e.key);
        // A new group starts whenever the title differs from the previous row's title, so each
        // group is a consecutive run of `sorted`.
        if (g.titles.empty() || g.titles.back() != title) {
            g.titles.push_back(title);
            g.groups.emplace_back();
        }
        g.groups.back().push_back(e.index);
        g.sorted.push_back(e.index);
    }
    return g;
}

Grouping ChineseSort::group(const std::vector<std::optional<std::string>>& texts, const SortSettings& s) {
    std::vector<std::string> keys;
    keys.reserve(texts.size());
    for (const auto& t : texts) keys.push_back(sortKey(t, s));
    return groupKeys(std::move(keys), s);
}

void ChineseSort::groupAsync(std::vector<std::optional<std::string>> texts, std::function<void(Grouping)> done) {
    // An empty list is still answered through the main loop, never from inside this call.
    if (texts.empty()) {
        foundation::post([done = std::move(done)] {
            if (done) done(Grouping{});
        });
        return;
    }
    // Keys are converted in slices on the global queue; the last slice to finish sorts.
    struct Job {
        SortSettings settings;
        std::vector<std::optional<std::string>> texts;
        std::function<void(Grouping)> done;
        std::atomic<std::size_t> left{0};
    };
    auto job = std::make_shared<Job>();
    job->settings = settings();
    job->texts = std::move(texts);
    job->done = std::move(done);
    const std::size_t n = job->texts.size();
    // hardware_concurrency may report 0, which the lower bound of 1 covers.
    const std::size_t slices = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    // Each slice holds at least 256 texts. For example, n = 1000 on 8 cores gives per = max(256,
    // 125) = 256 and count = 4 slices, holding 256, 256, 256 and 232 texts.
    const std::size_t per = std::max<std::size_t>(256, (n + slices - 1) / slices);
    const std::size_t count = (n + per - 1) / per;
    // Each slice writes only its own range of indexes in keys, so the slices need no lock between
    // them.
    auto keys = std::make_shared<std::vector<std::string>>(n);
    job->left = count;
    for (std::size_t c = 0; c < count; ++c) {
        std::size_t from = c * per, to = std::min(n, from + per);
        foundation::globalAsync([job, keys, from, to] {
            for (std::size_t i = from; i < to; ++i) (*keys)[i] = sortKey(job->texts[i], job->settings);
            // fetch_sub returns the previous value, so only the slice that takes the count from 1
            // to 0 goes on to sort. The atomic's ordering makes the keys written by the other
            // slices visible to that slice.
            if (job->left.fetch_sub(1) != 1) return;
            auto g = groupKeys(std::move(*keys), job->settings);
            foundation::post([job, g = std::move(g)]() mutable {
                if (job->done) job->done(std::move(g));
            });
        });
    }
}

}  // namespace sortkit

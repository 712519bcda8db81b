// Layout of a screen of rows placed by constraints (bench/ui/Scene.h) at 100, 400, 1,600 and
// 6,400 views, against its anchor: bare pango measuring the same texts and the rows placed by
// arithmetic, as a program without a view system would. Rows are pinned to the top of the
// screen, or each tied to the bottom of the row above (the whole screen one system of
// equations). Three figures a size and placing:
// - full layout: a window built and laid out for the first time (the anchor measures every
//   text and places every row);
// - one label changed (at 100 and 6,400 views): the last row's title gets a new text, one
//   never measured before and of another width than the last (so the row is solved again),
//   right after another tree of the process changed its shape, while three other windows of
//   the same size wait for their own pass with a change each; then the window is laid out
//   (the anchor measures that text and places that row again). Goal: flat in the screen's
//   size, at most 0.2 ms at 6,400 views;
// - a new text against one bare measure (the same sizes): the same change of the project
//   against pango measuring the same new text once and nothing more. Goal: at most 1.2 times.
// A fourth figure, at 100, 1,600 and 6,400 labels: a chain of labels (Scene.h, buildChain),
// each under the one above, their heights from their texts, laid out for the first time,
// against bare pango measuring every text once and placing each under the one before. Goal:
// within 1.5x, the same at every length (linear in the chain).
// Anchor and project run in turn for at least five rounds. A full layout round times enough
// layouts to last about a twentieth of a second. A change round is a fresh process of each
// side (--side, below, with --count 0) that builds its scene and times its own changes for
// about a fifth of a second: a change costs a few microseconds, and in this process the heap
// the earlier scenes left behind would weigh on the project's side.
//
// --side anchor-pinned|project-pinned|measure-pinned|anchor-chained|project-chained|
// measure-chained --views N --count C: builds its scene, then makes C changes, and exits, so
// an outside timer (bench/support/whole_process.py, with C = 0 as the base) can compare the
// sides as whole processes. With C = 0 and --timed it instead times its own changes and
// prints the seconds one takes.
// --side layout-pinned|layout-chained --views N --count C: builds C windows, then lays each
// out once (for a profiler: perf, callgrind).
//
// --part full|chain: only the full layouts of the rows, or only the chain of labels.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/support/Rounds.h"
#include "bench/ui/Scene.h"
#include "platform/foundation/RunLoop.h"

using namespace ui;
using benchscene::Rows;

namespace {

int rowsFor(int views) { return views / 4; }

// A text not measured before (each change's own number), one word longer or shorter than
// the one before, so the row is solved again each time, not only drawn again.
std::string newText(int n) { return "未读的一行 row " + std::to_string(n) + (n % 2 ? " 新" : ""); }

// A pango layout in the scene's font on a context of its own, as a plain client makes one.
PangoLayout* plainLayout(PangoContext*& context) {
    context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, benchscene::kFamily);
    pango_font_description_set_absolute_size(font, benchscene::kFontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    return layout;
}

// The same frames computed the plain way: every text measured with pango, every row placed
// by arithmetic.
class BareLayout {
public:
    struct RowFrames {
        double cardY = 0, cardH = 0, titleX = 0, titleY = 0, titleW = 0, titleH = 0, buttonX = 0, buttonW = 0;
    };

    explicit BareLayout(Rows placing) : placing_(placing) {
        layout_ = plainLayout(context_);
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    }
    ~BareLayout() {
        g_object_unref(layout_);
        g_object_unref(context_);
    }
    BareLayout(const BareLayout&) = delete;
    BareLayout& operator=(const BareLayout&) = delete;

    // Every row from scratch.
    void full(int rows) {
        titles_.resize(std::size_t(rows));
        frames_.assign(std::size_t(rows), {});
        for (int i = 0; i < rows; ++i) titles_[std::size_t(i)] = benchscene::rowTitle(i);
        placeFrom(0, true);
    }

    // One title changed: that row, and below it what moves.
    void change(int row, const std::string& title) {
        titles_[std::size_t(row)] = title;
        placeFrom(row, false);
    }

    double checksum() const {
        double s = 0;
        for (auto& f : frames_) s += f.cardY + f.cardH + f.titleW + f.titleH + f.buttonX;
        return s;
    }

private:
    void measure(const std::string& text, double width, double& w, double& h) {
        pango_layout_set_width(layout_, width > 0 ? int(width * PANGO_SCALE) : -1);
        pango_layout_set_text(layout_, text.c_str(), int(text.size()));
        PangoRectangle logical;
        pango_layout_get_extents(layout_, nullptr, &logical);
        w = double(logical.width) / PANGO_SCALE;
        h = double(logical.height) / PANGO_SCALE;
    }

    void placeFrom(int first, bool all) {
        using namespace benchscene;
        const double cardW = kWidth - 2 * kInset;
        const std::size_t last = all ? frames_.size() : std::size_t(first) + 1;
        for (std::size_t i = std::size_t(first); i < last; ++i) {
            RowFrames& f = frames_[i];
            if (all) {
                double bh = 0;
                measure(kButtonTitle, 0, f.buttonW, bh);
                f.buttonX = cardW - kGap - f.buttonW;
                f.cardY = placing_ == Rows::Pinned ? rowTop(int(i))
                                                   : (i ? frames_[i - 1].cardY + kRowHeight : 0) + kChainGap;
                f.cardH = kRowHeight;
            }
            const double titleX = kGap + kIcon + kGap;
            const double room = f.buttonX - kGap - titleX;
            double tw = 0, th = 0;
            measure(titles_[i], 0, tw, th);
            f.titleX = titleX;
            f.titleW = std::min(tw, room);
            f.titleH = th;
            f.titleY = (kRowHeight - th) / 2;
        }
    }

    Rows placing_;
    PangoContext* context_;
    PangoLayout* layout_;
    std::vector<std::string> titles_;
    std::vector<RowFrames> frames_;
};

// A built window, laid out once; its last row's title changes. Before each change another
// tree of the process changes its shape, and three other windows wait with a change each.
struct ProjectScene {
    std::shared_ptr<Window> window;
    std::shared_ptr<Label> changing;
    std::vector<std::shared_ptr<Window>> waiting;
    std::shared_ptr<View> other = std::make_shared<View>(Rect{0, 0, 100, 100});
    std::shared_ptr<View> spare = std::make_shared<View>();
    int count = 0;
    ProjectScene(int rows, Rows placing) : window(benchscene::buildWindow(rows, placing)) {
        window->layoutIfNeeded();
        changing = lastTitle(*window);
        for (int i = 0; i < 3; ++i) {
            waiting.push_back(benchscene::buildWindow(rows, placing));
            waiting.back()->layoutIfNeeded();
            lastTitle(*waiting.back())->setText("等待 row");
        }
        other->layoutIfNeeded();
    }
    static std::shared_ptr<Label> lastTitle(Window& w) {
        auto card = w.subviews().front()->subviews().back();
        return std::dynamic_pointer_cast<Label>(card->subviews().at(1));
    }
    void changes(int n) {
        for (int i = 0; i < n; ++i) {
            if (spare->superview()) {
                spare->removeFromSuperview();
            } else {
                other->addSubview(spare);
            }
            changing->setText(newText(++count));
            window->layoutIfNeeded();
        }
    }
};

struct AnchorScene {
    BareLayout bare;
    int rows;
    int count = 0;
    AnchorScene(int r, Rows placing) : bare(placing), rows(r) { bare.full(rows); }
    void changes(int n) {
        for (int i = 0; i < n; ++i) bare.change(rows - 1, newText(++count));
    }
};

// Pango measuring each new text once, as a program without a view system would.
struct MeasureScene {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = pango_layout_new(context);
    int count = 0;
    double sum = 0;
    MeasureScene() {
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, benchscene::kFamily);
        pango_font_description_set_absolute_size(font, benchscene::kFontSize * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        const std::string warm = newText(0);
        pango_layout_set_text(layout, warm.c_str(), int(warm.size()));
    }
    ~MeasureScene() {
        g_object_unref(layout);
        g_object_unref(context);
    }
    MeasureScene(const MeasureScene&) = delete;
    MeasureScene& operator=(const MeasureScene&) = delete;
    void changes(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string text = newText(++count);
            pango_layout_set_text(layout, text.c_str(), int(text.size()));
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            sum += logical.width;
        }
    }
};

volatile double gSink = 0;

// The chain the plain way: each text measured once, each label placed under the one before.
class BareChain {
public:
    BareChain() {
        layout_ = plainLayout(context_);
    }
    ~BareChain() {
        g_object_unref(layout_);
        g_object_unref(context_);
    }
    BareChain(const BareChain&) = delete;
    BareChain& operator=(const BareChain&) = delete;

    // Texts made beforehand, as the project's window holds them before its layout.
    void full(const std::vector<std::string>& texts) {
        using namespace benchscene;
        frames_.resize(texts.size());
        double y = kChainGap;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            pango_layout_set_text(layout_, texts[i].c_str(), int(texts[i].size()));
            PangoRectangle logical;
            pango_layout_get_extents(layout_, nullptr, &logical);
            frames_[i] = {kInset, y, kWidth - 2 * kInset, double(logical.height) / PANGO_SCALE};
            y += frames_[i].height() + kChainGap;
        }
    }
    double checksum() const {
        double s = 0;
        for (auto& f : frames_) s += f.y() + f.height();
        return s;
    }

private:
    PangoContext* context_;
    PangoLayout* layout_;
    std::vector<Rect> frames_;
};

// Layouts of each side for about `seconds`.
int countFor(const std::function<void(int)>& op, double seconds = 0.05) {
    const double one = benchsupport::timed([&] { op(1); });
    return std::max(3, int(seconds / std::max(one, 1e-7)));
}

// Seconds one change takes, timed over about a fifth of a second after a warm-up.
template <typename Scene>
double timedChanges(Scene& scene) {
    scene.changes(countFor([&](int n) { scene.changes(n); }, 0.02));
    const int count = countFor([&](int n) { scene.changes(n); }, 0.2);
    return benchsupport::timed([&] { scene.changes(count); }) / count;
}

const char* name(Rows placing) { return placing == Rows::Pinned ? "pinned rows " : "chained rows"; }

int side(const std::string& which, int views, int count, bool timed) {
    const int rows = rowsFor(views);
    const Rows placing = which.find("chained") != std::string::npos ? Rows::Chained : Rows::Pinned;
    double seconds = 0;
    if (which.rfind("anchor", 0) == 0) {
        AnchorScene scene(rows, placing);
        if (timed) seconds = timedChanges(scene);
        scene.changes(count);
        gSink = scene.bare.checksum();
    } else if (which.rfind("project", 0) == 0) {
        ProjectScene scene(rows, placing);
        if (timed) seconds = timedChanges(scene);
        scene.changes(count);
    } else if (which.rfind("layout", 0) == 0) {
        // Full layouts only, for a profiler: the windows built first, then laid out.
        std::vector<std::shared_ptr<Window>> windows;
        for (int i = 0; i < count; ++i) windows.push_back(benchscene::buildWindow(rows, placing));
        for (auto& w : windows) w->layoutIfNeeded();
    } else if (which.rfind("measure", 0) == 0) {
        MeasureScene scene;
        if (timed) seconds = timedChanges(scene);
        scene.changes(count);
        gSink = scene.sum;
    } else {
        return 2;
    }
    if (timed) std::printf("%.9f\n", seconds);
    return 0;
}

const char* sideName(Rows placing) { return placing == Rows::Pinned ? "pinned" : "chained"; }

// One change's seconds in a fresh process of `which` side (0: the child failed).
double changeInChild(const std::string& self, const std::string& which, Rows placing, int views) {
    int status = -1;
    const std::string out = benchsupport::runProgram(
        {self, "--side", which + "-" + sideName(placing), "--views", std::to_string(views), "--count", "0", "--timed"},
        &status);
    return status == 0 ? std::atof(out.c_str()) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    foundation::MainLoop::shared().useManualClock();
    if ((argc == 7 || argc == 8) && std::string(argv[1]) == "--side") {
        return side(argv[2], std::atoi(argv[4]), std::atoi(argv[6]), argc == 8 && std::string(argv[7]) == "--timed");
    }
    const std::string self = benchsupport::ownPath();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = benchsupport::rounds();
    std::printf("anchor: bare pango measuring the same texts and the rows placed by arithmetic; %d rounds, anchor\n"
                "then project. Project: the scene laid out by constraints with layoutIfNeeded.\n\n",
                rounds);
    const std::string part = argc == 3 && std::string(argv[1]) == "--part" ? argv[2] : "";
    std::map<std::pair<int, int>, double> changedMs;
    for (Rows placing : {Rows::Pinned, Rows::Chained}) {
        for (int views : {100, 400, 1600, 6400}) {
            if (part == "chain") break;
            const int rows = rowsFor(views);
            const std::string label = std::to_string(views) + " views, " + name(placing);
            // Full layout: a window built (not timed), then laid out for the first time.
            const int fullCount = std::max(1, std::min(20, countFor([&](int) {
                                                           auto w = benchscene::buildWindow(rows, placing);
                                                           w->layoutIfNeeded();
                                                       })));
            auto full = benchsupport::alternate(
                rounds,
                [&] {
                    BareLayout bare(placing);
                    double s = benchsupport::timed([&] {
                        for (int i = 0; i < fullCount; ++i) bare.full(rows);
                    });
                    gSink = bare.checksum();
                    return s / fullCount;
                },
                [&] {
                    double s = 0;
                    for (int i = 0; i < fullCount; ++i) {
                        auto w = benchscene::buildWindow(rows, placing);
                        s += benchsupport::timed([&] { w->layoutIfNeeded(); });
                    }
                    return s / fullCount;
                });
            benchsupport::printCost(label + ", full layout      ", full, "for scale");

            if ((views != 100 && views != 6400) || part == "full") continue;
            auto changed = benchsupport::alternate(
                rounds, [&] { return changeInChild(self, "anchor", placing, views); },
                [&] { return changeInChild(self, "project", placing, views); });
            benchsupport::printCost(label + ", one label changed", changed, "goal: flat, <= 0.2 ms at 6,400 views", 1e6,
                                    "us");
            changedMs[{int(placing), views}] = benchsupport::spread(changed.project).median * 1e3;
            auto measured = benchsupport::alternate(
                rounds, [&] { return changeInChild(self, "measure", placing, views); },
                [&] { return changeInChild(self, "project", placing, views); });
            benchsupport::printCost(label + ", new text / measure", measured, "goal: <= 1.2x one bare measure", 1e6,
                                    "us");
        }
    }
    // Each window and each round of the anchor has texts of its own: neither side has measured
    // them before.
    int page = 0;
    for (int labels : {100, 1600, 6400}) {
        if (!part.empty() && part != "chain") break;
        const int count = std::max(1, std::min(20, countFor([&](int) {
                                                   auto w = benchscene::buildChain(labels, ++page);
                                                   w->layoutIfNeeded();
                                               })));
        auto chain = benchsupport::alternate(
            rounds,
            [&] {
                BareChain bare;
                double s = 0;
                for (int i = 0; i < count; ++i) {
                    std::vector<std::string> texts;
                    ++page;
                    for (int k = 0; k < labels; ++k) texts.push_back(benchscene::chainText(k, page));
                    s += benchsupport::timed([&] { bare.full(texts); });
                }
                gSink = bare.checksum();
                return s / count;
            },
            [&] {
                double s = 0;
                for (int i = 0; i < count; ++i) {
                    auto w = benchscene::buildChain(labels, ++page);
                    s += benchsupport::timed([&] { w->layoutIfNeeded(); });
                }
                return s / count;
            });
        benchsupport::printCost(std::to_string(labels) + " labels, a chain of texts, full layout", chain,
                                "goal: <= 1.5x at every length");
    }
    if (!part.empty()) return 0;
    for (Rows placing : {Rows::Pinned, Rows::Chained}) {
        const double large = changedMs[{int(placing), 6400}], small = changedMs[{int(placing), 100}];
        std::printf("one label changed, %s: project %.4f ms at 6,400 views against %.4f ms at 100: x%.2f (flat: x1.0)\n",
                    name(placing), large, small, small > 0 ? large / small : 0.0);
    }
    return 0;
}

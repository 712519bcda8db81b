#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/Layout.h"
#include "platform/ui/detail/Internal.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

// One screen with one set of texts and constraints has one set of frames, whatever came
// before: after every change, the frames of a screen laid out pass after pass are those of
// a new screen built with the same texts, constraints and frames, its groups solved whole.

using A = LayoutAttribute;
using R = LayoutRelation;

const std::vector<std::string> kTexts = {
    "", "好", "已读 row", "学校 name", "一个很长很长的学校名称，比它的一行要长得多得多得多得多得多",
    "A text longer than any row of this screen could hold, with many words in it, and more",
    "未读 row"};  // another text the size of "已读 row": laid out anew without a solve

// A screen as data: built the same way twice, changed the same way on the live one.
struct Plan {
    struct ViewPlan {
        int parent = 0;  // 0: the root
        bool label = false;
        int lines = 1;
        int text = 0;
        Rect frame;
        float hug[2] = {kPriorityDefaultLow, kPriorityDefaultLow};
        float comp[2] = {kPriorityDefaultHigh, kPriorityDefaultHigh};
    };
    struct Item {
        int view;
        A attr;
        R rel;
        int other;  // -1: a size constant
        A otherAttr;
        double multiplier;
        double constant;
        float priority;
    };
    std::vector<ViewPlan> views;  // [0] is the root
    std::vector<Item> items;
};

struct Built {
    std::shared_ptr<View> root;
    std::vector<std::shared_ptr<View>> views;
    std::vector<Constraint*> constraints;  // one for each item, in order
};

ConstraintDescription& attribute(ConstraintMaker& make, A a) {
    switch (a) {
        case A::Left: return make.left();
        case A::Right: return make.right();
        case A::Top: return make.top();
        case A::Bottom: return make.bottom();
        case A::Width: return make.width();
        case A::Height: return make.height();
        case A::CenterX: return make.centerX();
        default: return make.centerY();
    }
}

Built build(const Plan& plan) {
    Built b;
    b.root = std::make_shared<View>(plan.views[0].frame);
    b.views.push_back(b.root);
    for (std::size_t i = 1; i < plan.views.size(); ++i) {
        const auto& vp = plan.views[i];
        std::shared_ptr<View> v;
        if (vp.label) {
            auto label = std::make_shared<Label>();
            label->setFont(Font::systemFont(14));
            label->setNumberOfLines(vp.lines);
            label->setText(kTexts[std::size_t(vp.text)]);
            v = label;
        } else {
            v = std::make_shared<View>();
        }
        v->setFrame(vp.frame);
        for (int a = 0; a < 2; ++a) {
            v->setContentHuggingPriority(vp.hug[a], LayoutAxis(a));
            v->setContentCompressionResistancePriority(vp.comp[a], LayoutAxis(a));
        }
        b.views[std::size_t(vp.parent)]->addSubview(v);
        b.views.push_back(v);
    }
    for (const auto& it : plan.items) {
        View& v = *b.views[std::size_t(it.view)];
        v.makeConstraints([&](ConstraintMaker& make) {
            ConstraintDescription& d = attribute(make, it.attr);
            if (it.other < 0) {
                if (it.rel == R::Equal) d.equalTo(it.constant);
                if (it.rel == R::LessThanOrEqual) d.lessThanOrEqualTo(it.constant);
                if (it.rel == R::GreaterThanOrEqual) d.greaterThanOrEqualTo(it.constant);
            } else {
                Anchor anchor{b.views[std::size_t(it.other)].get(), it.otherAttr};
                if (it.rel == R::Equal) d.equalTo(anchor);
                if (it.rel == R::LessThanOrEqual) d.lessThanOrEqualTo(anchor);
                if (it.rel == R::GreaterThanOrEqual) d.greaterThanOrEqualTo(anchor);
                d.multipliedBy(it.multiplier).offset(it.constant);
            }
            d.priority(it.priority);
        });
        b.constraints.push_back(v.constraints().back().get());
    }
    return b;
}

void layOutWhole(View& root) {
    View::Internal::solveGroupsWhole(true);
    root.layoutIfNeeded();
    View::Internal::solveGroupsWhole(false);
}

class Dice {
public:
    explicit Dice(unsigned seed) : rng_(seed) {}
    int below(int n) { return int(rng_() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }
    double between(double lo, double hi) { return lo + (hi - lo) * double(rng_() % 10001) / 10000.0; }
    float priority() {
        static const float p[] = {kPriorityRequired, kPriorityRequired, 999, 751, 750, 500, 250, 249, 1};
        return p[below(int(std::size(p)))];
    }

private:
    std::mt19937 rng_;
};

// Views under the root or under an earlier view; constraints to the superview, to the view
// before it (chains), sizes that the solve may take below zero, texts longer than their
// rows, inequalities and priorities of every kind.
Plan generate(Dice& d) {
    Plan p;
    Plan::ViewPlan root;
    root.frame = {0, 0, 375, 667};
    p.views.push_back(root);
    const int count = 2 + d.below(8);
    for (int i = 1; i <= count; ++i) {
        Plan::ViewPlan vp;
        vp.parent = d.chance(60) ? 0 : d.below(i);
        vp.label = d.chance(55);
        vp.lines = d.chance(30) ? 0 : 1;
        vp.text = d.below(int(kTexts.size()));
        vp.frame = {d.between(-20, 300), d.between(-20, 500), d.between(0, 200), d.between(0, 80)};
        for (int a = 0; a < 2; ++a) {
            if (d.chance(30)) vp.hug[a] = d.priority();
            if (d.chance(30)) vp.comp[a] = d.priority();
        }
        p.views.push_back(vp);
        if (d.chance(15)) continue;  // placed by its frame
        const int parent = vp.parent;
        int before = -1;
        for (int k = i - 1; k >= 1; --k) {
            if (p.views[std::size_t(k)].parent == parent) {
                before = k;
                break;
            }
        }
        auto add = [&](A attr, R rel, int other, A otherAttr, double c, double m = 1) {
            p.items.push_back({i, attr, rel, other, otherAttr, m, c, d.chance(70) ? kPriorityRequired : d.priority()});
        };
        auto rel = [&] { return d.chance(70) ? R::Equal : (d.chance(50) ? R::LessThanOrEqual : R::GreaterThanOrEqual); };
        for (int axis = 0; axis < 2; ++axis) {
            const A lo = axis ? A::Top : A::Left, hi = axis ? A::Bottom : A::Right;
            const A size = axis ? A::Height : A::Width, center = axis ? A::CenterY : A::CenterX;
            const double extent = axis ? 667 : 375;
            switch (d.below(5)) {
                case 0:  // both edges to the superview: may leave less than nothing
                    add(lo, R::Equal, parent, lo, d.between(0, extent * 0.9));
                    add(hi, rel(), parent, hi, -d.between(0, extent * 0.4));
                    break;
                case 1:  // an edge and a size
                    add(lo, rel(), parent, lo, d.between(0, extent * 0.5));
                    if (d.chance(70)) add(size, rel(), -1, A::None, d.between(0, 200));
                    break;
                case 2:  // after the view before it
                    if (before >= 0) {
                        add(lo, rel(), before, hi, d.between(-10, 30));
                    } else {
                        add(lo, R::Equal, parent, lo, d.between(0, 40));
                    }
                    if (d.chance(50)) add(hi, R::LessThanOrEqual, parent, hi, -d.between(0, 40));
                    if (d.chance(40)) add(size, rel(), -1, A::None, d.between(0, 120));
                    break;
                case 3:  // centred, sized by its content or a constant
                    add(center, R::Equal, parent, center, d.between(-30, 30));
                    if (d.chance(50)) add(size, rel(), -1, A::None, d.between(0, 160));
                    break;
                default:  // a size from the superview's
                    add(lo, R::Equal, parent, lo, d.between(0, 50));
                    add(size, rel(), parent, size, -d.between(0, 60), d.between(0.2, 1.2));
                    break;
            }
        }
    }
    return p;
}

std::string describe(const Rect& r) {
    std::ostringstream o;
    o << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}";
    return o.str();
}

// The first view whose frame differs, or an empty string.
std::string difference(const Built& live, const Built& fresh) {
    for (std::size_t i = 0; i < live.views.size(); ++i) {
        const Rect a = live.views[i]->frame(), b = fresh.views[i]->frame();
        const double tol = 1e-6;
        if (std::abs(a.x() - b.x()) > tol || std::abs(a.y() - b.y()) > tol ||
            std::abs(a.width() - b.width()) > tol || std::abs(a.height() - b.height()) > tol) {
            return "view " + std::to_string(i) + ": " + describe(a) + " laid out pass after pass, " + describe(b) +
                   " built new";
        }
    }
    return {};
}

// One random change, made to the plan and the live screen alike.
std::string change(Dice& d, Plan& p, Built& live) {
    for (;;) {
        switch (d.below(6)) {
            case 0: {  // a text
                const int v = 1 + d.below(int(p.views.size()) - 1);
                if (!p.views[std::size_t(v)].label) continue;
                p.views[std::size_t(v)].text = d.below(int(kTexts.size()));
                static_cast<Label&>(*live.views[std::size_t(v)]).setText(kTexts[std::size_t(p.views[std::size_t(v)].text)]);
                return "text of view " + std::to_string(v);
            }
            case 1:
            case 2: {  // a constant
                if (p.items.empty()) continue;
                const int k = d.below(int(p.items.size()));
                auto& it = p.items[std::size_t(k)];
                it.constant += d.between(-80, 80);
                live.constraints[std::size_t(k)]->setConstant(it.constant);
                return "constant of constraint " + std::to_string(k);
            }
            case 3: {  // a priority
                if (p.items.empty()) continue;
                const int k = d.below(int(p.items.size()));
                p.items[std::size_t(k)].priority = d.priority();
                live.constraints[std::size_t(k)]->setPriority(p.items[std::size_t(k)].priority);
                return "priority of constraint " + std::to_string(k);
            }
            case 4: {  // a frame
                const int v = 1 + d.below(int(p.views.size()) - 1);
                Rect f{d.between(-20, 300), d.between(-20, 500), d.between(0, 200), d.between(0, 80)};
                p.views[std::size_t(v)].frame = f;
                live.views[std::size_t(v)]->setFrame(f);
                return "frame of view " + std::to_string(v);
            }
            default: {  // how strongly a view keeps to its content
                const int v = 1 + d.below(int(p.views.size()) - 1);
                const int a = d.below(2);
                const float pr = d.priority();
                if (d.chance(50)) {
                    p.views[std::size_t(v)].hug[a] = pr;
                    live.views[std::size_t(v)]->setContentHuggingPriority(pr, LayoutAxis(a));
                } else {
                    p.views[std::size_t(v)].comp[a] = pr;
                    live.views[std::size_t(v)]->setContentCompressionResistancePriority(pr, LayoutAxis(a));
                }
                return "content priority of view " + std::to_string(v);
            }
        }
    }
}

int screenCount() {
    const char* s = std::getenv("KELVO_LAYOUT_SCREENS");
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : 300;
}


// Screen `s` of the random run, changed step by step: the first difference from a new
// screen, with the changes that led to it, or an empty string.
std::string checkScreen(int s) {
    Dice d(unsigned(s) * 7919u + 17u);
    Plan plan = generate(d);
    Built live = build(plan);
    live.root->layoutIfNeeded();
    std::string log = "screen " + std::to_string(s);
    for (int step = 0; step < 12; ++step) {
        log += "; " + change(d, plan, live);
        // Now and then two changes in one pass.
        if (d.chance(25)) log += " + " + change(d, plan, live);
        live.root->layoutIfNeeded();
        // Laid out again unchanged: nothing moves.
        if (d.chance(20)) live.root->layoutIfNeeded();
        Built fresh = build(plan);
        layOutWhole(*fresh.root);
        const std::string diff = difference(live, fresh);
        if (!diff.empty()) return log + ": " + diff;
    }
    return {};
}

class LayoutHistoryTest : public UiTest {};

TEST_F(LayoutHistoryTest, RandomScreensGiveTheFramesOfANewScreenAfterEveryChange) {
    const int screens = screenCount();
    int failures = 0;
    for (int s = 0; s < screens && failures < 5; ++s) {
        const std::string failure = checkScreen(s);
        if (!failure.empty()) {
            ADD_FAILURE() << failure;
            ++failures;
        }
    }
}

// Screens of a longer run that once kept a view where the frame before a change had put it.
TEST_F(LayoutHistoryTest, ScreensOfALongerRunGiveTheFramesOfANewScreen) {
    for (int s : {10272, 13838, 16970, 17314}) EXPECT_EQ(checkScreen(s), "");
}

// A view without constraints moves with its constrained superview and keeps the frame it is
// given; a view placed after it follows a frame set from outside.
TEST_F(LayoutHistoryTest, AViewPlacedAfterAnUnconstrainedOneFollowsItsNewFrame) {
    auto make = [](Rect given) {
        auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
        auto box = std::make_shared<View>();
        auto plain = std::make_shared<View>(given);
        auto after = std::make_shared<View>();
        root->addSubview(box);
        box->addSubview(plain);
        box->addSubview(after);
        box->makeConstraints([&](ConstraintMaker& make) {
            make.left().top().equalTo(*root).offset(20);
            make.size().equalTo(Size{300, 200});
        });
        after->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(plain->rightAnchor()).offset(10);
            make.top().equalTo(box->topAnchor());
            make.size().equalTo(Size{30, 30});
        });
        root->layoutIfNeeded();
        return std::make_tuple(root, plain, after);
    };
    auto [root, plain, after] = make(Rect{10, 10, 50, 20});
    expectRect(after->frame(), 70, 0, 30, 30);
    plain->setFrame({40, 10, 50, 20});
    root->layoutIfNeeded();
    expectRect(after->frame(), 100, 0, 30, 30);
    auto fresh = std::get<2>(make(Rect{40, 10, 50, 20}));
    EXPECT_EQ(describe(after->frame()), describe(fresh->frame()));
}

// A size solved below zero and shown as zero that comes out at zero moves what reads it, though
// the frame shown stays the same.
TEST_F(LayoutHistoryTest, ASizeFromBelowZeroToZeroMovesWhatReadsIt) {
    auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
    auto edge = std::make_shared<View>();
    auto v = std::make_shared<View>();
    auto w = std::make_shared<View>();
    root->addSubview(edge);
    root->addSubview(v);
    root->addSubview(w);
    edge->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(root->leftAnchor()).offset(285);
        make.top().equalTo(root->topAnchor());
        make.size().equalTo(Size{50, 20});
    });
    Constraint* edgeLeft = edge->constraints().front().get();
    v->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(root->leftAnchor()).offset(300);
        make.right().equalTo(edge->leftAnchor());
        make.top().equalTo(root->topAnchor());
        make.height().equalTo(20);
    });
    w->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(v->rightAnchor()).offset(10);
        make.top().equalTo(root->topAnchor());
        make.size().equalTo(Size{20, 20});
    });
    root->layoutIfNeeded();
    expectRect(v->frame(), 300, 0, 0, 20);
    expectRect(w->frame(), 295, 0, 20, 20);
    edgeLeft->setConstant(300);
    root->layoutIfNeeded();
    expectRect(v->frame(), 300, 0, 0, 20);
    expectRect(w->frame(), 310, 0, 20, 20);
}

// A size taken below zero is shown as zero; what is placed after it is placed from the
// solved size, whether the pass solves it again or not.
TEST_F(LayoutHistoryTest, APartialPassReadsTheSolvedSizeOfAViewShownAtZero) {
    auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
    auto v = std::make_shared<View>();
    auto w = std::make_shared<View>();
    root->addSubview(v);
    root->addSubview(w);
    v->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(root->leftAnchor()).offset(300);
        make.right().equalTo(root->rightAnchor()).offset(-100);
        make.top().equalTo(root->topAnchor());
        make.height().equalTo(20);
    });
    w->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(v->rightAnchor()).offset(10);
        make.top().equalTo(root->topAnchor());
        make.height().equalTo(20);
    });
    w->makeConstraints([&](ConstraintMaker& make) { make.width().equalTo(50); });
    root->layoutIfNeeded();
    EXPECT_EQ(v->frame().width(), 0);
    EXPECT_NEAR(w->frame().x(), 285, 1e-9);
    w->constraints().back()->setConstant(60);
    root->layoutIfNeeded();
    expectRect(w->frame(), 285, 0, 60, 20);
}

// Which wish wins does not depend on the frames the views had: each case is laid out from
// frames far from the answer and from the answer's neighbourhood, and gives one result.
TEST_F(LayoutHistoryTest, PrioritiesDecideWhateverTheFramesWere) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<View>(View& root)> make;  // the view checked
        double width;
    };
    const std::vector<Case> cases = {
        {"compression resistance of a text beats its container's hugging",
         [](View& root) {
             auto box = std::make_shared<Label>();
             box->setFont(Font::systemFont(14));
             box->setText("a");
             root.addSubview(box);
             auto text = std::make_shared<Label>();
             text->setFont(Font::systemFont(14));
             text->setText("Wide text");
             box->addSubview(text);
             box->setContentCompressionResistancePriority(250, LayoutAxis::Horizontal);
             box->makeConstraints([&](ConstraintMaker& make) {
                 make.left().equalTo(root.leftAnchor()).offset(10);
                 make.top().equalTo(root.topAnchor()).offset(10);
             });
             text->makeConstraints([&](ConstraintMaker& make) {
                 make.left().equalTo(box->leftAnchor()).offset(5);
                 make.right().equalTo(box->rightAnchor()).offset(-5);
                 make.top().equalTo(box->topAnchor());
             });
             return text;
         },
         -1},
        {"a required maximum beats compression resistance",
         [](View& root) {
             auto text = std::make_shared<Label>();
             text->setFont(Font::systemFont(14));
             text->setText("A text far wider than the hundred points it may take");
             root.addSubview(text);
             text->makeConstraints([&](ConstraintMaker& make) {
                 make.left().equalTo(root.leftAnchor()).offset(10);
                 make.width().lessThanOrEqualTo(100);
                 make.top().equalTo(root.topAnchor());
             });
             return text;
         },
         100},
        {"a high wish beats a low one",
         [](View& root) {
             auto box = std::make_shared<View>();
             root.addSubview(box);
             box->makeConstraints([&](ConstraintMaker& make) {
                 make.left().equalTo(root.leftAnchor());
                 make.top().equalTo(root.topAnchor());
                 make.height().equalTo(10);
                 make.width().equalTo(40).priority(250);
                 make.width().equalTo(70).priority(750);
                 make.width().greaterThanOrEqualTo(90).priority(500);
             });
             return box;
         },
         70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> widths;
        for (const Rect start : {Rect{}, Rect{0, 0, 500, 30}, Rect{-40, 9, 33, 3}}) {
            auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
            auto checked = c.make(*root);
            checked->setFrame(start);
            if (checked->superview() != root.get()) checked->superview()->setFrame(start);
            root->layoutIfNeeded();
            widths.push_back(checked->frame().width());
            // Laid out whole again, the same.
            layOutWhole(*root);
            EXPECT_EQ(checked->frame().width(), widths.back());
        }
        for (double w : widths) EXPECT_EQ(w, widths.front());
        if (c.width >= 0) {
            EXPECT_NEAR(widths.front(), c.width, 1e-9);
        } else {
            auto probe = std::make_shared<Label>();
            probe->setFont(Font::systemFont(14));
            probe->setText("Wide text");
            EXPECT_NEAR(widths.front(), probe->intrinsicContentSize().width, 1e-9);
        }
    }
}

// A text that was too long for its row and is replaced by a short one takes the short
// one's width, as a new screen with the short text does.
TEST_F(LayoutHistoryTest, ALabelCappedByItsRowTakesAShortTextsWidth) {
    auto make = [](const std::string& text) {
        auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
        auto label = std::make_shared<Label>();
        label->setFont(Font::systemFont(14));
        label->setText(text);
        root->addSubview(label);
        label->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(root->leftAnchor()).offset(52);
            make.right().lessThanOrEqualTo(root->rightAnchor()).offset(-52);
            make.top().equalTo(root->topAnchor()).offset(20);
        });
        root->layoutIfNeeded();
        return std::make_pair(root, label);
    };
    auto [root, label] = make(kTexts[5]);
    EXPECT_NEAR(label->frame().width(), 271, 1e-9);
    label->setText("学校 name");
    root->layoutIfNeeded();
    auto [freshRoot, fresh] = make("学校 name");
    EXPECT_LT(fresh->frame().width(), 100);
    EXPECT_NEAR(label->frame().width(), fresh->frame().width(), 1e-9);
}

// A required minimum below what the text needs is no cap: a wrapped label with a minimum
// height and a right edge it may not pass takes the height of its lines, in a new screen and
// after its text changed.
TEST_F(LayoutHistoryTest, ARequiredMinimumBelowTheTextsNeedLeavesTheLabelItsLines) {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 568});
    auto label = std::make_shared<Label>();
    label->setFont(Font::systemFont(14));
    label->setNumberOfLines(0);
    label->setText(kTexts[5]);
    root->addSubview(label);
    label->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(root->leftAnchor()).offset(57);
        make.right().lessThanOrEqualTo(root->rightAnchor()).offset(-8);
        make.top().equalTo(root->topAnchor()).offset(300);
        make.height().greaterThanOrEqualTo(25.6);
    });
    for (const auto& text : {kTexts[5], kTexts[4]}) {
        SCOPED_TRACE(text);
        label->setText(text);
        root->layoutIfNeeded();
        const double width = label->frame().width();
        EXPECT_NEAR(width, 255, 1e-9);
        const double lines = label->intrinsicContentSizeForWidth(width).height;
        EXPECT_GT(lines, 30);
        EXPECT_NEAR(label->frame().height(), lines, 1e-9);
    }
}

// A label narrowed by its neighbour to a width where its text keeps its lines keeps its
// height without a solve; a new text as wide on one line but taking another line at that
// width (not at the width before) is measured at the width the label has now.
TEST_F(LayoutHistoryTest, ANewTextIsMeasuredAtTheWidthTheLabelHasNow) {
    const Font mono{"DejaVu Sans Mono", 10, false};
    const double c = measureText("a", mono).width;  // each character as wide
    auto root = std::make_shared<View>(Rect{0, 0, 320, 568});
    auto label = std::make_shared<Label>();
    label->setFont(mono);
    label->setNumberOfLines(0);
    label->setText("aaaaaaaa bbbbbbbb");
    auto neighbour = std::make_shared<View>();
    root->addSubview(label);
    root->addSubview(neighbour);
    neighbour->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(root->leftAnchor()).offset(10 + 9.5 * c);
        make.top().equalTo(root->topAnchor());
        make.size().equalTo(Size{10, 10});
    });
    Constraint* left = neighbour->constraints().front().get();
    label->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(root->leftAnchor()).offset(10);
        make.right().equalTo(neighbour->leftAnchor());
        make.top().equalTo(root->topAnchor()).offset(10);
    });
    root->layoutIfNeeded();
    const double line = label->intrinsicContentSizeForWidth(100 * c).height;
    ASSERT_NEAR(label->frame().width(), 9.5 * c, 1e-6);
    ASSERT_NEAR(label->frame().height(), 2 * line, 1e-6);
    left->setConstant(10 + 8.5 * c);  // still two lines
    root->layoutIfNeeded();
    ASSERT_NEAR(label->frame().width(), 8.5 * c, 1e-6);
    ASSERT_NEAR(label->frame().height(), 2 * line, 1e-6);
    label->setText("aaaaaaaaa bbbbbbb");  // two lines at 9.5 characters, three at 8.5
    root->layoutIfNeeded();
    EXPECT_NEAR(label->frame().height(), 3 * line, 1e-6);
}

// The record of a tree is its own: another tree's change leaves it standing.
TEST_F(LayoutHistoryTest, AnotherTreesChangeKeepsATreesRecord) {
    auto a = std::make_shared<View>(Rect{0, 0, 375, 667});
    auto b = std::make_shared<View>(Rect{0, 0, 375, 667});
    auto child = std::make_shared<View>();
    a->addSubview(child);
    child->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(*a).inset(10); });
    a->layoutIfNeeded();
    b->layoutIfNeeded();
    ASSERT_FALSE(View::Internal::needsFullPass(*a));
    b->addSubview(std::make_shared<View>());
    auto other = std::make_shared<View>();
    b->addSubview(other);
    other->makeConstraints([&](ConstraintMaker& make) { make.size().equalTo(Size{5, 5}); });
    EXPECT_FALSE(View::Internal::needsFullPass(*a));
    EXPECT_TRUE(View::Internal::needsFullPass(*b));
    // Its own priority change retakes it: which views read which depends on priorities.
    child->constraints().front()->setPriority(500);
    EXPECT_TRUE(View::Internal::needsFullPass(*a));
}

// A pass takes only its own tree's waiting views; another tree's wait for its own pass.
TEST_F(LayoutHistoryTest, APassTakesOnlyItsOwnTreesWaitingViews) {
    struct Counting : View {
        int passes = 0;
        void layoutSubviews() override { ++passes; }
    };
    auto a = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto b = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto inA = std::make_shared<Counting>();
    auto inB = std::make_shared<Counting>();
    a->addSubview(inA);
    b->addSubview(inB);
    a->layoutIfNeeded();
    b->layoutIfNeeded();
    inA->passes = inB->passes = 0;
    inA->setNeedsLayout();
    inB->setNeedsLayout();
    a->layoutIfNeeded();
    EXPECT_EQ(inA->passes, 1);
    EXPECT_EQ(inB->passes, 0);
    EXPECT_TRUE(inB->needsLayout());
    b->layoutIfNeeded();
    EXPECT_EQ(inB->passes, 1);
}

// A view kept alive past the root it waited under leaves that root's list safely.
TEST_F(LayoutHistoryTest, AViewOutlivingItsRootLeavesItsWaitingListSafely) {
    std::shared_ptr<View> kept;
    {
        auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
        kept = std::make_shared<View>();
        root->addSubview(kept);
        root->layoutIfNeeded();
        kept->setNeedsLayout();
        auto other = std::make_shared<View>();
        root->addSubview(other);
        other->setNeedsLayout();
    }
    ASSERT_EQ(kept->superview(), nullptr);
    kept.reset();  // leaves the list of a root that is gone (a fault here is a use after free)
}

}  // namespace

// A width the solve gives a text at its own measure, a rounding error under it or not,
// holds the text on as many lines as its measure has.
TEST_F(LayoutHistoryTest, ATextAtItsOwnWidthKeepsItsLinesWhateverTheRounding) {
    for (const std::string& text : {kTexts[2], kTexts[3]}) {
        SCOPED_TRACE(text);
        auto label = std::make_shared<Label>();
        label->setFont(Font::systemFont(14));
        label->setNumberOfLines(0);
        label->setText(text);
        const Size own = label->intrinsicContentSize();
        for (double noise : {0.0, 1e-12, 1e-9}) {
            EXPECT_EQ(label->intrinsicContentSizeForWidth(own.width - noise * own.width).height, own.height);
        }
    }
}

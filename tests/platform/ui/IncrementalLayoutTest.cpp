#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/Layout.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/detail/Internal.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

// A layout that solves only what changed gives the frames a layout of the whole tree gives:
// after each change of a sequence, laid out at once, the frames are those of the same screen
// built with all the changes made before its first layout, each group of linked constraints
// solved there as one system.
class IncrementalLayoutTest : public UiTest {
protected:
    // Lays a window out with every group solved whole.
    static void layOutWhole(Window& w) {
        View::Internal::solveGroupsWhole(true);
        w.layoutIfNeeded();
        View::Internal::solveGroupsWhole(false);
    }

    // The views of a screen that its changes name.
    struct Screen {
        std::shared_ptr<View> root;
        std::vector<std::shared_ptr<View>> rows;
        std::vector<std::shared_ptr<Label>> titles;
        std::shared_ptr<View> header, panel, holder, badge, box;
        std::shared_ptr<Label> note;
    };
    using Build = std::function<void(Screen&)>;
    using Change = std::function<void(Screen&)>;

    static std::shared_ptr<Label> titleIn(View& card, const std::string& text) {
        auto title = std::make_shared<Label>();
        title->setFont(Font::systemFont(14));
        title->setText(text);
        card.addSubview(title);
        title->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(card.leftAnchor()).offset(8);
            make.right().lessThanOrEqualTo(card.rightAnchor()).offset(-8);
            make.centerY().equalTo(card);
        });
        return title;
    }

    // Rows each pinned to the top of the root, or each tied to the row above.
    static void rows(Screen& s, bool chained) {
        for (int i = 0; i < 6; ++i) {
            auto card = std::make_shared<View>();
            s.root->addSubview(card);
            auto above = s.rows.empty() ? nullptr : s.rows.back();
            card->makeConstraints([&](ConstraintMaker& make) {
                make.left().equalTo(s.root->leftAnchor()).offset(12);
                make.right().equalTo(s.root->rightAnchor()).offset(-12);
                if (chained && above) {
                    make.top().equalTo(above->bottomAnchor()).offset(8);
                } else {
                    make.top().equalTo(s.root->topAnchor()).offset(8 + 44 * i);
                }
                make.height().equalTo(36);
            });
            s.titles.push_back(titleIn(*card, "第 " + std::to_string(i) + " 行"));
            s.rows.push_back(card);
        }
    }

    // Rows one under the other, the third a label as tall as its text; the fourth also asks
    // to sit lower, more strongly than the label hugs its text and less than it resists
    // shrinking, so to place it a solve of the whole chain stretches the label above it.
    static void stacked(Screen& s) {
        for (int i = 0; i < 6; ++i) {
            std::shared_ptr<View> row;
            if (i == 2) {
                s.note = std::make_shared<Label>();
                s.note->setFont(Font::systemFont(14));
                s.note->setNumberOfLines(0);
                s.note->setText("第二条");
                row = s.note;
            } else {
                row = std::make_shared<View>();
            }
            s.root->addSubview(row);
            auto above = s.rows.empty() ? nullptr : s.rows.back();
            row->makeConstraints([&](ConstraintMaker& make) {
                make.left().equalTo(s.root->leftAnchor()).offset(12);
                make.right().equalTo(s.root->rightAnchor()).offset(-12);
                if (above) {
                    make.top().equalTo(above->bottomAnchor()).offset(8);
                } else {
                    make.top().equalTo(s.root->topAnchor()).offset(8);
                }
                if (i != 2) make.height().equalTo(30);
            });
            s.rows.push_back(row);
        }
        s.rows[3]->makeConstraints([](ConstraintMaker& make) { make.top().equalTo(300).priority(500); });
    }

    // A wrapping label, a row tied under it and a row kept at least a gap under that one,
    // otherwise where it stands. The whole solve weighs the gap in rounds: first against the
    // label's old height, then its new one; a gap found short in any round holds from then on.
    static void gapped(Screen& s) {
        s.note = std::make_shared<Label>();
        s.note->setFont(Font::systemFont(14));
        s.note->setNumberOfLines(0);
        s.note->setText("请联系相关管理老师重置密码，然后再试一次。如果还是不行，请联系学校的老师，或者换一个账号登录");
        s.root->addSubview(s.note);
        s.note->makeConstraints([&](ConstraintMaker& make) {
            make.left().top().equalTo(*s.root).offset(8);
            make.width().equalTo(120);
        });
        for (int i = 0; i < 2; ++i) {
            auto row = std::make_shared<View>();
            s.root->addSubview(row);
            auto above = i == 0 ? std::shared_ptr<View>(s.note) : s.rows.back();
            row->makeConstraints([&](ConstraintMaker& make) {
                make.left().right().equalTo(*s.root).inset(12);
                if (i == 0) {
                    make.top().equalTo(above->bottomAnchor()).offset(8);
                } else {
                    make.top().greaterThanOrEqualTo(above->bottomAnchor()).offset(8);
                }
                make.height().equalTo(20);
            });
            s.rows.push_back(row);
        }
    }

    // Chained rows that each also ask, weakly, for a place of their own, which the chain wins.
    static void chainedWithWishes(Screen& s) {
        rows(s, true);
        for (int i = 0; i < int(s.rows.size()); ++i) {
            s.rows[std::size_t(i)]->makeConstraints(
                [&](ConstraintMaker& make) { make.top().equalTo(10 + 50 * i).priorityLow(); });
        }
    }

    // Rows kept apart by an inequality, each wanting a place of its own at a high priority:
    // a row pushed down pushes those under it.
    static void spaced(Screen& s) {
        for (int i = 0; i < 6; ++i) {
            auto card = std::make_shared<View>();
            s.root->addSubview(card);
            auto above = s.rows.empty() ? nullptr : s.rows.back();
            card->makeConstraints([&](ConstraintMaker& make) {
                make.left().right().equalTo(*s.root).inset(12);
                if (above) make.top().greaterThanOrEqualTo(above->bottomAnchor()).offset(8);
                make.top().equalTo(8 + 44 * i).priorityHigh();
                make.height().equalTo(36);
            });
            s.titles.push_back(titleIn(*card, "第 " + std::to_string(i) + " 行"));
            s.rows.push_back(card);
        }
    }

    // Under a header, a panel holding a view placed by its frame, which holds a badge tied
    // only to the root; a frame-placed box with a label tied to it; a wrapping note with a row
    // tied below it.
    static void nested(Screen& s) {
        s.header = std::make_shared<View>();
        s.root->addSubview(s.header);
        s.header->makeConstraints([&](ConstraintMaker& make) {
            make.left().right().top().equalTo(*s.root);
            make.height().equalTo(20);
        });
        s.panel = std::make_shared<View>();
        s.root->addSubview(s.panel);
        s.panel->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(s.root->leftAnchor()).offset(20);
            make.top().equalTo(s.header->bottomAnchor()).offset(10);
            make.size().equalTo(Size{200, 120});
        });
        auto inner = std::make_shared<View>();
        s.panel->addSubview(inner);
        inner->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(*s.panel).inset(10); });
        s.titles.push_back(titleIn(*inner, "里面的字"));
        s.holder = std::make_shared<View>(Rect{5, 60, 50, 40});
        s.panel->addSubview(s.holder);
        s.badge = std::make_shared<View>();
        s.holder->addSubview(s.badge);
        s.badge->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(s.root->leftAnchor()).offset(300);
            make.top().equalTo(s.root->topAnchor()).offset(10);
            make.size().equalTo(Size{16, 16});
        });
        s.box = std::make_shared<View>(Rect{20, 400, 50, 30});
        s.root->addSubview(s.box);
        auto side = std::make_shared<Label>();
        side->setText("旁边");
        s.root->addSubview(side);
        side->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(s.box->rightAnchor()).offset(5);
            make.centerY().equalTo(*s.box);
        });
        s.note = std::make_shared<Label>();
        s.note->setNumberOfLines(0);
        s.note->setFont(Font::systemFont(13));
        s.note->setText("请联系老师");
        s.root->addSubview(s.note);
        s.note->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(s.root->leftAnchor()).offset(20);
            make.top().equalTo(s.panel->bottomAnchor()).offset(10);
            make.width().equalTo(200);
        });
        auto below = std::make_shared<View>();
        s.root->addSubview(below);
        s.rows.push_back(below);
        below->makeConstraints([&](ConstraintMaker& make) {
            make.left().right().equalTo(*s.note);
            make.top().equalTo(s.note->bottomAnchor()).offset(4);
            make.height().equalTo(20);
        });
        s.titles.push_back(titleIn(*below, "下面"));
    }

    static void expectSameFrames(const View& a, const View& b, const std::string& path) {
        SCOPED_TRACE(path);
        EXPECT_EQ(a.frame(), b.frame()) << a.className() << " at (" << a.frame().x() << ", " << a.frame().y() << ", "
                                        << a.frame().width() << ", " << a.frame().height() << "), fresh at ("
                                        << b.frame().x() << ", " << b.frame().y() << ", " << b.frame().width() << ", "
                                        << b.frame().height() << ")";
        ASSERT_EQ(a.subviews().size(), b.subviews().size());
        for (std::size_t i = 0; i < a.subviews().size(); ++i) {
            expectSameFrames(*a.subviews()[i], *b.subviews()[i], path + "/" + std::to_string(i));
        }
    }
};

TEST_F(IncrementalLayoutTest, FramesAfterEachChangeAreThoseOfAWholeLayout) {
    struct Case {
        const char* name;
        Build build;
        std::vector<Change> changes;
        // The whole solve's answer depends on the frames it starts from, so only the same
        // changes laid out one by one, solved whole, are the measure.
        bool startsMatter = false;
    };
    const Case cases[] = {
        {"pinned rows: texts",
         [](Screen& s) { rows(s, false); },
         {[](Screen& s) { s.titles[3]->setText("一个长得多得多得多得多得多得多得多得多的标题"); },
          [](Screen& s) { s.titles[5]->setText("短"); }, [](Screen& s) { s.titles[3]->setText("三"); }}},
        {"chained rows: a height, then a text",
         [](Screen& s) { rows(s, true); },
         {[](Screen& s) { s.rows[2]->updateConstraints([](ConstraintMaker& make) { make.height().equalTo(60); }); },
          [](Screen& s) { s.titles[4]->setText("第四行换了字"); },
          [](Screen& s) { s.rows[0]->updateConstraints([](ConstraintMaker& make) { make.height().equalTo(20); }); }}},
        {"chained rows: a row removed, one added",
         [](Screen& s) { rows(s, true); },
         {[](Screen& s) {
              s.rows[3]->removeFromSuperview();
              auto above = s.rows[2];
              s.rows[4]->remakeConstraints([&](ConstraintMaker& make) {
                  make.left().equalTo(s.root->leftAnchor()).offset(12);
                  make.right().equalTo(s.root->rightAnchor()).offset(-12);
                  make.top().equalTo(above->bottomAnchor()).offset(8);
                  make.height().equalTo(36);
              });
          },
          [](Screen& s) {
              auto extra = std::make_shared<View>();
              s.root->addSubview(extra);
              auto last = s.rows[5];
              extra->makeConstraints([&](ConstraintMaker& make) {
                  make.left().right().equalTo(*last);
                  make.top().equalTo(last->bottomAnchor()).offset(8);
                  make.height().equalTo(50);
              });
              titleIn(*extra, "新的一行");
          }}},
        {"nested containers: the panel moves, the badge in it stays",
         [](Screen& s) { nested(s); },
         {[](Screen& s) {
              s.panel->updateConstraints([&](ConstraintMaker& make) { make.top().equalTo(s.header->bottomAnchor()).offset(90); });
          },
          [](Screen& s) { s.header->updateConstraints([](ConstraintMaker& make) { make.height().equalTo(60); }); },
          [](Screen& s) {
              s.panel->updateConstraints([&](ConstraintMaker& make) { make.size().equalTo(Size{260, 150}); });
          }}},
        {"a view placed by its frame moves, what is tied to it follows",
         [](Screen& s) { nested(s); },
         {[](Screen& s) { s.box->setFrame({40, 300, 80, 30}); }, [](Screen& s) { s.holder->setFrame({30, 10, 60, 40}); },
          [](Screen& s) { s.root->setFrame({0, 20, 375, 600}); }}},
        {"constraints changed: a constant, one turned off, some made again",
         [](Screen& s) { rows(s, true); },
         {[](Screen& s) { s.rows[1]->constraints()[2]->setConstant(30); },
          [](Screen& s) { s.titles[2]->constraints()[1]->setActive(false); },
          [](Screen& s) {
              s.titles[2]->remakeConstraints([&](ConstraintMaker& make) {
                  make.right().equalTo(s.rows[2]->rightAnchor()).offset(-8);
                  make.centerY().equalTo(*s.rows[2]);
              });
          }}},
        {"rows one under the other, one asking to sit lower than the chain puts it",
         [](Screen& s) { stacked(s); },
         {[](Screen& s) { s.note->setText("换了字"); }, [](Screen& s) { s.rows[3]->constraints().back()->setConstant(120); },
          [](Screen& s) { s.note->setText(std::string(70, 'w') + " 换行的一条"); },
          [](Screen& s) { s.rows[3]->constraints().back()->setConstant(400); }}},
        {"a label gets shorter as the gap under the row below it grows",
         [](Screen& s) { gapped(s); },
         {[](Screen& s) {
              s.note->setText("短");
              s.rows[1]->constraints()[2]->setConstant(40);
          }},
         true},
        {"chained rows that weakly ask for places of their own",
         [](Screen& s) { chainedWithWishes(s); },
         {[](Screen& s) { s.titles[5]->setText("第五行换了字"); },
          [](Screen& s) { s.rows[1]->updateConstraints([](ConstraintMaker& make) { make.height().equalTo(80); }); },
          [](Screen& s) { s.rows[4]->constraints().back()->setPriority(kPriorityRequired); }}},
        {"rows kept apart by an inequality",
         [](Screen& s) { spaced(s); },
         {[](Screen& s) { s.rows[2]->updateConstraints([](ConstraintMaker& make) { make.height().equalTo(90); }); },
          [](Screen& s) { s.titles[5]->setText("第五行换了字"); },
          [](Screen& s) { s.rows[2]->updateConstraints([](ConstraintMaker& make) { make.height().equalTo(20); }); }}},
        {"a text wraps to another height, the row below moves",
         [](Screen& s) { nested(s); },
         {[](Screen& s) { s.note->setText(std::string(60, 'w') + " 请联系相关管理老师重置密码，再试一次"); },
          [](Screen& s) { s.note->setFont(Font::systemFont(18)); }, [](Screen& s) { s.note->setText("短"); }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fresh screens first: making them changes the set of constraints, which would
        // take the changed window's record again and lay it out in full.
        std::vector<std::shared_ptr<Window>> freshWindows;
        for (std::size_t step = 0; step < c.changes.size() && !c.startsMatter; ++step) {
            auto freshWindow = Window::create({0, 0, 375, 667});
            Screen fresh;
            fresh.root = std::make_shared<View>(freshWindow->bounds());
            freshWindow->addSubview(fresh.root);
            c.build(fresh);
            for (std::size_t k = 0; k <= step; ++k) c.changes[k](fresh);
            layOutWhole(*freshWindow);
            freshWindows.push_back(freshWindow);
        }
        // The same changes laid out one by one, solved whole.
        auto wholeWindow = Window::create({0, 0, 375, 667});
        Screen whole;
        whole.root = std::make_shared<View>(wholeWindow->bounds());
        wholeWindow->addSubview(whole.root);
        c.build(whole);
        auto changedWindow = Window::create({0, 0, 375, 667});
        Screen changed;
        changed.root = std::make_shared<View>(changedWindow->bounds());
        changedWindow->addSubview(changed.root);
        c.build(changed);
        changedWindow->layoutIfNeeded();
        layOutWhole(*wholeWindow);
        for (std::size_t step = 0; step < c.changes.size(); ++step) {
            SCOPED_TRACE("after change " + std::to_string(step + 1));
            c.changes[step](changed);
            changedWindow->layoutIfNeeded();
            c.changes[step](whole);
            layOutWhole(*wholeWindow);
            expectSameFrames(*changedWindow, *wholeWindow, "window");
            if (!c.startsMatter) expectSameFrames(*changedWindow, *freshWindows[step], "window");
        }
    }
}

// Records the views laid out, in order.
class CountingView : public View {
public:
    explicit CountingView(std::vector<const View*>& log) : log_(log) {}
    void layoutSubviews() override { log_.push_back(this); }

private:
    std::vector<const View*>& log_;
};

class CountingController : public ViewController {
public:
    std::vector<std::string>* log = nullptr;
    void viewWillLayoutSubviews() override { log->push_back("will"); }
    void viewDidLayoutSubviews() override { log->push_back("did"); }
};

// A change lays out again, superviews first, the views it changed or moved and the views
// under them; the other rows are left as they are. A controller's view brings its controller's
// calls around its own.
TEST_F(IncrementalLayoutTest, AChangeLaysOutTheViewsItMovesInTreeOrder) {
    std::vector<const View*> log;
    auto root = std::make_shared<CountingView>(log);
    root->setFrame(window->bounds());
    window->addSubview(root);
    std::vector<std::shared_ptr<View>> cards, inners;
    std::vector<std::shared_ptr<Label>> titles;
    for (int i = 0; i < 4; ++i) {
        auto card = std::make_shared<CountingView>(log);
        root->addSubview(card);
        auto above = cards.empty() ? nullptr : cards.back();
        card->makeConstraints([&](ConstraintMaker& make) {
            make.left().right().equalTo(*root);
            if (above) {
                make.top().equalTo(above->bottomAnchor());
            } else {
                make.top().equalTo(root->topAnchor());
            }
        });
        auto title = std::make_shared<Label>();
        title->setNumberOfLines(0);
        title->setText("一行");
        card->addSubview(title);
        title->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(*card); });
        auto inner = std::make_shared<CountingView>(log);
        inner->setFrame({0, 0, 10, 10});
        card->addSubview(inner);
        cards.push_back(card);
        titles.push_back(title);
        inners.push_back(inner);
    }
    window->layoutIfNeeded();
    ASSERT_GT(cards[3]->frame().y(), 0);

    // A taller text in the third row moves the fourth.
    log.clear();
    titles[2]->setText(std::string(80, 'w') + " 换行");
    window->layoutIfNeeded();
    const std::vector<const View*> expected = {cards[2].get(), inners[2].get(), cards[3].get(), inners[3].get()};
    EXPECT_EQ(log, expected);

    // Nothing changed: nothing is laid out.
    log.clear();
    window->layoutIfNeeded();
    EXPECT_TRUE(log.empty());

    // setNeedsLayout lays out the view and what is under it.
    cards[0]->setNeedsLayout();
    window->layoutIfNeeded();
    const std::vector<const View*> first = {cards[0].get(), inners[0].get()};
    EXPECT_EQ(log, first);

    // A controller's calls come around its view's.
    std::vector<std::string> calls;
    auto controller = std::make_shared<CountingController>();
    controller->log = &calls;
    controller->view()->setFrame({0, 500, 100, 100});
    window->addSubview(controller->view());
    window->layoutIfNeeded();
    calls.clear();
    controller->view()->setFrame({0, 520, 120, 100});
    window->layoutIfNeeded();
    EXPECT_EQ(calls, (std::vector<std::string>{"will", "did"}));
}

// Rows tied each to the bottom of the row above are solved from the change down: a new text
// in the last row solves that row alone, a taller row solves it and the rows under it, and
// the frames are those of the rows solved as one system.
TEST_F(IncrementalLayoutTest, AChangeInAChainSolvesItsRowAndTheRowsBelowIt) {
    auto build = [](Window& w) {
        Screen s;
        s.root = std::make_shared<View>(w.bounds());
        w.addSubview(s.root);
        rows(s, true);
        return s;
    };
    Screen s;
    auto rowOf = [&](const View* v) {
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            if (v == s.rows[i].get() || v == s.titles[i].get()) return int(i);
        }
        return -1;
    };
    auto solvedRows = [&] {
        std::vector<int> out;
        for (const View* v : View::Internal::solvedInLastPass(*window)) out.push_back(rowOf(v));
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    struct Step {
        const char* name;
        std::function<void(Screen&)> change;
        std::vector<int> solved;  // the rows whose views are solved again
        double moves;             // how far the rows below the changed one move
        int changedRow;
    };
    const Step steps[] = {
        {"a new text in the last row", [](Screen& x) { x.titles[5]->setText("最后一行换了一个长一些的字"); }, {5}, 0, 5},
        {"the fourth row taller",
         [](Screen& x) { x.rows[3]->constraints()[3]->setConstant(50); },
         {3, 4, 5},
         14,
         3},
        {"the first row shorter",
         [](Screen& x) { x.rows[0]->constraints()[3]->setConstant(30); },
         {0, 1, 2, 3, 4, 5},
         -6,
         0},
    };
    // The fresh screens first: making them would lay the window out in full again.
    std::vector<std::shared_ptr<Window>> freshWindows;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        freshWindows.push_back(Window::create(window->frame()));
        Screen fresh = build(*freshWindows.back());
        for (std::size_t j = 0; j <= k; ++j) steps[j].change(fresh);
        layOutWhole(*freshWindows.back());
    }
    s = build(*window);
    window->layoutIfNeeded();
    std::vector<double> tops;
    for (auto& r : s.rows) tops.push_back(r->frame().y());
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        const Step& step = steps[k];
        SCOPED_TRACE(step.name);
        step.change(s);
        window->layoutIfNeeded();
        EXPECT_EQ(solvedRows(), step.solved);
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            const double expected = tops[i] + (int(i) > step.changedRow ? step.moves : 0);
            EXPECT_EQ(s.rows[i]->frame().y(), expected) << "row " << i;
            tops[i] = s.rows[i]->frame().y();
        }
        expectSameFrames(*window, *freshWindows[k], "window");
    }
}

// A chain of labels, each under the one above, their heights from their texts: each label is
// solved on its own, after the one above it, so the solver's rounds and their rows grow as the
// chain does and no round takes more rows (solved as one system, each round took the whole
// chain, and a round for each label's held bound made the rows grow with its square). The
// frames are those of the chain solved as one system (which costs the cube of its length:
// the short chain only), after the first layout and after a label grows.
TEST_F(IncrementalLayoutTest, AChainOfLabelsTakesBoundedRoundsPerLabel) {
    auto build = [](Window& w, int count) {
        auto root = std::make_shared<View>(w.bounds());
        w.addSubview(root);
        std::vector<std::shared_ptr<Label>> labels;
        for (int i = 0; i < count; ++i) {
            auto label = std::make_shared<Label>();
            label->setFont(Font::systemFont(12 + (i % 3) * 5));
            label->setText(i % 2 ? "第 " + std::to_string(i) + " 条通知" : "Notice " + std::to_string(i));
            root->addSubview(label);
            label->makeConstraints([&](ConstraintMaker& make) {
                make.left().equalTo(root->leftAnchor()).offset(12);
                make.right().equalTo(root->rightAnchor()).offset(-12);
                if (labels.empty()) {
                    make.top().equalTo(root->topAnchor()).offset(8);
                } else {
                    make.top().equalTo(labels.back()->bottomAnchor()).offset(8);
                }
            });
            labels.push_back(label);
        }
        return labels;
    };
    using Count = View::Internal::SolverCount;
    auto since = [](const Window& w, const Count& before) {
        Count c = View::Internal::solverCount(w);
        return Count{c.rounds - before.rounds, c.rows - before.rows, c.largest};
    };
    std::vector<Count> first, changed;
    for (int count : {12, 48}) {
        SCOPED_TRACE(std::to_string(count) + " labels");
        auto live = Window::create(window->frame());
        auto labels = build(*live, count);
        live->layoutIfNeeded();
        first.push_back(since(*live, {}));
        // Each label under the one above, as tall as its text.
        auto expectStacked = [&] {
            double y = 8;
            for (auto& label : labels) {
                ASSERT_EQ(label->frame().y(), y);
                ASSERT_EQ(label->frame().height(), label->intrinsicContentSize().height);
                ASSERT_GT(label->frame().height(), 0);
                y += label->frame().height() + 8;
            }
        };
        expectStacked();
        const bool whole = count == 12;
        if (whole) {
            auto fresh = Window::create(window->frame());
            build(*fresh, count);
            layOutWhole(*fresh);
            expectSameFrames(*live, *fresh, "first layout");
        }

        // A taller text halfway down: that label and those below it are solved again.
        const Count before = View::Internal::solverCount(*live);
        labels[std::size_t(count / 2)]->setFont(Font::systemFont(30));
        live->layoutIfNeeded();
        changed.push_back(since(*live, before));
        expectStacked();
        if (whole) {
            auto fresh = Window::create(window->frame());
            build(*fresh, count)[std::size_t(count / 2)]->setFont(Font::systemFont(30));
            layOutWhole(*fresh);
            expectSameFrames(*live, *fresh, "a new font halfway down");
        }
    }
    // Four times the labels: four times the rounds and their rows, no round larger.
    for (const auto* counts : {&first, &changed}) {
        const Count& small = (*counts)[0];
        const Count& large = (*counts)[1];
        EXPECT_LE(large.rounds, 4 * small.rounds + 8);
        EXPECT_LE(large.rows, 4 * small.rows + 32);
        EXPECT_EQ(large.largest, small.largest);
    }
    EXPECT_LE(first[0].rows, 30u * 12);
    EXPECT_LE(first[0].largest, 8u);
}

// A row whose title is as wide and as tall as its text settles each axis in two rounds: the
// first finds the text's size unmet and holds it, the second meets it. Letting that bound go
// again would only give the first round back, so it is not tried; the second round
// eliminates only the rows after those the first round took in the same order, and none of
// the weakest rows once every value has its row (the root they read is given).
TEST_F(IncrementalLayoutTest, ARowWithATextSettlesEachAxisInTwoRounds) {
    Screen s;
    s.root = std::make_shared<View>(window->bounds());
    window->addSubview(s.root);
    rows(s, false);
    window->layoutIfNeeded();
    const auto count = View::Internal::solverCount(*window);
    // Each block a card and its title: at most eight rows a round, seven worked through in all.
    EXPECT_EQ(count.rounds, 2u * 2 * s.rows.size());
    EXPECT_EQ(count.largest, 8u);
    EXPECT_LE(count.rows, 7u * 2 * s.rows.size());
    for (auto& title : s.titles) EXPECT_EQ(title->frame().size, title->intrinsicContentSize());
}

}  // namespace

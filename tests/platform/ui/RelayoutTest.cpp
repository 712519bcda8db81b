/*
 * Checks that laying out again after a change gives the same result as a first layout of the
 * changed tree. build creates one scene: cards, labels and a button placed by constraints, plus a
 * view placed only by its frame with a label tied to it. Each case builds the scene twice in
 * separate windows. One copy is laid out and drawn before its change; the other takes the change
 * before any layout. Every frame and a sample of pixels are then compared. A second test steps one
 * wrapping label through width, font and text changes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Render.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

// A window laid out once keeps its frames until something they depend on changes; then the
// frames are those a window built in the changed state from the start gets.
class RelayoutTest : public UiTest {
protected:
    // Holds every view build makes; all() lists them in a fixed order, so index i names the same
    // view in two separately built scenes.
    struct Scene {
        std::shared_ptr<View> root, card, icon, box, follower, nextCard, boxed;
        std::shared_ptr<Label> title, note;
        std::shared_ptr<Button> button;
        std::vector<std::shared_ptr<View>> all() const {
            return {root, card, icon, box, follower, nextCard, boxed, title, note, button};
        }
    };

    // Rows like the login screen's: labels and a button placed by constraints, a view placed
    // by its frame and a label tied to it.
    static Scene build(View& into) {
        Scene s;
        // The root copies the bounds of whatever it is built into.
        s.root = std::make_shared<View>(into.bounds());
        into.addSubview(s.root);
        s.card = std::make_shared<View>();
        s.icon = std::make_shared<View>();
        s.title = std::make_shared<Label>();
        s.title->setFont(Font::systemFont(14));
        s.title->setText("学校 Kelvo");
        s.follower = std::make_shared<View>();
        s.button = Button::create();
        s.button->setTitle(std::string("查看"), ControlStateNormal);
        s.nextCard = std::make_shared<View>();
        s.note = std::make_shared<Label>();
        s.note->setNumberOfLines(0);
        s.note->setFont(Font::systemFont(13));
        s.note->setText("请联系相关管理老师重置密码");
        // box has a frame and no constraints, and boxed is tied to it below, so moving box's frame
        // must reach constraint layout.
        s.box = std::make_shared<View>(Rect{20, 400, 50, 30});
        auto boxed = std::make_shared<Label>();
        boxed->setText("旁边");
        s.boxed = boxed;
        s.root->addSubview(s.card);
        s.root->addSubview(s.nextCard);
        s.root->addSubview(s.box);
        s.root->addSubview(s.boxed);
        // The braced list needs one element type, so the Label and Button pointers are converted
        // to shared_ptr<View>.
        for (auto& v : {s.icon, std::shared_ptr<View>(s.title), s.follower, std::shared_ptr<View>(s.button)}) {
            s.card->addSubview(v);
        }
        s.nextCard->addSubview(s.note);
        // In a 375-wide root, card gets x 12, y 20, width 375 - 24 = 351 and height 44.
        s.card->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(s.root->leftAnchor()).offset(12);
            make.right().equalTo(s.root->rightAnchor()).offset(-12);
            make.top().equalTo(s.root->topAnchor()).offset(20);
            make.height().equalTo(44);
        });
        s.icon->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(s.card->leftAnchor()).offset(8);
            make.centerY().equalTo(*s.card);
            make.size().equalTo(Size{20, 20});
        });
        // title gets only a position, so its width is its text's. follower sits at title.right + 4
        // under title's bottom and moves with any change of text or font.
        s.title->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(s.icon->rightAnchor()).offset(8);
            make.centerY().equalTo(*s.card);
        });
        s.follower->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(s.title->rightAnchor()).offset(4);
            make.top().equalTo(s.title->bottomAnchor());
            make.size().equalTo(Size{6, 6});
        });
        s.button->makeConstraints([&](ConstraintMaker& make) {
            make.right().equalTo(s.card->rightAnchor()).offset(-8);
            make.centerY().equalTo(*s.card);
        });
        // nextCard has no height constraint: its height is note's wrapped height plus the 6 + 6
        // insets, so a longer note moves its bottom.
        s.nextCard->makeConstraints([&](ConstraintMaker& make) {
            make.left().right().equalTo(*s.card);
            make.top().equalTo(s.card->bottomAnchor()).offset(8);
        });
        s.note->makeConstraints([&](ConstraintMaker& make) {
            make.edges().equalTo(*s.nextCard).insets({6, 10, 6, 10});
        });
        s.boxed->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(s.box->rightAnchor()).offset(5);
            make.centerY().equalTo(*s.box);
        });
        return s;
    }
};

TEST_F(RelayoutTest, AChangeLaysOutAgainWhatDependsOnIt) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
        std::function<View*(Scene&)> moved;  // a view whose frame the change must move
    };
    // The moved views follow from build's constraints. A root 300 wide pulls the button left with
    // card's right edge. A card top of 60 moves nextCard from y 72 to 112. A 32-point icon moves
    // title from x 36 to 48. The box at x 40 and 80 wide moves boxed's left from 75 to 125. A
    // wider button title moves the button's x left, since only its right edge is pinned.
    const Case cases[] = {
        {"a longer text", [](Scene& s) { s.title->setText("一所名字长得多的学校"); },
         [](Scene& s) { return s.follower.get(); }},
        {"a larger font", [](Scene& s) { s.title->setFont(Font::systemFont(22)); },
         [](Scene& s) { return s.follower.get(); }},
        {"a bold font", [](Scene& s) { s.title->setFont(Font::boldSystemFont(14)); },
         [](Scene& s) { return s.follower.get(); }},
        {"a wrapped text grown by a line", [](Scene& s) { s.note->setText(std::string(120, 'w') + " 密码"); },
         [](Scene& s) { return s.nextCard.get(); }},
        {"the superview's bounds", [](Scene& s) { s.root->setFrame({0, 0, 300, 667}); },
         [](Scene& s) { return static_cast<View*>(s.button.get()); }},
        {"a constraint's constant", [](Scene& s) {
             s.card->updateConstraints([&](ConstraintMaker& make) { make.top().equalTo(s.root->topAnchor()).offset(60); });
         }, [](Scene& s) { return s.nextCard.get(); }},
        {"constraints made again", [](Scene& s) {
             s.icon->remakeConstraints([&](ConstraintMaker& make) {
                 make.left().equalTo(s.card->leftAnchor()).offset(8);
                 make.centerY().equalTo(*s.card);
                 make.size().equalTo(Size{32, 32});
             });
         }, [](Scene& s) { return static_cast<View*>(s.title.get()); }},
        {"a view placed by its frame moved", [](Scene& s) { s.box->setFrame({40, 300, 80, 30}); },
         [](Scene& s) { return static_cast<View*>(s.boxed.get()); }},
        {"a button's new title", [](Scene& s) { s.button->setTitle(std::string("查看全部成绩"), ControlStateNormal); },
         [](Scene& s) { return static_cast<View*>(s.button.get()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Laid out, drawn, then changed.
        auto changedWindow = Window::create({0, 0, 375, 667});
        Scene changed = build(*changedWindow);
        // This window is laid out and drawn once before the change, so the change must replace
        // layout already done.
        renderView(*changedWindow, 1);
        const Rect before = c.moved(changed)->frame();
        c.change(changed);
        // No layoutIfNeeded runs here; the test expects renderView to lay out pending changes
        // before it draws, and reads frames afterwards.
        auto shown = renderView(*changedWindow, 1);
        // Checks the case itself: if the change moved nothing, matching the fresh scene would show
        // nothing.
        EXPECT_NE(c.moved(changed)->frame(), before);

        // Built in the changed state from the start.
        auto freshWindow = Window::create({0, 0, 375, 667});
        Scene fresh = build(*freshWindow);
        // The fresh scene takes the change before its first layout, so its frames come from one
        // pass over the final state.
        c.change(fresh);
        auto expected = renderView(*freshWindow, 1);

        auto a = changed.all(), b = fresh.all();
        for (std::size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(i);
            const Rect x = a[i]->frame(), y = b[i]->frame();
            EXPECT_NEAR(x.x(), y.x(), 1e-6);
            EXPECT_NEAR(x.y(), y.y(), 1e-6);
            EXPECT_NEAR(x.width(), y.width(), 1e-6);
            EXPECT_NEAR(x.height(), y.height(), 1e-6);
        }
        // What is drawn is the same picture, pixel for pixel.
        ASSERT_TRUE(shown && expected);
        int differing = 0;
        // Samples every third pixel in each direction, 223 rows by 125 columns of the 375 x 667
        // window.
        for (int py = 0; py < 667; py += 3) {
            for (int px = 0; px < 375; px += 3) differing += shown->pixelAt(px, py) != expected->pixelAt(px, py);
        }
        EXPECT_EQ(differing, 0);
    }
}

// A change that moves nothing leaves every frame where it was; one that does is seen at the
// next pass.
TEST_F(RelayoutTest, ATextMeasuredOnceIsMeasuredAgainWhenTextFontOrWidthChanges) {
    auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
    window->addSubview(root);
    auto label = std::make_shared<Label>();
    label->setNumberOfLines(0);
    label->setFont(Font::systemFont(15));
    label->setText("一二三四五六七八九十");
    root->addSubview(label);
    label->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalTo(root->leftAnchor());
        make.width().equalTo(400);
    });
    // At width 400 the ten characters fit on one line, which the first check below confirms.
    window->layoutIfNeeded();
    const Size wide = label->frame().size;
    struct Step {
        const char* name;
        std::function<void()> change;
        Size expected;
    };
    const Size one = measureText("一二三四五六七八九十", Font::systemFont(15));
    // The third argument is the wrapping width used by the steps at 60.
    const Size narrow = measureText("一二三四五六七八九十", Font::systemFont(15), 60);
    const Size larger = measureText("一二三四五六七八九十", Font::systemFont(20), 60);
    const Size shorter = measureText("一二", Font::systemFont(20), 60);
    EXPECT_NEAR(wide.height, one.height, 1e-6);
    // The sizes differ as the changes say, so each step below can tell a stale measure.
    EXPECT_GT(narrow.height, one.height);
    EXPECT_GT(larger.height, narrow.height);
    EXPECT_LT(shorter.height, larger.height);
    // Steps build on one another: each starts from the label state the previous step left, so
    // their order decides which sizes they expect.
    const Step steps[] = {
        {"narrower", [&] { label->updateConstraints([&](ConstraintMaker& make) { make.width().equalTo(60); }); },
         {60, narrow.height}},
        {"larger font", [&] { label->setFont(Font::systemFont(20)); }, {60, larger.height}},
        {"shorter text", [&] { label->setText("一二"); }, {60, shorter.height}},
        {"wider again", [&] { label->updateConstraints([&](ConstraintMaker& make) { make.width().equalTo(400); }); },
         {400, measureText("一二", Font::systemFont(20)).height}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        window->layoutIfNeeded();
        EXPECT_NEAR(label->frame().width(), step.expected.width, 1e-6);
        EXPECT_NEAR(label->frame().height(), step.expected.height, 1e-6);
    }
}

}  // namespace

/*
 * Exercises the view tree and event handling on the fixture's key window. It covers subview order,
 * tags and moving views between superviews, and which changes ask for display. It also covers
 * geometry with point conversion, hit testing, and tap dispatch between gesture recognisers and
 * controls. Touches come from the window's tap, touchDown and touchUp calls, and recogniser timers
 * move only when advance is called.
 */
#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

class ViewTest : public UiTest {};

TEST_F(ViewTest, TreeOrderTagsAndRemoval) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto a = std::make_shared<View>();
    auto b = std::make_shared<Label>();
    auto c = std::make_shared<View>();
    a->setTag(1);
    b->setTag(2);
    c->setTag(3);
    root->addSubview(a);
    root->addSubview(b);
    // c goes just below b, giving a, c, b. Bringing a to the front gives c, b, a, and sending it
    // back restores a, c, b.
    root->insertSubviewBelow(c, b.get());
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[1], c);
    root->bringSubviewToFront(a.get());
    EXPECT_EQ(root->subviews().back(), a);
    root->sendSubviewToBack(a.get());
    EXPECT_EQ(root->subviews().front(), a);
    // viewWithTag finds b among root's subviews; a tag no view has gives nullptr.
    EXPECT_EQ(root->viewWithTag(2), b);
    EXPECT_EQ(root->viewWithTag(9), nullptr);
    // Adding to another superview moves the view.
    a->addSubview(b);
    EXPECT_EQ(b->superview(), a.get());
    EXPECT_EQ(root->subviews().size(), 2u);
    EXPECT_TRUE(b->isDescendantOf(root.get()));
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(b->className(), "Label");
    EXPECT_EQ(root->window(), nullptr);
    // Only once root joins the window does c, below it, report that window.
    window->addSubview(root);
    EXPECT_EQ(c->window(), window.get());
}

TEST_F(ViewTest, EveryChangeOfTheLookAsksForDisplay) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto child = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto label = std::make_shared<Label>();
    auto button = Button::create();
    root->addSubview(child);
    root->addSubview(label);
    root->addSubview(button);
    label->setText("a");
    int asked = 0;
    // The handler counts display requests; it is cleared at the end so that later tests do not
    // count.
    setDisplayHandler([&] { ++asked; });
    struct Case {
        const char* name;
        std::function<void()> change;
        bool asks;
    };
    // Cases run in order on shared views, so each "same" case repeats a value an earlier case set:
    // text "b", hidden true, white text. Equal values must not ask again. Removal is followed by
    // addition, so the label is back for the later label cases.
    std::vector<Case> cases = {
        {"frame", [&] { child->setFrame({1, 2, 3, 4}); }, true},
        {"alpha", [&] { child->setAlpha(0.5); }, true},
        {"hidden", [&] { child->setHidden(true); }, true},
        {"background", [&] { child->setBackgroundColor(Color::white()); }, true},
        {"corner radius", [&] { child->layer().setCornerRadius(4); }, true},
        {"border", [&] { child->layer().setBorderWidth(1); }, true},
        {"clipping", [&] { child->setClipsToBounds(true); }, true},
        {"order", [&] { root->bringSubviewToFront(child.get()); }, true},
        {"removal", [&] { label->removeFromSuperview(); }, true},
        {"addition", [&] { root->addSubview(label); }, true},
        {"label text", [&] { label->setText("b"); }, true},
        {"label colour", [&] { label->setTextColor(Color::white()); }, true},
        {"button title", [&] { button->setTitle("go", ControlStateNormal); }, true},
        {"highlight", [&] { button->setHighlighted(true); }, true},
        {"tag", [&] { child->setTag(7); }, false},
        {"the same text", [&] { label->setText("b"); }, false},
        {"the same hidden state", [&] { child->setHidden(true); }, false},
        {"the same text colour", [&] { label->setTextColor(Color::white()); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked = 0;
        c.change();
        EXPECT_EQ(asked > 0, c.asks);
    }
    setDisplayHandler({});
}

TEST_F(ViewTest, FrameBoundsCentreAndTransform) {
    auto v = std::make_shared<View>(Rect{10, 20, 40, 60});
    window->addSubview(v);
    EXPECT_EQ(v->center(), Point(30, 50));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 40, 60));
    // The scale is taken about the centre (30, 50). The frame becomes 20 x 30 at 30 - 10 = 20 and
    // 50 - 15 = 35, while bounds keep the unscaled size.
    v->setTransform(Transform::scale(0.5, 0.5));
    EXPECT_EQ(v->frame(), Rect(20, 35, 20, 30));
    EXPECT_EQ(v->bounds().size, Size(40, 60));
    // With the transform reset, child's (0, 0) maps to 10 + 5, 20 + 5 in the window.
    v->setTransform(Transform::identity());
    auto child = std::make_shared<View>(Rect{5, 5, 10, 10});
    v->addSubview(child);
    EXPECT_EQ(child->convertPointToView({0, 0}, nullptr), Point(15, 25));
    EXPECT_EQ(child->convertPointFromView({15, 25}, nullptr), Point(0, 0));
    // A bounds origin of (0, 5) shifts the content up 5 points, so the same corner maps to y 20.
    v->setBounds({0, 5, 40, 60});  // scrolled by 5
    EXPECT_EQ(child->convertPointToView({0, 0}, nullptr), Point(15, 20));
}

TEST_F(ViewTest, HitTestingSkipsHiddenInertAndTransparentViews) {
    auto back = std::make_shared<View>(Rect{0, 0, 200, 200});
    auto front = std::make_shared<View>(Rect{50, 50, 100, 100});
    window->addSubview(back);
    window->addSubview(front);
    EXPECT_EQ(window->hitTest({60, 60}), front.get());
    front->setHidden(true);
    EXPECT_EQ(window->hitTest({60, 60}), back.get());
    front->setHidden(false);
    front->setUserInteractionEnabled(false);
    EXPECT_EQ(window->hitTest({60, 60}), back.get());
    front->setUserInteractionEnabled(true);
    // Between alpha 0.009 and 0.01 the view stops being skipped as transparent.
    front->setAlpha(0.009);
    EXPECT_EQ(window->hitTest({60, 60}), back.get());
    front->setAlpha(0.01);
    EXPECT_EQ(window->hitTest({60, 60}), front.get());
    // A subview outside its superview's bounds takes no touch there.
    auto out = std::make_shared<View>(Rect{90, 90, 50, 50});
    front->addSubview(out);
    EXPECT_EQ(window->hitTest({145, 145}), out.get());
    EXPECT_EQ(window->hitTest({170, 170}), back.get());
    // Scaled views are hit where they are drawn.
    front->setTransform(Transform::scale(0.5, 0.5));
    EXPECT_EQ(window->hitTest({60, 60}), back.get());
    EXPECT_EQ(window->hitTest({80, 80}), front.get());
    window->setUserInteractionEnabled(false);
    EXPECT_EQ(window->hitTest({80, 80}), nullptr);
}

TEST_F(ViewTest, TapsGoToRecognisersThenControls) {
    auto panel = std::make_shared<View>(Rect{0, 0, 300, 300});
    auto label = std::make_shared<Label>(Rect{10, 10, 100, 30});
    auto button = Button::create();
    button->setFrame({10, 100, 100, 40});
    panel->addSubview(label);
    panel->addSubview(button);
    window->addSubview(panel);
    int panelTaps = 0, labelTaps = 0, buttonTaps = 0, downs = 0;
    Point where;
    panel->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
        ++panelTaps;
        EXPECT_EQ(g.state(), GestureRecognizer::State::Ended);
        where = g.locationInView(label.get());
    }));
    label->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++labelTaps; }));
    button->addTarget([&](Control&) { ++buttonTaps; }, ControlEventTouchUpInside);
    button->addTarget([&](Control&) { ++downs; }, ControlEventTouchDown);

    window->tap({200, 200});
    EXPECT_EQ(panelTaps, 1);
    EXPECT_EQ(where, Point(190, 190));
    // A label takes no touch until its interaction is on: the panel gets it.
    window->tap({20, 20});
    EXPECT_EQ(panelTaps, 2);
    EXPECT_EQ(labelTaps, 0);
    label->setUserInteractionEnabled(true);
    window->tap({20, 20});
    EXPECT_EQ(labelTaps, 1);
    EXPECT_EQ(panelTaps, 2);
    // A button keeps its own taps from the panel's recogniser.
    window->tap({20, 110});
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(panelTaps, 2);
    // Released outside: touch-up-outside, no action.
    int outside = 0;
    button->addTarget([&](Control&) { ++outside; }, ControlEventTouchUpOutside);
    // touchDown highlights the button. Lifting at (250, 250), outside it, fires touch-up-outside
    // and clears the highlight without the tap action.
    window->touchDown({20, 110});
    EXPECT_TRUE(button->isHighlighted());
    window->touchUp({250, 250});
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_FALSE(button->isHighlighted());
    // A disabled button swallows the tap.
    button->setEnabled(false);
    // A tap on the disabled button moves neither buttonTaps nor panelTaps.
    window->tap({20, 110});
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(panelTaps, 2);
}

TEST_F(ViewTest, LongPressRunsOnTheClock) {
    auto v = std::make_shared<View>(Rect{0, 0, 100, 100});
    window->addSubview(v);
    std::vector<GestureRecognizer::State> states;
    auto lp = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) { states.push_back(g.state()); });
    lp->setMinimumPressDuration(0.8);
    int taps = 0;
    v->addGestureRecognizer(lp);
    v->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
    window->touchDown({10, 10});
    // At 0.79, just short of the 0.8 minimum, nothing fires; the next 0.01 reaches it and the
    // recogniser begins.
    advance(0.79);
    EXPECT_TRUE(states.empty());
    advance(0.01);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], GestureRecognizer::State::Began);
    window->touchUp();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1], GestureRecognizer::State::Ended);
    // Once the long press has begun, the tap recogniser on the same view does not fire.
    EXPECT_EQ(taps, 0);
    // A short press is a tap.
    window->touchDown({10, 10});
    advance(0.3);
    window->touchUp();
    // Waiting past 0.8 after a release at 0.3 shows that the press did not begin a long press,
    // because states still holds two entries.
    advance(1);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(states.size(), 2u);
}

TEST_F(ViewTest, DoubleTapNeedsTwoQuickTaps) {
    auto v = std::make_shared<View>(Rect{0, 0, 100, 100});
    window->addSubview(v);
    auto dbl = std::make_shared<TapGestureRecognizer>();
    dbl->setNumberOfTapsRequired(2);
    int n = 0;
    dbl->addTarget([&](GestureRecognizer&) { ++n; });
    v->addGestureRecognizer(dbl);
    window->tap({5, 5});
    // A 0.5 gap is too slow to pair with the first tap. The third tap, 0.1 after the second,
    // completes the double tap.
    advance(0.5);
    window->tap({5, 5});
    EXPECT_EQ(n, 0);
    advance(0.1);
    window->tap({5, 5});
    EXPECT_EQ(n, 1);
}

TEST_F(ViewTest, SafeAreaFromTheScreenProfile) {
    useProfile(ScreenProfile::width390());
    EXPECT_EQ(window->safeAreaInsets(), EdgeInsets({47, 0, 34, 0}));
    auto v = std::make_shared<View>(Rect{0, 20, 390, 100});
    window->addSubview(v);
    // v starts 20 points down, so 47 - 20 = 27 of the window's top inset overlaps it; v ends at y
    // 120, clear of the bottom inset.
    EXPECT_EQ(v->safeAreaInsets().top, 27);
    EXPECT_EQ(v->safeAreaInsets().bottom, 0);
}

}  // namespace

/*
 * Tests for OMToast. toast puts a tagged Label in the centre of the key window and runs a timed
 * in, wait and fade sequence; its later steps pass through the global queue and the main loop,
 * which settle drains. loading covers the window with a dimmed overlay View holding a card, a
 * spinner and an optional label, and turns the window's touches off. dismiss and dismissToast are
 * queued on the main loop, and when they run they give touches back and fade their views. Helpers
 * find toasts and overlays by exact dynamic type and tag.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "common/ui/OMToast.h"
#include "platform/foundation/Queue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

class ToastTest : public UiTest {
protected:
    // Lets the global queue hand its work back to the main loop.
    void settle() {
        // Waiting on the global queue first lets work it posts reach the main loop; runPending
        // then runs that work. In the reverse order, posted work could be left unrun.
        foundation::GlobalQueue::shared().waitIdle();
        foundation::MainLoop::shared().runPending();
    }
    std::vector<std::shared_ptr<Label>> toasts() const {
        std::vector<std::shared_ptr<Label>> out;
        for (auto& s : window->subviews()) {
            // The exact typeid comparison leaves out subclasses of Label.
            if (typeid(*s) == typeid(Label) && s->tag() == OMToast::kToastTag) {
                out.push_back(std::static_pointer_cast<Label>(s));
            }
        }
        return out;
    }
    std::vector<std::shared_ptr<View>> overlays() const {
        std::vector<std::shared_ptr<View>> out;
        for (auto& s : window->subviews()) {
            // Only plain Views with the loading tag count, so the overlay's subclasses and other
            // tagged views are excluded.
            if (typeid(*s) == typeid(View) && s->tag() == OMToast::kLoadingTag) out.push_back(s);
        }
        return out;
    }
};

TEST_F(ToastTest, ToastLabelKeepsItsLookAtEveryWidth) {
    for (auto profile : {ScreenProfile::width320(), ScreenProfile::width375(), ScreenProfile::width414()}) {
        useProfile(profile);
        OMToast::toast(std::string("已复制"));
        auto list = toasts();
        ASSERT_EQ(list.size(), 1u);
        auto l = list[0];
        // Text wraps at the window width minus 40, for example 335 at 375. The label adds 10 on
        // every side, which makes it 20 larger in each dimension.
        Size m = measureText("已复制", Font::systemFont(16), profile.width - 40);
        EXPECT_EQ(l->bounds().size, Size(m.width + 20, m.height + 20));
        EXPECT_EQ(l->center(), Point(profile.width / 2, profile.height / 2));
        EXPECT_EQ(l->font(), Font::systemFont(16));
        EXPECT_EQ(l->textColor(), Color::white());
        EXPECT_EQ(l->textAlignment(), TextAlignment::Center);
        EXPECT_EQ(l->numberOfLines(), 0);
        EXPECT_EQ(l->backgroundColor(), Color::black(0.6));
        EXPECT_EQ(l->layer().cornerRadius(), 4);
        EXPECT_TRUE(l->layer().masksToBounds());
        EXPECT_EQ(l->alpha(), 1);
        // Resetting the main loop drops this width's queued toast steps, so they don't run in the
        // next iteration.
        foundation::MainLoop::shared().reset();
    }
}

// Timeline for a 1-second toast: fade in 0 to 0.2, wait 0.2 to 1.2, fade out 1.2 to 1.6. The model
// alpha drops to 0 as the fade starts, while the presented alpha reaches about 0.5 halfway, at
// 1.4.
TEST_F(ToastTest, TimedStepsInDelayOut) {
    OMToast::toast(std::string("hello"), 1.0);
    auto l = toasts().at(0);
    advance(0.2);  // the in-animation ends: the wait starts
    EXPECT_EQ(l->presentationAlpha(), 1);
    advance(0.999);
    settle();
    EXPECT_EQ(l->alpha(), 1);
    advance(0.001);  // 1.2 s: the wait ends and the fade starts
    settle();
    EXPECT_EQ(l->alpha(), 0);
    EXPECT_EQ(l->superview(), window.get());
    advance(0.2);
    EXPECT_NEAR(l->presentationAlpha(), 0.5, 0.01);
    advance(0.199);
    EXPECT_EQ(l->superview(), window.get());
    // The extra 1e-9 steps past rounding at the exact 1.6 boundary.
    advance(0.001 + 1e-9);  // 1.6 s: gone
    EXPECT_EQ(l->superview(), nullptr);
    EXPECT_TRUE(toasts().empty());
}

// The default duration is 1.5, so the toast lasts 0.2 + 1.5 + 0.4 = 2.1 seconds.
TEST_F(ToastTest, DefaultToastLastsTwoPointOneSeconds) {
    OMToast::toast(std::string("x"));
    auto l = toasts().at(0);
    advance(0.2);
    advance(1.5);
    settle();
    advance(0.399);
    EXPECT_EQ(l->superview(), window.get());
    advance(0.001);
    EXPECT_EQ(l->superview(), nullptr);
}

// A new toast removes only the topmost subview when it is a Label. When "three" arrives, the plain
// label is on top, so "two" stays beneath and both fade on their own schedules. Both were shown at
// 0.1, so both are gone at 0.1 + 0.2 + 1.0 + 0.4 = 1.7.
TEST_F(ToastTest, SecondToastReplacesTheFirstAndEachFadesOnItsOwn) {
    OMToast::toast(std::string("one"), 1.0);
    auto first = toasts().at(0);
    advance(0.1);
    OMToast::toast(std::string("two"), 1.0);
    auto list = toasts();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->text(), "two");
    EXPECT_EQ(first->superview(), nullptr);
    // A plain label on top is replaced whatever its tag.
    auto plain = std::make_shared<Label>();
    window->addSubview(plain);
    OMToast::toast(std::string("three"), 1.0);
    EXPECT_EQ(plain->superview(), nullptr);
    // "two" (shown at 0.1) fades at 1.3 and is gone at 1.7.
    advance(0.1);
    advance(1.0);
    settle();
    advance(0.1);
    settle();
    advance(0.4);
    EXPECT_EQ(list[0]->superview(), nullptr);
    EXPECT_TRUE(toasts().empty());
}

TEST_F(ToastTest, LongTextWraps) {
    std::string text(400, 'w');
    OMToast::toast(text);
    auto l = toasts().at(0);
    // In the 375-wide window the width limit is 375 - 40 for text plus 20 padding, which is 355.
    EXPECT_LE(l->bounds().width(), 375 - 40 + 20);
    EXPECT_GT(l->bounds().height(), 2 * Font::systemFont(16).lineHeight());
}

// dismissToast only queues its work. After runPending, touches are back, and the 0.2-second fade
// removes the toast.
TEST_F(ToastTest, DismissToastFadesEveryToastAndGivesTouchesBack) {
    OMToast::toast(std::string("a"));
    window->setUserInteractionEnabled(false);
    OMToast::dismissToast();
    EXPECT_EQ(toasts().size(), 1u);  // queued
    foundation::MainLoop::shared().runPending();
    EXPECT_TRUE(window->isUserInteractionEnabled());
    advance(0.2);
    EXPECT_TRUE(toasts().empty());
}

// The card is max(text width + 20, 100) wide and text height + 20 + 37 + 20 tall. The spinner's
// centre sits 15 above the card's centre and the label 8 below the spinner. The overlay fades in
// over 0.15 while the card's transform animation ends before 0.21.
TEST_F(ToastTest, OverlayTreeWithText) {
    for (auto profile : {ScreenProfile::width320(), ScreenProfile::width375(), ScreenProfile::width414()}) {
        useProfile(profile);
        OMToast::loading(std::string("加载"));
        auto list = overlays();
        ASSERT_EQ(list.size(), 1u);
        auto overlay = list[0];
        EXPECT_FALSE(window->isUserInteractionEnabled());
        EXPECT_FALSE(overlay->isUserInteractionEnabled());
        EXPECT_EQ(overlay->frame(), window->bounds());
        EXPECT_EQ(overlay->backgroundColor(), Color::black(0.25));
        EXPECT_EQ(overlay->alpha(), 1);  // model value; it fades in
        EXPECT_EQ(overlay->presentationAlpha(), 0);
        auto card = overlay->subviews().at(0);
        EXPECT_EQ(card->backgroundColor(), Color::black(0.8));
        EXPECT_EQ(card->layer().cornerRadius(), 6);
        Size m = measureText("加载", Font::systemFont(15), profile.width - 40);
        EXPECT_NEAR(card->frame().width(), std::max(m.width + 20, 100.0), 1e-9);
        EXPECT_NEAR(card->frame().height(), m.height + 20 + 37 + 20, 1e-9);
        EXPECT_NEAR(card->center().x, profile.width / 2, 1e-9);
        EXPECT_NEAR(card->center().y, profile.height / 2, 1e-9);
        auto indicator = std::dynamic_pointer_cast<ActivityIndicatorView>(card->subviews().at(0));
        ASSERT_TRUE(indicator);
        EXPECT_TRUE(indicator->isAnimating());
        EXPECT_EQ(indicator->style(), ActivityIndicatorStyle::WhiteLarge);
        EXPECT_NEAR(indicator->frame().width(), 37, 1e-9);
        EXPECT_NEAR(indicator->center().y, card->bounds().height() / 2 - 15, 1e-9);
        EXPECT_NEAR(indicator->center().x, card->bounds().width() / 2, 1e-9);
        auto label = std::dynamic_pointer_cast<Label>(card->subviews().at(1));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), "加载");
        EXPECT_EQ(label->font(), Font::systemFont(15));
        EXPECT_NEAR(label->frame().y(), indicator->frame().maxY() + 8, 1e-9);
        EXPECT_NEAR(label->center().x, indicator->center().x, 1e-9);
        ASSERT_TRUE(card->layer().animationForKey("transform"));
        advance(0.15);
        EXPECT_EQ(overlay->presentationAlpha(), 1);
        advance(0.06);
        EXPECT_FALSE(card->layer().animationForKey("transform"));
        foundation::MainLoop::shared().reset();
    }
}

// With empty text the card shrinks to 90 x 90 around the spinner. With no text, the width is max(0
// + 20, 100) = 100 and the height is 0 + 20 + 37 + 20 = 77.
TEST_F(ToastTest, OverlayCardForEmptyAndAbsentText) {
    OMToast::loading(std::string(""));
    auto card = overlays().at(0)->subviews().at(0);
    EXPECT_EQ(card->frame().size, Size(90, 90));
    auto indicator = card->subviews().at(0);
    EXPECT_EQ(indicator->center(), Point(45, 45));

    // The dismiss is run and its fade allowed to finish, so the next overlay is the only one.
    OMToast::dismiss();
    foundation::MainLoop::shared().runPending();
    advance(0.2);
    OMToast::loading(std::nullopt);
    auto absentCard = overlays().at(0)->subviews().at(0);
    EXPECT_EQ(absentCard->frame().size, Size(100, 77));
}

TEST_F(ToastTest, LoadingTwiceGivesOneOverlayAndOneDismissClearsIt) {
    OMToast::loading(std::string("a"));
    // The second call finds an overlay already on top and adds nothing.
    OMToast::loading(std::string("a"));
    EXPECT_EQ(overlays().size(), 1u);
    OMToast::dismiss();
    EXPECT_FALSE(window->isUserInteractionEnabled());  // queued
    foundation::MainLoop::shared().runPending();
    EXPECT_TRUE(window->isUserInteractionEnabled());
    advance(0.2);
    EXPECT_TRUE(overlays().empty());
}

// The toast sits above the first overlay, so the second loading does not see it and adds a second
// one. A single dismiss then fades both.
TEST_F(ToastTest, ToastOverOverlayLetsASecondOverlayInAndOneDismissFadesBoth) {
    OMToast::loading(std::string("a"));
    OMToast::toast(std::string("t"));
    EXPECT_EQ(window->subviews().back()->tag(), OMToast::kToastTag);
    OMToast::loading(std::string("b"));
    EXPECT_EQ(overlays().size(), 2u);
    OMToast::dismiss();
    foundation::MainLoop::shared().runPending();
    advance(0.2);
    EXPECT_TRUE(overlays().empty());
    EXPECT_TRUE(window->isUserInteractionEnabled());
}

// With no overlay, dismiss re-enables touches and adds nothing to the window.
TEST_F(ToastTest, DismissWithoutOverlayOnlyGivesTouchesBack) {
    window->setUserInteractionEnabled(false);
    OMToast::dismiss();
    foundation::MainLoop::shared().runPending();
    EXPECT_TRUE(window->isUserInteractionEnabled());
    EXPECT_EQ(window->subviews().size(), 0u);
}

// Once the dismiss has run, the fading overlay no longer blocks a new one. After 0.2 seconds only
// the new overlay remains, and dismissToast leaves touches off while it is up.
TEST_F(ToastTest, LoadingRightAfterDismissShowsItsOverlay) {
    OMToast::loading(std::string("a"));
    auto first = overlays().at(0);
    OMToast::dismiss();
    foundation::MainLoop::shared().runPending();
    // The first overlay is fading but no longer counts.
    OMToast::loading(std::string("b"));
    auto list = overlays();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(window->isUserInteractionEnabled());
    advance(0.2);
    list = overlays();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0], first);
    EXPECT_FALSE(window->isUserInteractionEnabled());
    // A dismissToast while an overlay is up leaves the touches off.
    OMToast::dismissToast();
    foundation::MainLoop::shared().runPending();
    EXPECT_FALSE(window->isUserInteractionEnabled());
    OMToast::dismiss();
    foundation::MainLoop::shared().runPending();
    EXPECT_TRUE(window->isUserInteractionEnabled());
}

TEST_F(ToastTest, OverlayBlocksTouches) {
    auto b = Button::create();
    b->setFrame({0, 0, 100, 100});
    int taps = 0;
    b->addTarget([&](Control&) { ++taps; }, ControlEventTouchUpInside);
    window->addSubview(b);
    OMToast::loading(std::string("a"));
    // With the window's touches off, the tap hits nothing and the button underneath never fires.
    EXPECT_EQ(window->tap({50, 50}), nullptr);
    EXPECT_EQ(taps, 0);
    OMToast::dismiss();
    foundation::MainLoop::shared().runPending();
    advance(0.2);
    window->tap({50, 50});
    EXPECT_EQ(taps, 1);
}

// The fixture's window is dropped, so no key window exists. The four calls leave the other visible
// window without subviews and with its touch setting unchanged.
TEST_F(ToastTest, NoKeyWindowActsOnNothing) {
    // A window on screen that is not the key window is left as it is.
    window.reset();
    auto other = Window::create();
    other->setHidden(false);
    ASSERT_EQ(Application::shared().keyWindow(), nullptr);
    OMToast::toast(std::string("x"));
    OMToast::loading(std::string("x"));
    settle();
    advance(3);
    settle();
    EXPECT_TRUE(other->subviews().empty());
    EXPECT_TRUE(other->isUserInteractionEnabled());

    other->setUserInteractionEnabled(false);
    OMToast::dismiss();
    OMToast::dismissToast();
    settle();
    EXPECT_FALSE(other->isUserInteractionEnabled());
    EXPECT_TRUE(other->subviews().empty());
}

}  // namespace

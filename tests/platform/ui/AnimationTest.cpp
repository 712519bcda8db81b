/*
 * Checks view animation, using a fixture whose advance moves the main loop's clock. Inside an
 * animate block the model values, alpha and frame, take their final values at once. The
 * presentation values move from old to new over the duration, and the completion runs with true
 * when they arrive. Removed animations report false on a later loop turn, and springs and
 * keyframes finish on their targets. Layer animations can stay filled forwards until removed, and
 * a layout pass inside an animation animates the frames it moves.
 */
#include <gtest/gtest.h>

#include "platform/ui/Layout.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

class AnimationTest : public UiTest {};

TEST_F(AnimationTest, ModelTakesFinalValuesAndPresentationMoves) {
    auto v = std::make_shared<View>(Rect{0, 0, 100, 100});
    window->addSubview(v);
    std::vector<bool> done;
    // The arguments give a duration of 1 second, no delay and a linear curve.
    View::animate(
        1.0, 0, AnimationOptionCurveLinear,
        [&] {
            v->setAlpha(0);
            v->setFrame({100, 0, 100, 100});
        },
        [&](bool finished) { done.push_back(finished); });
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->frame().x(), 100);
    EXPECT_EQ(v->presentationAlpha(), 1);
    advance(0.25);
    // On a linear curve, after 0.25 of 1 second, alpha moving from 1 to 0 is at 0.75 and x moving
    // from 0 to 100 is at 25.
    EXPECT_NEAR(v->presentationAlpha(), 0.75, 1e-9);
    EXPECT_NEAR(v->presentationFrame().x(), 25, 1e-9);
    EXPECT_TRUE(View::areAnimationsRunningFor(*v));
    advance(0.75);
    // The completion runs exactly once, with true, when the full second has passed.
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(v->presentationAlpha(), 0);
    EXPECT_FALSE(View::areAnimationsRunningFor(*v));
}

TEST_F(AnimationTest, DelayHoldsTheOldValue) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    bool done = false;
    // The 0.5-second animation starts after a 1-second delay. At 0.9 it has not started, and by
    // 1.5 it has ended at 0.2.
    View::animate(0.5, 1.0, 0, [&] { v->setAlpha(0.2); }, [&](bool) { done = true; });
    advance(0.9);
    EXPECT_EQ(v->presentationAlpha(), 1);
    advance(0.6);
    EXPECT_TRUE(done);
    EXPECT_NEAR(v->presentationAlpha(), 0.2, 1e-9);
}

TEST_F(AnimationTest, RemovedAnimationsFinishWithNo) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    std::vector<bool> done;
    View::animate(1, [&] { v->setAlpha(0); }, [&](bool f) { done.push_back(f); });
    // After removal the presentation jumps to the model value of 0 at once. The completion is
    // queued, reports false after runPending, and is not called again by later advances.
    v->removeAllAnimations();
    EXPECT_TRUE(done.empty());  // reported on the next turn
    foundation::MainLoop::shared().runPending();
    EXPECT_EQ(done, std::vector<bool>{false});
    EXPECT_EQ(v->presentationAlpha(), 0);
    advance(2);
    EXPECT_EQ(done.size(), 1u);
}

TEST_F(AnimationTest, CompletionRunsEvenWhenNothingChanged) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    double at = -1;
    // Setting alpha to its current value changes nothing, yet the completion still waits the full
    // 0.2 seconds.
    View::animate(0.2, [&] { v->setAlpha(1); }, [&](bool) { at = foundation::MainLoop::shared().now(); });
    advance(0.1);
    EXPECT_EQ(at, -1);
    advance(0.1);
    EXPECT_NEAR(at, 0.2, 1e-9);
}

TEST_F(AnimationTest, SpringAndKeyframesEndOnTheirValues) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    bool springDone = false;
    // Halfway through, the scale is already above 1.5, ahead of where a linear change would be; at
    // the end it is exactly 2.
    View::animateWithSpring(0.5, 0, 0.5, 3, 0, [&] { v->setTransform(Transform::scale(2, 2)); },
                            [&](bool f) { springDone = f; });
    advance(0.25);
    EXPECT_GT(v->presentationTransform().a, 1.5);
    advance(0.25);
    EXPECT_TRUE(springDone);
    EXPECT_EQ(v->presentationTransform(), Transform::scale(2, 2));

    // Each keyframe takes half of the second: alpha goes from 1 to 0 up to 0.5, then from 0 back
    // to 1. The readings are 0.5, 0, 0.5 and then 1.
    View::animateKeyframes(1, 0, 0, [&] {
        View::addKeyframe(0, 0.5, [&] { v->setAlpha(0); });
        View::addKeyframe(0.5, 0.5, [&] { v->setAlpha(1); });
    });
    advance(0.25);
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-9);
    advance(0.25);
    EXPECT_NEAR(v->presentationAlpha(), 0, 1e-9);
    advance(0.25);
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-9);
    advance(0.25);
    EXPECT_EQ(v->presentationAlpha(), 1);
}

TEST_F(AnimationTest, LayerKeyframeAnimationFillsAndRemoves) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    LayerAnimation a;
    a.transforms = {Transform::scale(0.1, 0.1), Transform::identity()};
    a.duration = 0.2;
    bool finished = false;
    a.completion = [&](bool f) { finished = f; };
    // Adding the animation applies its first value at once. Halfway through 0.2 seconds the scale
    // is 0.1 + 0.45 = 0.55.
    v->layer().addAnimation(a, "pop");
    EXPECT_NEAR(v->presentationTransform().a, 0.1, 1e-9);
    advance(0.1);
    EXPECT_NEAR(v->presentationTransform().a, 0.55, 1e-9);
    advance(0.1);
    EXPECT_TRUE(finished);
    // By default a finished animation is removed, so its key is gone and the transform returns to
    // the model's identity.
    EXPECT_EQ(v->layer().animationForKey("pop"), nullptr);
    EXPECT_EQ(v->presentationTransform(), Transform::identity());

    // This reuses a. With removedOnCompletion off and fillForwards on, the final scale of 3 stays
    // after 0.3 seconds, longer than the 0.2 duration, until removeAnimation restores the model
    // value.
    a.removedOnCompletion = false;
    a.fillForwards = true;
    a.transforms = {Transform::identity(), Transform::scale(3, 3)};
    v->layer().addAnimation(a, "grow");
    advance(0.3);
    ASSERT_NE(v->layer().animationForKey("grow"), nullptr);
    EXPECT_EQ(v->presentationTransform(), Transform::scale(3, 3));
    v->layer().removeAnimation("grow");
    EXPECT_EQ(v->presentationTransform(), Transform::identity());
}

TEST_F(AnimationTest, LayoutInsideAnAnimationAnimatesTheFrames) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 300});
    window->addSubview(root);
    auto v = std::make_shared<View>();
    root->addSubview(v);
    v->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalTo(*root);
        make.size().equalTo(Size{10, 10});
    });
    window->layoutIfNeeded();
    // Only the left offset changes, to 100. A layout pass inside animate sets the model frame at
    // once, and the presentation frame reaches 50 halfway through.
    v->updateConstraints([&](ConstraintMaker& make) { make.left().equalTo(*root).offset(100); });
    View::animate(1, 0, AnimationOptionCurveLinear, [&] { window->layoutIfNeeded(); });
    EXPECT_EQ(v->frame().x(), 100);
    advance(0.5);
    EXPECT_NEAR(v->presentationFrame().x(), 50, 1e-9);
}

}  // namespace

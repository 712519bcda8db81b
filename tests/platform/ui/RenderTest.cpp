/*
 * Draws view trees with renderView and samples pixels to check what views and layers paint. The
 * checks cover background, corner radius, alpha, border, transform, clipping, gradient, image
 * content mode and text. They also cover a navigation bar title view and an animation still in
 * progress.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Render.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

// True when each of the four channels, alpha included, lies within tol of want; tol is 0.02 unless
// given.
bool near(Color c, Color want, double tol = 0.02) {
    return std::abs(c.red - want.red) < tol && std::abs(c.green - want.green) < tol &&
           std::abs(c.blue - want.blue) < tol && std::abs(c.alpha - want.alpha) < tol;
}

class RenderTest : public UiTest {};

TEST_F(RenderTest, BackgroundsCornersAlphaBordersAndTransforms) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    root->setBackgroundColor(Color::white());
    auto rounded = std::make_shared<View>(Rect{0, 0, 40, 40});
    rounded->setBackgroundColor(Color::red_());
    // A radius of half the 40-point side makes a circle. (1, 1) lies about 27 points from its
    // centre (20, 20), which is outside the radius.
    rounded->layer().setCornerRadius(20);
    auto faded = std::make_shared<View>(Rect{50, 0, 40, 40});
    faded->setBackgroundColor(Color::black());
    // Black at alpha 0.5 over the white root blends to grey 0.5.
    faded->setAlpha(0.5);
    auto bordered = std::make_shared<View>(Rect{0, 50, 40, 40});
    // With no background only the 2-point blue border paints, so x 0 is blue and the interior
    // point (20, 70) shows the root's white.
    bordered->layer().setBorderWidth(2);
    bordered->layer().setBorderColor(Color::blue_());
    auto scaled = std::make_shared<View>(Rect{50, 50, 40, 40});
    scaled->setBackgroundColor(Color::green_());
    // Scaling about the centre (70, 70) leaves a 20-point square from 60 to 80, so (55, 55) stays
    // uncovered.
    scaled->setTransform(Transform::scale(0.5, 0.5));
    for (auto& v : {rounded, faded, bordered, scaled}) root->addSubview(v);
    auto img = renderView(*root, 1);
    ASSERT_TRUE(img);
    EXPECT_TRUE(near(img->pixelAt(20, 20), Color::red_()));
    EXPECT_TRUE(near(img->pixelAt(1, 1), Color::white()));  // outside the circle
    EXPECT_TRUE(near(img->pixelAt(70, 20), Color::grey(0.5)));
    EXPECT_TRUE(near(img->pixelAt(0, 70), Color::blue_()));
    EXPECT_TRUE(near(img->pixelAt(20, 70), Color::white()));
    EXPECT_TRUE(near(img->pixelAt(70, 70), Color::green_()));
    EXPECT_TRUE(near(img->pixelAt(55, 55), Color::white()));  // shrunk away from its corner
}

TEST_F(RenderTest, ClippingGradientImagesAndText) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    root->setBackgroundColor(Color::white());
    auto clip = std::make_shared<View>(Rect{0, 0, 50, 50});
    clip->setClipsToBounds(true);
    auto big = std::make_shared<View>(Rect{0, 0, 100, 100});
    big->setBackgroundColor(Color::black());
    clip->addSubview(big);
    auto grad = std::make_shared<View>(Rect{50, 0, 50, 50});
    // The gradient runs from (0, 0) to (1, 0), black at the left edge to white at the right. So 2
    // points in, red is below 0.1, and 48 points in, it is above 0.9.
    grad->layer().setGradient(Gradient{{Color::black(), Color::white()}, {}, {0, 0}, {1, 0}, std::nullopt});
    auto square = Image::create({10, 10}, 1, false, [](graphics::Canvas& c) { c.fillRect({0, 0, 10, 10}, Color::blue_()); });
    auto iv = std::make_shared<ImageView>(square);
    iv->setFrame({0, 50, 50, 50});
    iv->setContentMode(ContentMode::Center);
    auto label = std::make_shared<Label>(Rect{50, 50, 50, 50});
    label->setText("字");
    label->setFont(Font::boldSystemFont(30));
    label->setTextAlignment(TextAlignment::Center);
    for (auto& v : std::vector<std::shared_ptr<View>>{clip, grad, iv, label}) root->addSubview(v);
    // At scale 2, a 100-point view is 200 pixels wide; colorAtPoint takes points while pixelAt
    // takes pixels.
    auto img = renderView(*root, 2);
    EXPECT_EQ(img->pixelWidth(), 200);
    EXPECT_TRUE(near(img->colorAtPoint(25, 25), Color::black()));
    EXPECT_TRUE(near(img->colorAtPoint(25, 75), Color::blue_()));
    // The 10-point image sits centred at x 20 to 30 and y 70 to 80 in the root, so (5, 55) shows
    // the root's white.
    EXPECT_TRUE(near(img->colorAtPoint(5, 55), Color::white()));  // centred, not stretched
    EXPECT_LT(img->colorAtPoint(52, 25).red, 0.1);
    EXPECT_GT(img->colorAtPoint(98, 25).red, 0.9);
    int dark = 0;
    // Pixels 100 to 200 cover the label's 50-point square at scale 2; more than 200 dark pixels
    // mean the glyph was drawn.
    for (int y = 100; y < 200; ++y) {
        for (int x = 100; x < 200; ++x) dark += img->pixelAt(x, y).red < 0.3 ? 1 : 0;
    }
    EXPECT_GT(dark, 200);
    // The clipped child did not paint outside its clipping parent.
    EXPECT_TRUE(near(img->colorAtPoint(45, 55), Color::white()) || near(img->colorAtPoint(45, 55), Color::blue_()));
}

TEST_F(RenderTest, ATitleViewLaidOutBeforeTheBarHasAWidthShowsOnceItHasOne) {
    auto screen = std::make_shared<ViewController>();
    auto title = std::make_shared<Label>(Rect{0, 0, 200, 44});
    title->setText("选择学校");
    title->setFont(Font::systemFont(20));
    title->setTextColor(Color::white());
    title->setTextAlignment(TextAlignment::Center);
    screen->navigationItem().setTitleView(title);
    // The bar takes the title view while it has no width of its own yet.
    auto nav = std::make_shared<NavigationController>(screen);
    nav->navigationBar()->setBarTintColor(Color::rgb255(0x3d, 0xd1, 0x87));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();

    EXPECT_EQ(title->frame().width(), 200);
    // A null view converts to window coordinates, and the title's centre must be within half a
    // point of 375 / 2.
    Rect inWindow = title->convertRectToView(title->bounds(), nullptr);
    EXPECT_NEAR(inWindow.center().x, window->bounds().width() / 2, 0.5);
    auto img = renderView(*window, 1);
    ASSERT_TRUE(img);
    int white = 0;
    for (int y = int(inWindow.minY()); y < int(inWindow.maxY()); ++y) {
        // Counts near-white pixels inside the title's rect over the tinted bar, using a looser
        // tolerance of 0.1.
        for (int x = int(inWindow.minX()); x < int(inWindow.maxX()); ++x) white += near(img->pixelAt(x, y), Color::white(), 0.1);
    }
    EXPECT_GT(white, 20) << "the title's letters are drawn";
}

TEST_F(RenderTest, AnimationsRenderTheirPresentValues) {
    auto root = std::make_shared<View>(Rect{0, 0, 10, 10});
    root->setBackgroundColor(Color::white());
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    v->setBackgroundColor(Color::black());
    root->addSubview(v);
    View::animate(1, 0, AnimationOptionCurveLinear, [&] { v->setAlpha(0); });
    // This is halfway through the one-second linear fade on the manual clock. The render shows
    // alpha 0.5, grey over white, not the final 0 set in the block.
    advance(0.5);
    EXPECT_TRUE(near(renderView(*root, 1)->pixelAt(5, 5), Color::grey(0.5)));
}

}  // namespace

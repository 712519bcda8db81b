/*
 * Tests the button layout helpers and the image helpers. setImagePosition sets a button's image,
 * title and content edge insets for a position and spacing, and it takes the title size from the
 * installed text measurer. The factories build a button with images, title colours and a bordered
 * image layer, and they stack the image over the title. The image helpers render solid, rounded
 * and gradient images, and the test reads their pixels back.
 */
#include <gtest/gtest.h>

#include "common/ui/UIButtonOMCustom.h"
#include "common/ui/UIImageExtend.h"
#include "platform/graphics/Canvas.h"
#include "platform/text/TextMeasure.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

// Makes an image of size s filled black by drawing on a canvas, at scale 1 unless given.
std::shared_ptr<Image> solid(Size s, double scale = 1) {
    return Image::create(s, scale, false, [&](graphics::Canvas& c) { c.fillRect({0, 0, s.width, s.height}, Color::black()); });
}

// Checks insets in top, left, bottom, right order within 1e-9.
void expectInsets(const EdgeInsets& e, double t, double l, double b, double r) {
    EXPECT_NEAR(e.top, t, 1e-9);
    EXPECT_NEAR(e.left, l, 1e-9);
    EXPECT_NEAR(e.bottom, b, 1e-9);
    EXPECT_NEAR(e.right, r, 1e-9);
}

class ButtonHelpers : public UiTest {};

TEST_F(ButtonHelpers, ImageLeftIgnoresSizes) {
    // Position 1 with spacing 10 must give the same insets with no image and with 20 and 50 point
    // images that have titles of 4 and 10 characters. Half the spacing, 5, moves the image left
    // and the title right, and pads the content on both sides.
    for (double w : {0.0, 20.0, 50.0}) {
        auto b = Button::create();
        if (w > 0) b->setImage(solid({w, w}), ControlStateNormal);
        b->setTitle(std::string(size_t(w / 5), 'x'), ControlStateNormal);
        setImagePosition(*b, 1, 10);
        expectInsets(b->imageEdgeInsets(), 0, -5, 0, 5);
        expectInsets(b->titleEdgeInsets(), 0, 5, 0, -5);
        expectInsets(b->contentEdgeInsets(), 0, 5, 0, 5);
    }
}

// Measures every text as 40 x 16 and remembers what it was asked.
struct FixedTitleMeasurer final : text::TextMeasurer {
    mutable std::string asked;
    mutable text::FontDescription font;
    // Starts at -1 by -1 so a call that passes 0 by 0 can be told apart from no call.
    mutable text::Size limit{-1, -1};
    text::Size measure(std::string_view utf8, const text::FontDescription& f, text::Size l) const override {
        asked = utf8;
        font = f;
        limit = l;
        return {40, 16};
    }
};

TEST_F(ButtonHelpers, ImageAboveUsesMeasuredTitle) {
    // Saves the installed measurer and restores it right after setImagePosition, so only that call
    // sees the fixed size.
    auto saved = text::textMeasurer();
    auto measurer = std::make_shared<FixedTitleMeasurer>();
    text::setTextMeasurer(measurer);
    auto b = Button::create();
    b->setImage(solid({20, 20}), ControlStateNormal);
    b->setTitle("首页", ControlStateNormal);
    b->titleLabel()->setFont(Font::boldSystemFont(13));
    setImagePosition(*b, 0, 6);
    text::setTextMeasurer(saved);

    // Position 0 puts the image above. With a 20 point image, a 40 x 16 title and spacing 6, the
    // image top is -(20/2 + 6/2) = -13 and the title top is 16/2 + 6/2 = 11, each bottom being the
    // negative of its top.
    expectInsets(b->imageEdgeInsets(), -13, 19, 13, -19);
    expectInsets(b->titleEdgeInsets(), 11, -10, -11, 10);
    expectInsets(b->contentEdgeInsets(), 13, -10, 9, -10);
    // The title is measured on one unlimited line in the label's own font.
    EXPECT_EQ(measurer->asked, "首页");
    EXPECT_EQ(measurer->font.size, 13);
    EXPECT_TRUE(measurer->font.bold);
    EXPECT_EQ(measurer->limit, (text::Size{0, 0}));
}

TEST_F(ButtonHelpers, ImageAboveWithoutTitle) {
    auto b = Button::create();
    b->setImage(solid({20, 20}), ControlStateNormal);
    // With no title: tw = th = 0.
    setImagePosition(*b, 0, 6);
    // The title top is 0/2 + 6/2 = 3.
    expectInsets(b->imageEdgeInsets(), -13, -1, 13, 1);
    expectInsets(b->titleEdgeInsets(), 3, -10, -3, 10);
    expectInsets(b->contentEdgeInsets(), 13, 0, 6 - 13, 0);
    // The image then sits above the centre: its rect moves up by 13.
    b->setFrame({0, 0, 100, 100});
    b->layoutSubviews();
    EXPECT_NEAR(b->imageView()->frame().midY(), 47, 1e-9);
}

TEST_F(ButtonHelpers, OtherPositionsOnlyReassignNormalState) {
    auto b = Button::create();
    b->setSelected(true);
    b->setTitle("sel", ControlStateSelected);
    b->setImageEdgeInsets({1, 2, 3, 4});
    // An unknown position, 7, leaves the insets as they were, and afterwards the normal state's
    // title is sel, the selected state's title.
    setImagePosition(*b, 7, 10);
    EXPECT_EQ(b->titleForState(ControlStateNormal), "sel");
    expectInsets(b->imageEdgeInsets(), 1, 2, 3, 4);
}

TEST_F(ButtonHelpers, FactoriesStackImageOverTitle) {
    auto img = solid({24, 24});
    // The bounds overload uses an 11 point system font, a 2 point border with radius 3 on the
    // image and a clear background, and it gives the selected title the last colour.
    auto b = createButtonWithBounds({0, 0, 60, 70}, img, img, "首页", Color::black(), Color::red_());
    EXPECT_EQ(b->bounds(), Rect(0, 0, 60, 70));
    EXPECT_EQ(b->titleLabel()->font(), Font::systemFont(11));
    EXPECT_EQ(b->imageView()->layer().borderWidth(), 2);
    EXPECT_EQ(b->imageView()->layer().cornerRadius(), 3);
    EXPECT_EQ(b->backgroundColor(), Color::clear());
    EXPECT_EQ(b->titleColorForState(ControlStateSelected), Color::red_());
    // H = image height + title height + gap, from the frames before the insets.
    double th = measureText("首页", Font::systemFont(11), 0, 1).height;
    double tw = measureText("首页", Font::systemFont(11), 0, 1).width;
    double h = 24 + th + 5;
    expectInsets(b->imageEdgeInsets(), -(h - 24), 0, 0, -tw);
    expectInsets(b->titleEdgeInsets(), 0, -24, -(h - th), 0);
    // The image ends up above the title.
    EXPECT_LT(b->imageView()->frame().maxY(), b->titleLabel()->frame().maxY());

    // This overload takes the font size, 13, instead of the fixed 11.
    auto c = createButtonWithBounds({0, 0, 60, 70}, img, img, img, "t", 13, Color::black(), Color::black(),
                                    Color::black());
    EXPECT_EQ(c->titleLabel()->font(), Font::systemFont(13));
    // createButton takes a position and spacing, leaves the frame empty and applies the insets
    // setImagePosition gives for position 1 and spacing 10.
    auto d = createButton(1, 10, img, img, img, "t", Font::boldSystemFont(9), Color::black(), Color::black(),
                          Color::black());
    EXPECT_EQ(d->frame(), Rect());
    expectInsets(d->imageEdgeInsets(), 0, -5, 0, 5);
}

TEST(ImageHelpers, PixelsReadBack) {
    // The 375 wide profile gives the main screen scale 2, which the sized images use.
    mainScreenProfile() = ScreenProfile::width375();
    // With no size the image is a single pixel at scale 1, and 255 red reads back as component 1.
    auto one = gm_imageWithColor(Color::rgb255(255, 0, 0));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pixelWidth(), 1);
    EXPECT_EQ(one->scale(), 1);
    EXPECT_EQ(one->pixelAt(0, 0), Color::rgba(1, 0, 0, 1));

    // A zero or negative dimension or a missing colour gives nullptr.
    EXPECT_EQ(gm_imageWithColor(Color::white(), {0, 10}), nullptr);
    EXPECT_EQ(gm_imageWithColor(std::nullopt, {10, 10}), nullptr);
    EXPECT_EQ(gm_createImageWithColor(Color::white(), {10, -1}, 2), nullptr);

    // 10 x 4 points at scale 2 is 20 x 8 pixels, and the colour's half alpha is kept in each
    // pixel.
    auto sized = gm_imageWithColor(Color::rgb255(0, 0, 255, 0.5), {10, 4});
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->pixelWidth(), 20);  // main screen scale 2
    EXPECT_EQ(sized->pixelHeight(), 8);
    Color p = sized->pixelAt(19, 7);
    EXPECT_NEAR(p.blue, 1, 0.01);
    EXPECT_NEAR(p.alpha, 0.5, 0.01);

    // Radius 10 on a 20 point square leaves the corner pixel transparent.
    auto rounded = gm_createImageWithColor(Color::rgb255(0, 255, 0), {20, 20}, 10);
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->pixelAt(0, 0).alpha, 0);       // corner cut away
    EXPECT_EQ(rounded->pixelAt(20, 20), Color::rgba(0, 1, 0, 1));  // middle filled

    // Direction 0 runs the gradient top to bottom. Red is near 0 at row 1, near 1 at row 98 and
    // about 0.5 midway, and it is equal across a row. A 10 point width gives 10 pixels, and the
    // image is opaque.
    auto vertical = gm_gradientImageWithBounds({5, 5, 10, 100}, {Color::black(), Color::white()}, 0);
    ASSERT_TRUE(vertical);
    EXPECT_EQ(vertical->pixelWidth(), 10);
    EXPECT_TRUE(vertical->isOpaque());
    EXPECT_LT(vertical->pixelAt(5, 1).red, 0.05);
    EXPECT_GT(vertical->pixelAt(5, 98).red, 0.95);
    EXPECT_NEAR(vertical->pixelAt(5, 50).red, 0.5, 0.03);
    EXPECT_NEAR(vertical->pixelAt(0, 50).red, vertical->pixelAt(9, 50).red, 1e-9);

    // Direction 1 runs left to right through three stops: red at the left, green in the middle and
    // blue at the right, constant down each column.
    auto horizontal = gm_gradientImageWithBounds({0, 0, 100, 4}, {Color::red_(), Color::green_(), Color::blue_()}, 1);
    EXPECT_GT(horizontal->pixelAt(0, 2).red, 0.95);
    EXPECT_GT(horizontal->pixelAt(50, 2).green, 0.9);
    EXPECT_GT(horizontal->pixelAt(99, 2).blue, 0.95);
    EXPECT_NEAR(horizontal->pixelAt(50, 0).green, horizontal->pixelAt(50, 3).green, 1e-9);
}

}  // namespace

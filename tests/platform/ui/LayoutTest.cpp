/*
 * Lays out small view trees with the constraint maker and checks the solved frames against
 * hand-worked numbers. Each test adds its views under the fixture's key window and attaches
 * constraints with makeConstraints. It then calls layoutIfNeeded on the window and reads frames.
 * The cases cover anchors with offsets and multipliers, equalities and inequalities at different
 * priorities, content hugging and compression resistance against a competing width, and a wrapping
 * label whose height follows from its solved width.
 */
#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/Layout.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

class LayoutTest : public UiTest {};

TEST_F(LayoutTest, EdgesCentresSizesOffsetsAndMultipliers) {
    auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
    window->addSubview(root);
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto c = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    a->addSubview(c);
    // a: centerX on root gives 375 / 2 - 38 / 2 = 168.5, and top is 0 + 107.
    a->makeConstraints([&](ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        make.top().equalTo(root->topAnchor()).offset(107);
        make.size().equalTo(Size{38, 42});
    });
    // b: left = 168.5 + 38 + 6 = 212.5; centerY matches a's 107 + 21 = 128, so with height 10 its
    // y is 123; width is 2 * 38 = 76.
    b->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(a->rightAnchor()).offset(6);
        make.centerY().equalTo(*a);
        make.width().equalTo(*a).multipliedBy(2);
        make.height().equalTo(10);
    });
    // Insets read as top, left, bottom, right, so c gets x 2, y 1, width 38 - 2 - 4 = 32 and
    // height 42 - 1 - 3 = 38.
    c->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(*a).insets({1, 2, 3, 4}); });
    window->layoutIfNeeded();
    expectRect(a->frame(), 168.5, 107, 38, 42);
    expectRect(b->frame(), 212.5, 123, 76, 10);
    // c is inside a: its frame is in a's coordinates.
    expectRect(c->frame(), 2, 1, 32, 38);
}

TEST_F(LayoutTest, SideLabelsKeepTheirTextAndTheMiddleTakesTheRest) {
    auto bar = std::make_shared<View>(Rect{0, 0, 375, 44});
    window->addSubview(bar);
    auto left = std::make_shared<Label>();
    auto mid = std::make_shared<Label>();
    auto right = std::make_shared<Label>();
    for (auto& l : {left, mid, right}) {
        l->setFont(Font::systemFont(14));
        bar->addSubview(l);
    }
    left->setText("取消");
    right->setText("完成");
    mid->setText(std::string(200, 'x'));
    // The side labels hug and resist compression at 750, while mid resists compression only at
    // 250. The 200-character middle text is therefore the one cut to fit.
    left->setContentHuggingPriority(750, LayoutAxis::Horizontal);
    left->setContentCompressionResistancePriority(750, LayoutAxis::Horizontal);
    right->setContentHuggingPriority(750, LayoutAxis::Horizontal);
    right->setContentCompressionResistancePriority(750, LayoutAxis::Horizontal);
    mid->setContentCompressionResistancePriority(250, LayoutAxis::Horizontal);
    left->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(bar->leftAnchor()).offset(10);
        make.top().bottom().equalTo(*bar);
    });
    mid->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(left->rightAnchor()).offset(10);
        make.top().bottom().equalTo(*bar);
    });
    // The chain 10 + left + 10 + mid + 10 + right + 10 = 375 fixes mid's width once both side
    // labels keep their text widths.
    right->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(mid->rightAnchor()).offset(10);
        make.right().equalTo(bar->rightAnchor()).offset(-10);
        make.top().bottom().equalTo(*bar);
    });
    window->layoutIfNeeded();
    double textWidth = measureText("取消", Font::systemFont(14)).width;
    EXPECT_NEAR(left->frame().width(), textWidth, 1e-6);
    EXPECT_NEAR(right->frame().width(), textWidth, 1e-6);
    EXPECT_NEAR(right->frame().maxX(), 365, 1e-6);
    EXPECT_NEAR(mid->frame().x(), 10 + textWidth + 10, 1e-6);
    EXPECT_NEAR(mid->frame().maxX(), right->frame().x() - 10, 1e-6);
    EXPECT_NEAR(left->frame().height(), 44, 1e-6);

    // A short title: the middle still takes what remains.
    mid->setText("标题");
    window->layoutIfNeeded();
    // This is 375 minus the four 10-point gaps and both side widths. Because the chain holds, mid
    // stretches past its short text.
    EXPECT_NEAR(mid->frame().width(), 375 - 40 - 2 * textWidth, 1e-6);
}

TEST_F(LayoutTest, InequalitiesAndPriorities) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 300});
    window->addSubview(root);
    auto v = std::make_shared<View>();
    root->addSubview(v);
    v->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalTo(*root);
        // The low-priority 50 loses to the minimum of 80, and the height given no priority wins
        // over 40 at 500, giving 80 x 20.
        make.width().equalTo(50).priorityLow();
        make.width().greaterThanOrEqualTo(80);
        make.height().equalTo(20);
        make.height().equalTo(40).priority(500);
    });
    window->layoutIfNeeded();
    expectRect(v->frame(), 0, 0, 80, 20);
}

TEST_F(LayoutTest, HuggingAndCompressionEachHoldAtTheirOwnPriority) {
    // (wanted width, its priority, hugging, compression) -> width, for a label whose
    // text is `text` wide.
    struct Case {
        double wanted;
        float priority;
        float hug;
        float compression;
        bool text;  // true: the text's width; false: the wanted width
    };
    // Hugging only resists growing past the text width, and compression only resists shrinking
    // below it. Each row sets one of them against the width wanted at 500, and the larger priority
    // wins.
    const Case cases[] = {
        {300, 500, 250, 750, false},  // hugging 250 gives way to a 500 that widens
        {300, 500, 750, 750, true},   // hugging 750 holds
        {10, 500, 250, 750, true},    // compression 750 holds against a 500 that narrows
        {10, 500, 250, 250, false},   // compression 250 gives way
    };
    for (const auto& c : cases) {
        auto root = std::make_shared<View>(Rect{0, 0, 375, 100});
        window->addSubview(root);
        auto l = std::make_shared<Label>();
        l->setText("标题文字");
        l->setContentHuggingPriority(c.hug, LayoutAxis::Horizontal);
        l->setContentCompressionResistancePriority(c.compression, LayoutAxis::Horizontal);
        root->addSubview(l);
        l->makeConstraints([&](ConstraintMaker& make) {
            make.left().top().equalTo(*root);
            make.width().equalTo(c.wanted).priority(c.priority);
        });
        window->layoutIfNeeded();
        double text = l->intrinsicContentSize().width;
        EXPECT_NEAR(l->frame().width(), c.text ? text : c.wanted, 1e-6)
            << c.wanted << " at " << c.priority << ", hug " << c.hug << ", compression " << c.compression;
        // Each case adds its own root to the shared window; removing it keeps that case's views
        // out of the next case's layout.
        root->removeFromSuperview();
    }
}

TEST_F(LayoutTest, MultiLineLabelTakesItsHeightFromTheSolvedWidth) {
    auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
    window->addSubview(root);
    auto l = std::make_shared<Label>();
    l->setNumberOfLines(2);
    l->setFont(Font::boldSystemFont(19));
    l->setText("一个很长很长的学校名称会在两百点宽的标签里折成两行显示出来");
    root->addSubview(l);
    l->makeConstraints([&](ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        make.top().equalTo(root->topAnchor()).offset(10);
        // No height is given, so it comes from the text wrapped at the solved 200-point width. The
        // test expects two lines of the font's line height, within half a point.
        make.width().equalTo(200);
    });
    window->layoutIfNeeded();
    double line = Font::boldSystemFont(19).lineHeight();
    EXPECT_NEAR(l->frame().width(), 200, 1e-6);
    EXPECT_NEAR(l->frame().height(), 2 * line, 0.5);
}

}  // namespace

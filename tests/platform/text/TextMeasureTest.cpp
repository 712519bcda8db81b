#include <gtest/gtest.h>

#include "platform/text/TextMeasure.h"

namespace {

using text::FontDescription;
using text::Size;

TEST(TextMeasure, EstimateGrowsWithTextAndWrapsAtTheWidth) {
    text::EstimateTextMeasurer m;
    FontDescription font{"", 10, false};
    const Size wide{1000, 1000};

    EXPECT_EQ(m.measure("", font, wide), (Size{0, 0}));
    Size one = m.measure("abc", font, wide);
    EXPECT_GT(one.width, 0);
    EXPECT_DOUBLE_EQ(one.height, 12);
    EXPECT_GT(m.measure("abcdef", font, wide).width, one.width);
    // Bold and wide characters take more room.
    EXPECT_GT(m.measure("abc", FontDescription{"", 10, true}, wide).width, one.width);
    EXPECT_GT(m.measure("中文字", font, wide).width, one.width);

    // Word wrapping: three words in a narrow box take three lines, none wider than the box.
    Size wrapped = m.measure("aaaa bbbb cccc", font, Size{25, 1000});
    EXPECT_LE(wrapped.width, 25);
    EXPECT_DOUBLE_EQ(wrapped.height, 36);
    // A word longer than the line breaks inside.
    Size longWord = m.measure("aaaaaaaaaaaa", font, Size{25, 1000});
    EXPECT_LE(longWord.width, 25);
    EXPECT_GT(longWord.height, 12);
    // Hard line breaks, and the height limit.
    EXPECT_DOUBLE_EQ(m.measure("a\nb\nc", font, wide).height, 36);
    EXPECT_DOUBLE_EQ(m.measure("a\nb\nc", font, Size{1000, 20}).height, 20);
}

class FixedMeasurer : public text::TextMeasurer {
public:
    Size measure(std::string_view, const FontDescription& font, Size limit) const override {
        return Size{std::min(limit.width, 42.0), font.size};
    }
};

TEST(TextMeasure, ProcessWideMeasurerIsReplaceable) {
    FontDescription font{"Noto Sans", 13, false};
    text::setTextMeasurer(std::make_shared<FixedMeasurer>());
    EXPECT_EQ(text::measureText("anything", font, Size{100, 100}), (Size{42, 13}));
    EXPECT_EQ(text::measureText("anything", font, Size{30, 100}), (Size{30, 13}));
    text::setTextMeasurer(nullptr);
    EXPECT_NE(text::measureText("anything", font, Size{100, 100}), (Size{42, 13}));
}

}  // namespace

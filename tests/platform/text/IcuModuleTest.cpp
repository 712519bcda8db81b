#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <string>

#include "platform/text/IcuFunctions.h"
#include "platform/text/TextMeasure.h"
#include "platform/text/Unicode.h"

namespace {

// ASCII is answered without ICU; every answer must be the one ICU gives.
TEST(IcuModule, AsciiAnswersAreIcusOwn) {
    const text::IcuFunctions* icu = text::icu();
    ASSERT_NE(icu, nullptr);
    const auto digits = text::CharacterSet::decimalDigits();
    const auto blanks = text::CharacterSet::whitespaces();
    const auto blanksAndNewlines = text::CharacterSet::whitespacesAndNewlines();
    for (char32_t c = 0; c < 0x80; ++c) {
        SCOPED_TRACE(int(c));
        const int type = icu->charType(c);
        EXPECT_EQ(digits.contains(c), type == U_DECIMAL_DIGIT_NUMBER);
        EXPECT_EQ(blanks.contains(c), c == U'\t' || type == U_SPACE_SEPARATOR);
        EXPECT_EQ(blanksAndNewlines.contains(c), (c >= 0x09 && c <= 0x0D) || c == 0x85 || type == U_SPACE_SEPARATOR ||
                                                     type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR);
        EXPECT_EQ(text::caseFoldedCharacters(std::u16string(1, char16_t(c))), std::u32string(1, icu->foldCase(c)));
        const std::string one(1, char(c));
        const std::u16string wide(1, char16_t(c));
        for (char32_t d = 0; d < 0x80; ++d) {
            const std::string other(1, char(d));
            ASSERT_EQ(text::equalsIgnoringCase(one + "a", other + "A"),
                      icu->equalsIgnoringCase(wide + u"a", std::u16string(1, char16_t(d)) + u"A"))
                << int(d);
        }
    }
    // A narrow answer below U+1100, as ICU gives it, keeps the estimate's width.
    for (char32_t c = 0x80; c < 0x1100; ++c) ASSERT_FALSE(icu->isWide(c)) << int(c);
}

// Non-ASCII texts go to ICU: full case folding and Unicode categories.
TEST(IcuModule, OtherTextsReachIcu) {
    EXPECT_TRUE(text::equalsIgnoringCase("Straße", "STRASSE"));
    EXPECT_TRUE(text::equalsIgnoringCase("k", "\u212A"));  // the Kelvin sign folds to k
    EXPECT_FALSE(text::equalsIgnoringCase("k", "\u212Ax"));
    EXPECT_TRUE(text::CharacterSet::decimalDigits().contains(U'\u0663'));  // Arabic-Indic three
    EXPECT_TRUE(text::CharacterSet::whitespaces().contains(U'\u3000'));
    EXPECT_TRUE(text::CharacterSet::whitespacesAndNewlines().contains(U'\u2028'));
}

// What a start-up does with ASCII texts must not load ICU (the loader's biggest share).
TEST(IcuModuleDeathTest, AsciiWorkLeavesItUnloaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            text::trim("  Sign in \n");
            text::findCaseInsensitive(u"Account Name", u"name");
            text::equalsIgnoringCase("Password", "PASSWORD");
            text::EstimateTextMeasurer().measure("Forgot password?", {}, {100, 1000});
            std::exit(dlopen(KELVO_ICU_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

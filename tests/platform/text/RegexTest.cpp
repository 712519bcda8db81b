/*
 * Checks text::Regex: matching a whole string, searching within it, and locating the first match,
 * with positions counted in UTF-16 units. A pattern that fails to compile reports this through
 * ok() and error() and then matches nothing. Copies use the same compiled pattern.
 */
#include <gtest/gtest.h>

#include "platform/text/Regex.h"

namespace {

TEST(Regex, WholeMatchAgainstSearch) {
    text::Regex digits("\\d{3}");
    ASSERT_TRUE(digits.ok());
    EXPECT_TRUE(digits.matchesWhole("123"));
    // matchesWhole needs the pattern to cover the entire input, so "1234" fails; search in the
    // next lines accepts a match anywhere.
    EXPECT_FALSE(digits.matchesWhole("1234"));
    EXPECT_FALSE(digits.matchesWhole("a123"));
    EXPECT_TRUE(digits.search("a123b"));
    EXPECT_FALSE(digits.search("12a"));
}

TEST(Regex, CaseOption) {
    text::Regex strict("abc");
    // The true argument makes matching ignore case.
    text::Regex loose("abc", true);
    EXPECT_FALSE(strict.matchesWhole("ABC"));
    EXPECT_TRUE(loose.matchesWhole("ABC"));
    EXPECT_TRUE(loose.search("xAbCx"));
}

TEST(Regex, CompileFailureIsReportedAndMatchesNothing) {
    // The bad patterns are an unclosed group, an unfinished class, reversed repeat bounds and a
    // quantifier with nothing before it.
    for (const char* bad : {"(", "[a-", "a{2,1}", "*x"}) {
        text::Regex r(bad);
        EXPECT_FALSE(r.ok()) << bad;
        EXPECT_FALSE(r.error().empty()) << bad;
        EXPECT_FALSE(r.matchesWhole(bad));
        EXPECT_FALSE(r.search(bad));
        EXPECT_EQ(r.firstMatch(bad), std::nullopt);
    }
}

TEST(Regex, IcuDialectOnUnicodeText) {
    // A range of CJK characters written as literal characters, and ICU property classes.
    text::Regex han("^[一-龥]{2,3}$");
    EXPECT_TRUE(han.matchesWhole("张三"));
    EXPECT_FALSE(han.matchesWhole("张"));
    EXPECT_FALSE(han.matchesWhole("张三a"));
    EXPECT_TRUE(text::Regex("\\p{Han}+").matchesWhole("中文"));
    // \w covers non-ASCII letters in ICU.
    EXPECT_TRUE(text::Regex("\\w+").matchesWhole("école"));
    // Match positions are UTF-16 units: the emoji takes two.
    EXPECT_EQ(text::Regex("b").firstMatch("😀b"), (text::Range{2, 1}));
}

TEST(Regex, CopiesShareTheCompiledPattern) {
    text::Regex original("x+");
    text::Regex copy = original;
    EXPECT_TRUE(copy.matchesWhole("xxx"));
    EXPECT_TRUE(original.matchesWhole("x"));
}

}  // namespace

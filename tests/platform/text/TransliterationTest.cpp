#include <gtest/gtest.h>

#include "platform/text/Transliteration.h"

TEST(Transforms, MandarinToLatinAndMarks) {
    struct Case {
        const char* in;
        const char* latin;
        const char* stripped;
    } cases[] = {
        {"北京一中", "běi jīng yī zhōng", "bei jing yi zhong"},
        {"ABC学校", "ABC xué xiào", "ABC xue xiao"},
        {"ÉCOLE", "ÉCOLE", "ECOLE"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text::mandarinToLatin(c.in), c.latin);
        EXPECT_EQ(text::stripDiacritics(text::mandarinToLatin(c.in)), c.stripped);
    }
    EXPECT_EQ(text::upperCase("abc ß é"), "ABC SS É");
}

TEST(Transforms, FileBrowserOrderIgnoresCaseAndReadsDigitRunsByValue) {
    EXPECT_LT(text::localizedStandardCompare("A2", "A10"), 0);
    EXPECT_EQ(text::localizedStandardCompare("abc", "ABC"), 0);
    EXPECT_GT(text::localizedStandardCompare("B", "ab"), 0);
    EXPECT_LT(text::localizedStandardSortKey("A2"), text::localizedStandardSortKey("A10"));
    EXPECT_EQ(text::localizedStandardSortKey("xyz"), text::localizedStandardSortKey("XYZ"));
}

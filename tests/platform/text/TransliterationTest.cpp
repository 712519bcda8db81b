/*
 * Checks the Mandarin transforms. mandarinToLatin writes Han characters as toned pinyin with
 * spaces between syllables and keeps other text, and stripDiacritics removes the marks.
 * mandarinToPlainLatin must equal those two steps combined, and firstPlainLatinUnit must equal its
 * first UTF-16 unit. Also checks a file-browser order that ignores case and reads digit runs as
 * numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/text/Transliteration.h"
#include "platform/text/Unicode.h"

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
    // Uppercasing uses the full mapping, so ß becomes two letters, SS.
    EXPECT_EQ(text::upperCase("abc ß é"), "ABC SS É");
}

TEST(Transforms, FileBrowserOrderIgnoresCaseAndReadsDigitRunsByValue) {
    // Read by value, 2 is less than 10, so A2 comes first, even though the character '1' sorts
    // before '2'.
    EXPECT_LT(text::localizedStandardCompare("A2", "A10"), 0);
    EXPECT_EQ(text::localizedStandardCompare("abc", "ABC"), 0);
    // With case ignored this compares b against a, so B comes after ab.
    EXPECT_GT(text::localizedStandardCompare("B", "ab"), 0);
    // Sort keys must order strings the same way localizedStandardCompare does.
    EXPECT_LT(text::localizedStandardSortKey("A2"), text::localizedStandardSortKey("A10"));
    EXPECT_EQ(text::localizedStandardSortKey("xyz"), text::localizedStandardSortKey("XYZ"));
}

// The table reading must give the whole transform's answer, blanks included, for every
// mix of common characters, context-read characters, letters, digits, blanks and signs.
TEST(Transforms, PlainLatinEqualsTheWholeTransform) {
    // The cases cover context-read characters, full-width and ASCII brackets, half-width kana with
    // a voicing mark, ideographs beyond the common block, an invalid byte, an empty string and
    // blanks alone.
    const char* cases[] = {
        "北京一中", "ABC学校", "abc学校x", "1中学", "中学1A", "A1中", "北 京", " 北京 ", "重庆一中", "重 庆",
        "藏文", "沈阳", "秘鲁", "长沙", "（实验）中学", "(实验)中学", "中.学", "中,学", "ÉCOLE中", "中é",
        "ｱﾞ中", "㐀中", "𠀀中", "中\xff学", "", " ", "ab", "北京,", "Q北Q京Q",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        auto whole = text::stripDiacritics(text::mandarinToLatin(c));
        EXPECT_EQ(text::mandarinToPlainLatin(c), whole);
        EXPECT_EQ(text::firstPlainLatinUnit(c), text::utf16Substring(whole, 0, 1));
    }
    // Random names over the whole common block, with letters, digits and blanks between.
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed gives the same 2000 names on each run; the
    // uint32 arithmetic wraps modulo 2^32.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const std::string others = "AbZz09 ";
    for (int n = 0; n < 2000; ++n) {
        std::string name;
        // Each name has 1 to 8 characters. One in four comes from others, and the rest are code
        // points from U+4E00 to U+9FFF.
        for (std::uint32_t len = 1 + next() % 8; len > 0; --len) {
            if (next() % 4 == 0) {
                name += others[next() % others.size()];
            } else {
                char32_t c = 0x4E00 + next() % (0x9FFF - 0x4E00 + 1);
                // This is the three-byte UTF-8 form, 1110xxxx followed by two 10xxxxxx bytes; for
                // example, U+4E2D gives E4 B8 AD.
                name += char(0xE0 | (c >> 12));
                name += char(0x80 | ((c >> 6) & 0x3F));
                name += char(0x80 | (c & 0x3F));
            }
        }
        SCOPED_TRACE(name);
        auto whole = text::stripDiacritics(text::mandarinToLatin(name));
        ASSERT_EQ(text::mandarinToPlainLatin(name), whole);
        ASSERT_EQ(text::firstPlainLatinUnit(name), text::utf16Substring(whole, 0, 1));
    }
}

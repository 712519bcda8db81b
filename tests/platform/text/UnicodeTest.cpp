/*
 * Checks the UTF-8 and UTF-16 helpers: conversion both ways, replacing bad UTF-8 with U+FFFD,
 * lengths, substrings and index conversion, case-insensitive search and comparison, character
 * sets, and trimming. Positions are always UTF-16 units. A CJK character counts as one unit and
 * takes three bytes; an emoji counts as two units and takes four bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text/Unicode.h"

namespace {

using text::CharacterSet;
using text::Range;

TEST(Unicode, Utf8AndUtf16RoundTrip) {
    const std::string samples[] = {"", "plain", "中文字符", "a😀b", "é\u0301", "\u3000tab\t"};
    for (const auto& s : samples) {
        EXPECT_EQ(text::toUtf8(text::toUtf16(s)), s) << s;
        EXPECT_TRUE(text::isValidUtf8(s)) << s;
    }
    // U+1F600 becomes the surrogate pair D83D DE00.
    EXPECT_EQ(text::toUtf16("a😀"), std::u16string(u"a\xD83D\xDE00"));
}

TEST(Unicode, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string sanitized;
    };
    const Case cases[] = {
        {"\xff", "\uFFFD"},
        {"a\xC0\xAF" "b", "a\uFFFD\uFFFD" "b"},  // overlong "/"
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"x\xE4\xB8", "x\uFFFD"},                  // cut short at the end
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(text::isValidUtf8(c.bytes));
        EXPECT_EQ(text::sanitizeUtf8(c.bytes), c.sanitized);
        // Whatever the input, the sanitized output must be valid UTF-8.
        EXPECT_TRUE(text::isValidUtf8(text::sanitizeUtf8(c.bytes)));
    }
    // A lone surrogate on the UTF-16 side.
    EXPECT_EQ(text::toUtf8(std::u16string(u"a\xD83D" "b")), "a\uFFFD" "b");
}

TEST(Unicode, LengthsAndSubstringsCountUtf16Units) {
    EXPECT_EQ(text::utf16Length(""), 0u);
    EXPECT_EQ(text::utf16Length("abc"), 3u);
    EXPECT_EQ(text::utf16Length("中文"), 2u);
    // The count is 1 for a, 2 for the emoji and 1 for b, which makes 4.
    EXPECT_EQ(text::utf16Length("a😀b"), 4u);

    struct Case {
        std::size_t start, length;
        std::string expected;
    };
    const std::string s = "a中😀b";  // units: a, 中, lead, trail, b
    // Start 3 is the trailing half of the pair, so it yields U+FFFD. Start 5 equals the length and
    // gives an empty string, as does 99. Length 100 is cut back to what remains.
    const Case cases[] = {
        {0, 2, "a中"}, {2, 2, "😀"}, {4, 1, "b"}, {1, std::u16string::npos, "中😀b"},
        {3, 1, "\uFFFD"},  // half a pair
        {4, 100, "b"},     // clamped length
        {5, 1, ""},        {99, 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::utf16Substring(s, c.start, c.length), c.expected) << c.start;
}

TEST(Unicode, IndexesAndByteOffsets) {
    const std::string s = "a中😀b";  // bytes 0,1,4,8 ; units 0,1,2,4
    struct Case {
        std::size_t index;
        std::optional<std::size_t> offset;
    };
    // Index 3 lies between the two halves of the pair, so it has no byte offset. Index 5 is the
    // end of the string at byte 9, and index 6 is past the end.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 4}, {3, std::nullopt}, {4, 8}, {5, 9}, {6, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(text::utf8OffsetOfUtf16Index(s, c.index), c.offset) << c.index;
        if (c.offset) {
            // The reverse mapping is checked only where a byte offset exists, and it must return
            // the same index.
            EXPECT_EQ(text::utf16IndexOfUtf8Offset(s, *c.offset), c.index) << c.index;
        }
    }
    // Byte 2 falls inside the three bytes of 中 at offsets 1 to 3; byte 10 lies beyond the 9-byte
    // string.
    EXPECT_EQ(text::utf16IndexOfUtf8Offset(s, 2), std::nullopt);  // inside 中
    EXPECT_EQ(text::utf16IndexOfUtf8Offset(s, 10), std::nullopt);
    EXPECT_EQ(text::utf8OffsetOfUtf16Index("", 0), 0u);
}

TEST(Unicode, CaseInsensitiveFind) {
    struct Case {
        std::u16string haystack, needle;
        std::size_t from;
        std::optional<Range> expected;
    };
    // An empty needle finds nothing, and a start equal to the length finds nothing. Ä matches ä
    // through case folding, and Y comes after a surrogate pair, so it is at unit 3.
    const Case cases[] = {
        {u"Hello World", u"WORLD", 0, Range{6, 5}},
        {u"Hello World", u"o", 5, Range{7, 1}},
        {u"Hello World", u"xyz", 0, std::nullopt},
        {u"Hello", u"", 0, std::nullopt},
        {u"Hello", u"h", 5, std::nullopt},
        {u"ÄRGER", u"ärg", 0, Range{0, 3}},
        {u"x\xD83D\xDE00Y", u"y", 0, Range{3, 1}},
        {u"a=b", u"=", 0, Range{1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(text::findCaseInsensitive(c.haystack, c.needle, c.from), c.expected);

    // Comparison uses full folding, so ß equals SS, while a string that differs only by an extra
    // trailing character does not match.
    EXPECT_TRUE(text::equalsIgnoringCase("Straße", "STRASSE"));
    EXPECT_TRUE(text::equalsIgnoringCase("Kelvo", "kELVO"));
    EXPECT_FALSE(text::equalsIgnoringCase("abc", "abd"));
    EXPECT_FALSE(text::equalsIgnoringCase("abc", "abcd"));
}

TEST(Unicode, CharacterSets) {
    struct Case {
        char32_t c;
        bool digit, white, whiteOrNewline;
    };
    // The no-break space U+00A0 counts as a blank, and the zero width space is in neither set.
    const Case cases[] = {
        {U'5', true, false, false},     {U'\u0663', true, false, false},  // Arabic-Indic three
        {U'a', false, false, false},    {U' ', false, true, true},
        {U'\t', false, true, true},     {U'\u3000', false, true, true},   // ideographic space
        {U'\u00A0', false, true, true}, {U'\n', false, false, true},
        {U'\r', false, false, true},    {U'\u0085', false, false, true},
        {U'\u2028', false, false, true}, {U'\u200B', false, false, false},  // zero width space is no blank
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CharacterSet::decimalDigits().contains(c.c), c.digit) << static_cast<unsigned>(c.c);
        EXPECT_EQ(CharacterSet::whitespaces().contains(c.c), c.white) << static_cast<unsigned>(c.c);
        EXPECT_EQ(CharacterSet::whitespacesAndNewlines().contains(c.c), c.whiteOrNewline) << static_cast<unsigned>(c.c);
        // inverted() flips membership, so every non-digit must be in the inverted set.
        EXPECT_EQ(CharacterSet::decimalDigits().inverted().contains(c.c), !c.digit);
    }
    // withCharacters reads the UTF-8 string code point by code point, so the emoji is one member
    // even though it is a surrogate pair in UTF-16.
    auto custom = CharacterSet::withCharacters("=&😀");
    EXPECT_TRUE(custom.contains(U'='));
    EXPECT_TRUE(custom.contains(U'😀'));
    EXPECT_FALSE(custom.contains(U'a'));

    EXPECT_EQ(text::findFirstOf(u"ab=c", custom), (Range{2, 1}));
    // A match on the emoji returns both of its units, starting at 1 with length 2.
    EXPECT_EQ(text::findFirstOf(u"a\xD83D\xDE00", custom), (Range{1, 2}));
    // The search starts at unit 3, after the '=' at 2, so nothing is found.
    EXPECT_EQ(text::findFirstOf(u"ab=c", custom, 3), std::nullopt);
}

TEST(Unicode, Trim) {
    struct Case {
        std::string in, out;
    };
    // Blanks and newlines are removed from both ends only, including U+3000, U+2028 and U+0085;
    // blanks in between stay.
    const Case cases[] = {
        {"  \t a  b \n\r", "a  b"}, {"\u3000中文\u3000", "中文"}, {" \n\t ", ""}, {"", ""},
        {"x", "x"},                 {"\u2028x\u0085", "x"},      {"😀 ", "😀"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << c.in;
    // With a custom set only those characters are trimmed, and only at the ends, so the inner '-'
    // stays.
    EXPECT_EQ(text::trim("--a-b--", CharacterSet::withCharacters("-")), "a-b");
}

}  // namespace

/*
 * Checks the string helpers in common: trimming, quote stripping and slash folding, format
 * validators, index-based scanning by text or by character set, hashing and percent coding, JSON
 * value lookup and regex matching, local-time date parsing, measuring through the installed text
 * measurer, and reading files from a resource root. Most tests walk a table of inputs and expected
 * results and tag each failure with its input. The date and resource fixtures change process-wide
 * state, the TZ variable and the resource root, in SetUp, and the date fixture puts TZ back in
 * TearDown. The measuring test installs its own measurer and removes it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/strings/NSStringExtend.h"
#include "tests/support/TestSupport.h"

using text::CharacterSet;

namespace {

// Pairs an input with the exact text a transforming helper must return for it.
struct TextCase {
    std::string in;
    std::string out;
};

// Pairs an input with the verdict a predicate helper must give.
struct CheckCase {
    std::string in;
    bool expected;
};

TEST(NSStringExtend, Cleaning) {
    // Trimming strips ASCII whitespace and the ideographic space U+3000 from both ends only, so
    // the inner space of a b stays and an all-newline input becomes empty.
    const TextCase trims[] = {
        {" \t a b \n\r\n", "a b"}, {"\u3000张三\u3000", "张三"}, {"\n\n", ""}, {"", ""}, {"x", "x"},
    };
    for (const auto& c : trims) EXPECT_EQ(common::trim(c.in), c.out) << c.in;

    // Quotes come off only when the first and last characters are the same quote and there are at
    // least two characters. A lone quote or mismatched ends come back as given, and inner quotes
    // survive, so "a"b" keeps its middle quote.
    const TextCase unwraps[] = {
        {"\"abc\"", "abc"}, {"'abc'", "abc"},   {"\"\"", ""},         {"''", ""},
        {"\"", "\""},       {"\"abc'", "\"abc'"}, {"'abc\"", "'abc\""}, {"abc", "abc"},
        {"", ""},           {"\"a\"b\"", "a\"b"},
    };
    for (const auto& c : unwraps) EXPECT_EQ(common::unwrap(c.in), c.out) << c.in;

    // Each pair of slashes folds to one in a single left-to-right pass with no rescan. For
    // example, a///b becomes a/ plus /b, leaving a//b, and a////b folds two pairs into a//b. The
    // scheme's double slash folds as well.
    const TextCase normals[] = {
        {"a//b", "a/b"}, {"a///b", "a//b"}, {"a////b", "a//b"}, {"http://x//y", "http:/x/y"}, {"/", "/"}, {"", ""},
    };
    for (const auto& c : normals) EXPECT_EQ(common::normalize(c.in), c.out) << c.in;
}

TEST(NSStringExtend, IpAddressNeedsFourPartsFromZeroTo255) {
    // Each of the four parts must be plain ASCII digits with a value from 0 to 255. Extra or empty
    // parts, stray dots, signs, spaces, non-ASCII digits and very long numbers all fail.
    const CheckCase cases[] = {
        {"192.168.1.1", true}, {"0.0.0.0", true},       {"255.255.255.255", true}, {"255.0.0.1", true},
        {"256.0.0.1", false},  {"1.2.3", false},        {"1.2.3.4.5", false},      {"1..2.3", false},
        {".1.2.3", false},     {"1.2.3.4.", false},     {"", false},               {"a.b.c.d", false},
        {" 1.2.3.4", false},   {"1.2.3.-4", false},     {"١.2.3.4", false},        {"99999999999.1.1.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(common::isIPAddress(c.in), c.expected) << c.in;
}

TEST(NSStringExtend, FormatChecks) {
    using Check = bool (*)(const std::string&);
    struct Case {
        const char* name;
        Check check;
        std::string in;
        bool expected;
    };
    // Each row names its predicate so a failure says which check broke. Identity numbers pass at
    // 15 or 18 characters, and the 18th may be X in either case. Mobile numbers need exactly 11
    // digits, and a leading 0 fails while a leading 9 passes. An email fails without a dot after
    // the @, with a six-letter last label, or with a space. A URL must start the string, use http
    // or https and have a dotted host. A Chinese name takes 2 to 16 Chinese characters and nothing
    // else.
    const Case cases[] = {
        {"identity", common::isIdentityCard, "110105491231002", true},
        {"identity", common::isIdentityCard, "11010519491231002X", true},
        {"identity", common::isIdentityCard, "11010519491231002x", true},
        {"identity", common::isIdentityCard, "110105194912310021", true},
        {"identity", common::isIdentityCard, "1101051949123100", false},  // 16 digits
        {"identity", common::isIdentityCard, "", false},
        {"identity", common::isIdentityCard, "1101051949123100X1", false},
        {"mobile", common::isMobilephone, "13812345678", true},
        {"mobile", common::isMobilephone, "93812345678", true},
        {"mobile", common::isMobilephone, "03812345678", false},
        {"mobile", common::isMobilephone, "1381234567", false},
        {"mobile", common::isMobilephone, "138123456789", false},
        {"telephone", common::isTelephone, "13912345678", true},   // first pattern
        {"telephone", common::isTelephone, "01012345678", true},   // landline with area code
        {"telephone", common::isTelephone, "05711234567", true},
        {"telephone", common::isTelephone, "13491234567", true},   // 1349 block
        {"telephone", common::isTelephone, "18712345678", true},   // last pattern
        {"telephone", common::isTelephone, "12012345678", false},
        {"telephone", common::isTelephone, "1391234567", false},
        {"email", common::isEmail, "a.b+c@school.edu.cn", true},
        {"email", common::isEmail, "A_B@X.COM", true},
        {"email", common::isEmail, "a@b", false},
        {"email", common::isEmail, "a@b.abcdef", false},
        {"email", common::isEmail, "a b@c.com", false},
        {"url", common::isUrl, "http://www.example.com", true},
        {"url", common::isUrl, "https://a.b/c d?e=f&g=%20", true},
        {"url", common::isUrl, "ftp://a.b", false},
        {"url", common::isUrl, "http://localhost", false},
        {"url", common::isUrl, "see http://a.b", false},
        {"chinese name", common::isChineseName, "张三", true},
        {"chinese name", common::isChineseName, "欧阳娜娜娜", true},
        {"chinese name", common::isChineseName, "张", false},
        {"chinese name", common::isChineseName, "张三a", false},
        {"chinese name", common::isChineseName, "一二三四五六七八九十一二三四五六", true},
        {"chinese name", common::isChineseName, "一二三四五六七八九十一二三四五六七", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.check(c.in), c.expected) << c.name << ": " << c.in;
}

TEST(NSStringExtend, ScanningUntilAText) {
    std::size_t end = 99;
    // The result runs from the start index up to the first match, and end gets the index just past
    // the match: in a=b the = sits at 1, so end becomes 2. With no match the rest comes back and
    // end is the length, 3. A start at or beyond the length gives nullopt and leaves end alone.
    EXPECT_EQ(common::substringFromIndex("a=b", 0, "=", &end), "a");
    EXPECT_EQ(end, 2u);
    EXPECT_EQ(common::substringFromIndex("a=b", 0, "#", &end), "a=b");
    EXPECT_EQ(end, 3u);
    end = 99;
    EXPECT_EQ(common::substringFromIndex("a=b", 3, "=", &end), std::nullopt);
    EXPECT_EQ(end, 99u);  // untouched
    EXPECT_EQ(common::substringFromIndex("", 0, "=", &end), std::nullopt);
    EXPECT_EQ(end, 99u);
    // The end pointer may be left out; starting at 2 takes b up to the end.
    EXPECT_EQ(common::substringFromIndex("a=b", 2, "="), "b");

    // The search ignores case and counts UTF-16 units (the emoji takes two).
    EXPECT_EQ(common::substringFromIndex("keyENDvalue", 0, "end", &end), "key");
    EXPECT_EQ(end, 6u);
    // The emoji takes units 0 and 1, x is 2 and = is 3, so from 2 the result is x and end is 4.
    // From 4 the single unit of 中 is taken and end is the length, 5.
    EXPECT_EQ(common::substringFromIndex("😀x=中", 2, "=", &end), "x");
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(common::substringFromIndex("😀x=中", 4, "=", &end), "中");
    EXPECT_EQ(end, 5u);
}

TEST(NSStringExtend, ScanningWithCharacterSets) {
    std::size_t end = 99;
    auto stops = CharacterSet::withCharacters("&;");
    // The set overload stops at any one character of the set. Here ; at index 3 ends a=1 and end
    // becomes 4, the start of the next field.
    EXPECT_EQ(common::substringFromIndex("a=1;b=2", 0, stops, &end), "a=1");
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(common::substringFromIndex("a=1;b=2", 4, stops, &end), "b=2");
    EXPECT_EQ(end, 7u);
    EXPECT_EQ(common::substringFromIndex("a=1", 7, stops, &end), std::nullopt);

    // countFromIndex counts the run of set members starting at from, in UTF-16 units. A start at
    // or past the end, even 99, gives 0, and after the two-unit emoji the run 12 counts 2.
    auto digits = CharacterSet::decimalDigits();
    struct Case {
        std::string in;
        std::size_t from, count;
    };
    const Case counts[] = {
        {"123abc", 0, 3}, {"123abc", 3, 0}, {"123abc", 1, 2}, {"123", 0, 3},
        {"123", 3, 0},    {"", 0, 0},       {"a1", 99, 0},    {"😀12", 2, 2},
    };
    for (const auto& c : counts) EXPECT_EQ(common::countFromIndex(c.in, c.from, digits), c.count) << c.in << "@" << c.from;
}

TEST(NSStringExtend, Coding) {
    // SHA1 returns the digest as 40 lowercase hex digits.
    EXPECT_EQ(common::SHA1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Nine UTF-8 bytes, not three characters.
    EXPECT_EQ(common::SHA1("中文字"), common::SHA1(std::string("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97")));
    EXPECT_EQ(common::SHA1("中文字").size(), 40u);
    EXPECT_NE(common::SHA1("中文字"), common::SHA1("中文"));

    // Encoding leaves only ASCII letters, digits and - . _ ~ as they are and writes every other
    // byte as % plus two upper-case hex digits. Each row must also decode back to its input.
    const TextCase encodings[] = {
        {"a b&c", "a%20b%26c"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"中", "%E4%B8%AD"},
        {"", ""},
    };
    for (const auto& c : encodings) {
        EXPECT_EQ(common::URLEncoding(c.in), c.out) << c.in;
        EXPECT_EQ(common::URLDecoding(c.out), c.in) << c.out;
    }

    struct DecodeCase {
        std::string in;
        std::optional<std::string> out;
    };
    // Decoding turns + into a space and accepts lower-case hex, while %2B yields a plus. An escape
    // cut short or not hex, or bytes that do not form UTF-8, make the whole result nullopt.
    const DecodeCase decodings[] = {
        {"a+b%20c", "a b c"}, {"%e4%b8%ad", "中"}, {"%2B", "+"}, {"plain", "plain"},
        {"%FF", std::nullopt},  // not UTF-8
        {"%E4%B8", std::nullopt},
        {"%2", std::nullopt}, {"100%", std::nullopt}, {"%zz", std::nullopt},
    };
    for (const auto& c : decodings) EXPECT_EQ(common::URLDecoding(c.in), c.out) << c.in;

    // data keeps valid UTF-8 as it is and puts U+FFFD where a byte cannot be decoded.
    EXPECT_EQ(common::data("ok中"), "ok中");
    EXPECT_EQ(common::data("a\xff"), "a\uFFFD");
}

TEST(NSStringExtend, ComparisonsAndMatching) {
    // isValueOf compares only with the string elements of a JSON array, and the third argument
    // makes the comparison ignore case. A number or null never matches, and a value that is not an
    // array gives false.
    const nlohmann::json values = {"Alpha", 7, nullptr, "beta"};
    EXPECT_TRUE(common::isValueOf("beta", values));
    EXPECT_FALSE(common::isValueOf("BETA", values));
    EXPECT_TRUE(common::isValueOf("BETA", values, true));
    EXPECT_TRUE(common::isValueOf("alpha", values, true));
    EXPECT_FALSE(common::isValueOf("7", values, true));  // a number is no text
    EXPECT_FALSE(common::isValueOf("gamma", values, true));
    EXPECT_FALSE(common::isValueOf("beta", nlohmann::json::array()));
    EXPECT_FALSE(common::isValueOf("beta", nlohmann::json("beta")));

    // matchAnyOf compares ignoring case; an empty list never matches.
    EXPECT_TRUE(common::matchAnyOf("JPG", {"png", "jpg"}));
    EXPECT_FALSE(common::matchAnyOf("gif", {"png", "jpg"}));
    EXPECT_FALSE(common::matchAnyOf("gif", {}));

    // match searches anywhere in the text ignoring case, and a pattern that fails to compile
    // yields false rather than throwing.
    EXPECT_TRUE(common::match("Order 12345 done", "\\d{5}"));
    EXPECT_TRUE(common::match("HELLO world", "hello"));
    EXPECT_FALSE(common::match("hello", "^world"));
    EXPECT_FALSE(common::match("((", "(("));  // does not compile

    // empty is true only for zero length, so a single space counts as not empty.
    EXPECT_TRUE(common::empty(""));
    EXPECT_FALSE(common::empty(" "));
    EXPECT_TRUE(common::notEmpty(" "));
    EXPECT_FALSE(common::notEmpty(""));
}

// Dates are read in the local zone; the fixture pins the zone and restores it.
class NSStringDate : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembers TZ only if it is set, so TearDown can tell a saved value from an absent
        // variable.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    // Restores TZ, or removes it if it was unset, then calls tzset so later tests see the original
    // zone.
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Sets TZ and reruns tzset, so the C library drops the zone it read before.
    static void zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Stays empty when TZ was unset at SetUp.
    std::optional<std::string> saved_;
};

TEST_F(NSStringDate, ReadsNineteenCharactersAsLocalTime) {
    zone("CST-8");  // UTC+8 without needing the zone database
    // POSIX TZ offsets count west as positive, so CST-8 is eight hours ahead: 1577836800 - 8 *
    // 3600 = 1577808000.
    EXPECT_EQ(common::date("2020-01-01 00:00:00"), 1577808000.0);  // 2019-12-31 16:00 UTC
    // Only the first 19 characters are read, so the fraction and the trailing text are ignored.
    EXPECT_EQ(common::date("2020-01-01 00:00:00.500 extra"), 1577808000.0);
    // 2020-02-29 00:00 UTC is 1582934400. Adding 45045 seconds for 12:30:45 and taking off 28800
    // for the zone gives 1582950645.
    EXPECT_EQ(common::date("2020-02-29 12:30:45"), 1582950645.0);
    zone("UTC0");
    EXPECT_EQ(common::date("2020-01-01 00:00:00"), 1577836800.0);

    // Rows include month 13, a February 29 outside a leap year, April 31, hour 24, minute 60,
    // full-width digits and the T separator.
    const std::string refused[] = {
        "",
        "2020-01-01 00:00",     // shorter
        "2020/01/01 00:00:00",  // other separators
        "2020-13-01 00:00:00",  "2019-02-29 00:00:00", "2020-04-31 00:00:00",
        "2020-01-01 24:00:00",  "2020-01-01 00:60:00", "２０２０-01-01 00:00:00",
        "2020-01-01T00:00:00",
    };
    for (const auto& s : refused) EXPECT_EQ(common::date(s), std::nullopt) << s;
}

// Records the last call's arguments and always answers 12 x 34, so the test can check what the
// helpers pass down. The fields are mutable because measure is const.
class RecordingMeasurer : public text::TextMeasurer {
public:
    text::Size measure(std::string_view utf8, const text::FontDescription& font, text::Size limit) const override {
        lastText = std::string(utf8);
        lastFont = font;
        lastLimit = limit;
        return text::Size{12, 34};
    }
    mutable std::string lastText;
    mutable text::FontDescription lastFont;
    mutable text::Size lastLimit;
};

TEST(NSStringExtend, MeasuringGoesThroughTheTextMeasurer) {
    auto recorder = std::make_shared<RecordingMeasurer>();
    // Installs the recorder process-wide; the last line removes it so later tests do not reach it.
    text::setTextMeasurer(recorder);
    text::FontDescription font{"Noto Sans CJK SC", 15, true};

    EXPECT_EQ(common::sizeWithFontByWidth("用户协议", font, 200), (text::Size{12, 34}));
    EXPECT_EQ(recorder->lastText, "用户协议");
    EXPECT_EQ(recorder->lastFont.family, "Noto Sans CJK SC");
    EXPECT_TRUE(recorder->lastFont.bold);
    // ByWidth fixes the width and passes 999999 as an open height; ByHeight below does the
    // reverse.
    EXPECT_EQ(recorder->lastLimit, (text::Size{200, 999999}));

    common::sizeWithFontByHeight("x", font, 40);
    EXPECT_EQ(recorder->lastLimit, (text::Size{999999, 40}));
    text::setTextMeasurer(nullptr);
}

class Resources : public ::testing::Test {
protected:
    // Builds a fresh temporary root holding a text file, a file without extension, a binary file,
    // a directory named like a file, and a subdirectory with a file inside. It also puts a file
    // beside the root in its parent, then points the resource root at the new directory.
    void SetUp() override {
        root_ = testsupport::makeTempDir("resources");
        std::ofstream(root_ + "/agreement.html") << "<p>用户协议</p>";
        std::ofstream(root_ + "/LICENSE") << "plain";
        std::ofstream(root_ + "/binary.dat", std::ios::binary) << std::string("\xff\xfe\x00", 3);
        std::filesystem::create_directory(root_ + "/folder.d");
        std::filesystem::create_directory(root_ + "/sub");
        std::ofstream(root_ + "/sub/inner.txt") << "inner";
        // This file lets ../outside.txt show that a lookup cannot leave the root.
        std::ofstream(std::filesystem::path(root_).parent_path() / "outside.txt") << "secret";
        common::setResourceRoot(root_);
    }
    std::string root_;
};

TEST_F(Resources, ReadsPlainFileNamesOnly) {
    EXPECT_EQ(common::resourceRoot(), root_);
    EXPECT_EQ(common::fromResource("agreement.html"), "<p>用户协议</p>");
    EXPECT_EQ(common::fromResource("LICENSE"), "plain");  // no extension
    // Refused: absent files, the binary file, directories, empty and dot names, any name with / or
    // \, and a name with an embedded NUL. The explicit length 16 keeps both the NUL and the x, so
    // a name cut at the NUL would reach agreement.html.
    const std::string none[] = {
        "missing.txt", "binary.dat", "folder.d", "", ".", "..", "../outside.txt", "sub/inner.txt", "sub\\inner.txt",
        std::string("agreement.html\0x", 16),
    };
    for (const auto& name : none) EXPECT_EQ(common::fromResource(name), std::nullopt) << name;
}

}  // namespace

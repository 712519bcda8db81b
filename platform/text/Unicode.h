#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace text {

// Texts travel as UTF-8 in std::string; the phone platform counts indexes and lengths
// in UTF-16 code units, so the helpers here convert and count the same way.

// Invalid input sequences (bad UTF-8, lone surrogates) become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);
// The bytes with every invalid sequence replaced by U+FFFD (a lossy conversion).
std::string sanitizeUtf8(std::string_view bytes);

// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view utf8);
// Up to `length` UTF-16 units from `start`, both clamped to the text. A cut through a
// surrogate pair leaves U+FFFD for the half.
std::string utf16Substring(std::string_view utf8, std::size_t start, std::size_t length = std::u16string::npos);

// Between UTF-16 indexes and UTF-8 byte offsets (what pango and std::string use).
// An index past the end, or one inside a surrogate pair, has no offset; an offset past
// the end or inside a UTF-8 sequence has no index.
std::optional<std::size_t> utf8OffsetOfUtf16Index(std::string_view utf8, std::size_t index);
std::optional<std::size_t> utf16IndexOfUtf8Offset(std::string_view utf8, std::size_t offset);

// A found range, in UTF-16 code units.
struct Range {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const Range&) const = default;
};

// First occurrence of `needle` in `haystack` at or after `from`, comparing case-folded
// characters. None for an empty needle (as the platform answers).
std::optional<Range> findCaseInsensitive(std::u16string_view haystack, std::u16string_view needle,
                                         std::size_t from = 0);
// The characters, each case-folded as findCaseInsensitive folds them: searching one
// such text in another gives the same answer as findCaseInsensitive, cheaper when one
// text is searched many times.
std::u32string caseFoldedCharacters(std::u16string_view utf16);
// Full case-folded comparison ("Straße" equals "STRASSE").
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// A set of Unicode characters, shaped like the platform's character sets.
class CharacterSet {
public:
    // Unicode general category Nd (all decimal digits, not only ASCII).
    static CharacterSet decimalDigits();
    // Category Zs and the tab.
    static CharacterSet whitespaces();
    // Categories Z*, U+0009 to U+000D and U+0085.
    static CharacterSet whitespacesAndNewlines();
    // Exactly the characters of the given text.
    static CharacterSet withCharacters(std::string_view utf8);

    CharacterSet inverted() const;
    bool contains(char32_t c) const;

private:
    enum class Kind { Custom, Digits, Whitespace, WhitespaceAndNewlines };
    CharacterSet(Kind kind) : kind_(kind) {}
    Kind kind_ = Kind::Custom;
    bool inverted_ = false;
    std::set<char32_t> chars_;
};

// First character at or after `from` that belongs to the set (a surrogate pair counts
// as one character of length 2).
std::optional<Range> findFirstOf(std::u16string_view text, const CharacterSet& set, std::size_t from = 0);

// The text without leading and trailing characters of the set; by default white space
// and line breaks, like the platform's whitespaceAndNewlineCharacterSet.
std::string trim(std::string_view utf8);
std::string trim(std::string_view utf8, const CharacterSet& set);

}  // namespace text

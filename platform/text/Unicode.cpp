/*
 * Converts between UTF-8 and UTF-16, maps UTF-16 indexes to UTF-8 byte offsets, and does
 * case-insensitive search, character-set tests and trimming over UTF-16 code units. The
 * conversions use ICU's UTF macros. Case folding, character categories and full-Unicode comparison
 * go through the optional icu() function table, and ASCII is answered locally. Searches and trims
 * work on UTF-16, so every Range they report counts UTF-16 units. nextCodePoint reads a surrogate
 * pair as one code point.
 */
#include "platform/text/Unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>
#include <stdexcept>

#include "platform/text/IcuFunctions.h"

namespace text {
namespace {

// Next code point of a UTF-16 text; a lone surrogate is returned as itself.
char32_t nextCodePoint(std::u16string_view s, std::size_t& i) {
    char32_t c = s[i++];
    // A lead unit combines only when a trail unit follows inside the text. For example, U+D83D
    // U+DE00 gives U+1F600 and advances i by 2. A lead at the end, or one before a non-trail unit,
    // is returned alone with i just after it.
    if (U16_IS_LEAD(c) && i < s.size() && U16_IS_TRAIL(s[i])) {
        c = U16_GET_SUPPLEMENTARY(c, s[i]);
        ++i;
    }
    return c;
}

// ASCII is answered here, so texts that are all ASCII never load ICU; without its module
// other characters keep their case and count as no digit and no blank.
char32_t foldCase(char32_t c) {
    // 'Q' (0x51) becomes 'q' (0x71); every other ASCII character comes back unchanged.
    if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 0x20 : c;
    auto* f = icu();
    return f ? f->foldCase(c) : c;
}

int charType(char32_t c) {
    if (c < 0x80) {
        // Only the categories that contains() tests matter. ASCII letters and control characters
        // report punctuation, so they fall in no built-in set except through the explicit tab and
        // 0x09–0x0D checks there.
        if (c >= U'0' && c <= U'9') return U_DECIMAL_DIGIT_NUMBER;
        return c == U' ' ? U_SPACE_SEPARATOR : U_OTHER_PUNCTUATION;
    }
    auto* f = icu();
    return f ? f->charType(c) : U_UNASSIGNED;
}

// ICU's UTF-8 walkers index with 32 bits; texts of 2 GiB are not something we handle.
void checkLength(std::size_t n) {
    // The check comes before any size is cast to int32_t, so a cast can never wrap to a negative
    // length.
    if (n > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
}

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
    checkLength(utf8.size());
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (a 4-byte sequence gives 2 units), so this
    // reserve is an upper bound.
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    auto length = static_cast<int32_t>(utf8.size());
    int32_t pos = 0;
    while (pos < length) {
        UChar32 c;
        U8_NEXT(bytes, pos, length, c);
        // U8_NEXT moves past an ill-formed sequence and sets c negative; that sequence becomes a
        // single U+FFFD.
        if (c < 0) c = 0xFFFD;
        if (U_IS_BMP(c)) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // Supplementary code points become a pair; U+1F600 gives D83D DE00.
            out.push_back(U16_LEAD(c));
            out.push_back(U16_TRAIL(c));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    std::size_t i = 0;
    while (i < utf16.size()) {
        char32_t c = nextCodePoint(utf16, i);
        // A lone surrogate is swapped for U+FFFD so that U8_APPEND_UNSAFE only ever receives a
        // scalar value.
        if (U_IS_SURROGATE(c)) c = 0xFFFD;
        uint8_t buf[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, c);  // c is a valid scalar value here
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    checkLength(bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    auto length = static_cast<int32_t>(bytes.size());
    int32_t pos = 0;
    while (pos < length) {
        UChar32 c;
        U8_NEXT(p, pos, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    // Valid input is copied unchanged. Otherwise the text makes a round trip in which each
    // direction replaces bad sequences.
    if (isValidUtf8(bytes)) return std::string(bytes);
    return toUtf8(toUtf16(bytes));
}

std::size_t utf16Length(std::string_view utf8) { return toUtf16(utf8).size(); }

std::string utf16Substring(std::string_view utf8, std::size_t start, std::size_t length) {
    std::u16string s = toUtf16(utf8);
    // A start at or past the end gives an empty text. substr clamps the length, and a cut pair
    // half becomes U+FFFD in toUtf8.
    if (start >= s.size()) return {};
    return toUtf8(std::u16string_view(s).substr(start, length));
}

namespace {

// Walks the text once, calling visit(byteOffset, utf16Index) at every character start
// and at the end; stops early when visit answers true.
template <class Visit>
void walkBoundaries(std::string_view utf8, Visit visit) {
    checkLength(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    auto length = static_cast<int32_t>(utf8.size());
    int32_t pos = 0;
    std::size_t index = 0;
    while (pos < length) {
        if (visit(static_cast<std::size_t>(pos), index)) return;
        UChar32 c;
        U8_NEXT(bytes, pos, length, c);
        // Ill-formed bytes (c < 0) count as one unit, as in toUtf16's single U+FFFD. Code points
        // from 0x10000 count as two.
        index += (c >= 0x10000) ? 2 : 1;
    }
    // The final visit lets the end of the text map too: in "é" (2 bytes), index 1 maps to offset
    // 2.
    visit(utf8.size(), index);
}

}  // namespace

std::optional<std::size_t> utf8OffsetOfUtf16Index(std::string_view utf8, std::size_t index) {
    std::optional<std::size_t> found;
    walkBoundaries(utf8, [&](std::size_t offset, std::size_t i) {
        if (i == index) found = offset;
        // The walk stops once i reaches or passes index. Inside "😀" the boundaries are 0 and 2, so
        // index 1 is never hit exactly and the answer is none.
        return i >= index;
    });
    return found;
}

std::optional<std::size_t> utf16IndexOfUtf8Offset(std::string_view utf8, std::size_t offset) {
    std::optional<std::size_t> found;
    walkBoundaries(utf8, [&](std::size_t o, std::size_t i) {
        if (o == offset) found = i;
        // An offset inside a multi-byte sequence, such as 1 in "é", is never visited and gives
        // none.
        return o >= offset;
    });
    return found;
}

std::optional<Range> findCaseInsensitive(std::u16string_view haystack, std::u16string_view needle, std::size_t from) {
    if (needle.empty() || from >= haystack.size()) return std::nullopt;
    std::u32string folded;
    // The needle is folded once; each haystack position folds its characters again as it compares
    // them.
    for (std::size_t i = 0; i < needle.size();) folded.push_back(foldCase(nextCodePoint(needle, i)));

    std::size_t start = from;
    while (start < haystack.size()) {
        std::size_t i = start;
        std::size_t k = 0;
        // Each code point folds to exactly one, so a match spans as many code points as the
        // needle.
        while (k < folded.size() && i < haystack.size()) {
            char32_t c = foldCase(nextCodePoint(haystack, i));
            if (c != folded[k]) break;
            ++k;
        }
        // The length counts haystack units from start to where matching ended; a pair counts 2.
        if (k == folded.size()) return Range{start, i - start};
        // The start moves by a whole code point, so the next attempt never begins on a trail unit.
        nextCodePoint(haystack, start);
    }
    return std::nullopt;
}

std::u32string caseFoldedCharacters(std::u16string_view utf16) {
    std::u32string folded;
    folded.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size();) folded.push_back(foldCase(nextCodePoint(utf16, i)));
    return folded;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto ascii = [](std::string_view s) {
        for (char c : s) {
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        }
        return true;
    };
    // Texts that are both ASCII compare byte by byte with the local fold, which needs no ICU.
    if (ascii(a) && ascii(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (foldCase(static_cast<unsigned char>(a[i])) != foldCase(static_cast<unsigned char>(b[i]))) return false;
        }
        return true;
    }
    auto* f = icu();
    // Without the module, non-ASCII texts are equal only when their bytes are identical.
    return f ? f->equalsIgnoringCase(toUtf16(a), toUtf16(b)) : a == b;
}

CharacterSet CharacterSet::decimalDigits() { return CharacterSet(Kind::Digits); }
CharacterSet CharacterSet::whitespaces() { return CharacterSet(Kind::Whitespace); }
CharacterSet CharacterSet::whitespacesAndNewlines() { return CharacterSet(Kind::WhitespaceAndNewlines); }

CharacterSet CharacterSet::withCharacters(std::string_view utf8) {
    CharacterSet set(Kind::Custom);
    std::u16string s = toUtf16(utf8);
    // Invalid bytes arrive as U+FFFD, which then becomes a member.
    for (std::size_t i = 0; i < s.size();) set.chars_.insert(nextCodePoint(s, i));
    return set;
}

CharacterSet CharacterSet::inverted() const {
    CharacterSet copy = *this;
    copy.inverted_ = !inverted_;
    return copy;
}

bool CharacterSet::contains(char32_t c) const {
    bool in = false;
    switch (kind_) {
        case Kind::Custom:
            in = chars_.count(c) > 0;
            break;
        case Kind::Digits:
            in = charType(c) == U_DECIMAL_DIGIT_NUMBER;
            break;
        case Kind::Whitespace:
            in = c == U'\t' || charType(c) == U_SPACE_SEPARATOR;
            break;
        case Kind::WhitespaceAndNewlines: {
            auto type = charType(c);
            in = (c >= 0x09 && c <= 0x0D) || c == 0x85 || type == U_SPACE_SEPARATOR ||
                 type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
            break;
        }
    }
    // This XOR gives an inverted set exactly the characters the base set lacks. Inverting twice
    // restores the original.
    return in != inverted_;
}

std::optional<Range> findFirstOf(std::u16string_view text, const CharacterSet& set, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        std::size_t start = i;
        // The range is 2 units long for a pair and 1 for anything else.
        if (set.contains(nextCodePoint(text, i))) return Range{start, i - start};
    }
    return std::nullopt;
}

std::string trim(std::string_view utf8) { return trim(utf8, CharacterSet::whitespacesAndNewlines()); }

std::string trim(std::string_view utf8, const CharacterSet& set) {
    std::u16string s = toUtf16(utf8);
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        // next is a probe copy, so begin moves only past characters that are members.
        if (!set.contains(nextCodePoint(s, next))) break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t prev = end - 1;
        // At a pair, this steps back to its lead so the code point is tested and not its trail
        // half. The prev > begin guard keeps the step from passing begin.
        if (prev > begin && U16_IS_TRAIL(s[prev]) && U16_IS_LEAD(s[prev - 1])) --prev;
        std::size_t probe = prev;
        if (!set.contains(nextCodePoint(s, probe))) break;
        end = prev;
    }
    return toUtf8(std::u16string_view(s).substr(begin, end - begin));
}

}  // namespace text

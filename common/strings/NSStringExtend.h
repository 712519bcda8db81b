#pragma once

// Text helpers shared by the screens. Texts are UTF-8; indexes, lengths and offsets
// count UTF-16 code units, as the phone platform does.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/text/TextMeasure.h"
#include "platform/text/Unicode.h"

namespace common {

// --- conversions

// The text's UTF-8 bytes; invalid sequences become U+FFFD.
std::string data(const std::string& s);
// "yyyy-MM-dd HH:mm:ss" in its first 19 characters, read as local time, as seconds
// since the epoch. None when the text is shorter or those characters do not parse.
std::optional<double> date(const std::string& s);
// Percent-encodes every UTF-8 byte except ASCII letters, digits and "-._~" ("%2F").
std::string URLEncoding(const std::string& s);
// "+" becomes a blank, then percent escapes are decoded; none when an escape is
// malformed or the decoded bytes are not UTF-8.
std::optional<std::string> URLDecoding(const std::string& s);
// SHA-1 of the UTF-8 bytes, 40 lower-case hex digits.
std::string SHA1(const std::string& s);

// --- checks and comparisons

bool empty(const std::string& s);
bool notEmpty(const std::string& s);
// True when some text element of the array equals the text (case-insensitively when
// asked); elements that are not texts are skipped.
bool isValueOf(const std::string& s, const nlohmann::json& array);
bool isValueOf(const std::string& s, const nlohmann::json& array, bool caseInsens);
// True when some element equals the text, ignoring case.
bool matchAnyOf(const std::string& s, const std::vector<std::string>& array);

// --- cleaning

// Without leading and trailing white space and line breaks.
std::string trim(const std::string& s);
// Drops one pair of surrounding double quotes or apostrophes.
std::string unwrap(const std::string& s);
// Every "//" becomes "/", in one left-to-right pass.
std::string normalize(const std::string& s);

// --- format checks (whole-text matches)

bool isEmail(const std::string& s);
bool isUrl(const std::string& s);
// Four dot-separated parts, each one or more ASCII digits with a value from 0 to 255.
bool isIPAddress(const std::string& s);
bool isTelephone(const std::string& s);
bool isMobilephone(const std::string& s);
bool isChineseName(const std::string& s);
bool isIdentityCard(const std::string& s);

// --- scanning from a UTF-16 index

// The text from `index` up to the first (case-insensitive) occurrence of `untilString`,
// or to the end. `endOffset`, when given, receives the index just past the occurrence
// (or the length). None, with `endOffset` untouched, for an empty text or an index at
// or past the end.
std::optional<std::string> substringFromIndex(const std::string& s, std::size_t index, const std::string& untilString,
                                              std::size_t* endOffset = nullptr);
// The same, up to the first character of `untilCharset`.
std::optional<std::string> substringFromIndex(const std::string& s, std::size_t index,
                                              const text::CharacterSet& untilCharset, std::size_t* endOffset = nullptr);
// How many characters (UTF-16 units) from `index` on belong to the set.
std::size_t countFromIndex(const std::string& s, std::size_t index, const text::CharacterSet& inCharset);

// --- measuring (through the process-wide text measurer)

text::Size sizeWithFontByWidth(const std::string& s, const text::FontDescription& font, double width);
text::Size sizeWithFontByHeight(const std::string& s, const text::FontDescription& font, double height);

// Case-insensitive regular expression found anywhere in the text; false when the
// pattern does not compile.
bool match(const std::string& s, const std::string& pattern);

// --- resources

// The content of a file in the resource folder, read as UTF-8. None when it is
// missing, unreadable or not UTF-8, and for names that are not a plain file name
// (path separators, "." or "..").
std::optional<std::string> fromResource(const std::string& name);
// The resource folder: set explicitly, else $KELVO_SOURCE_DIR/resources, else the
// source tree's resources folder this build came from.
void setResourceRoot(const std::string& path);
std::string resourceRoot();

}  // namespace common

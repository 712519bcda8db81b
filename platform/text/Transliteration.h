#pragma once

#include <string>
#include <string_view>

namespace text {

// ICU transforms and comparisons for Chinese text. Each may be called from any thread
// (every thread keeps its own copy of the transform).

// Mandarin to Latin letters: pinyin with tone marks, syllables separated by blanks
// ("北京" -> "běi jīng"); other characters pass through.
std::string mandarinToLatin(std::string_view utf8);
// The text without combining marks ("běi jīng" -> "bei jing", "É" -> "E").
std::string stripDiacritics(std::string_view utf8);
// Exactly stripDiacritics(mandarinToLatin(utf8)). Names made of common Chinese
// characters, ASCII letters, digits and blanks are converted from a per-character table
// (filled from the same transform); anything else takes the whole transform.
std::string mandarinToPlainLatin(std::string_view utf8);
// The first UTF-16 unit of mandarinToPlainLatin(utf8), from the first character alone
// where that is known to give the same answer.
std::string firstPlainLatinUnit(std::string_view utf8);
// Full Unicode upper case, locale independent.
std::string upperCase(std::string_view utf8);

// The order of the platform's file browser: case ignored, runs of digits compared by
// value ("a2" before "A10"). Negative, zero or positive like strcmp.
int localizedStandardCompare(std::string_view a, std::string_view b);
// A byte string whose plain byte order is localizedStandardCompare's order; cheaper
// when one text takes part in many comparisons.
std::string localizedStandardSortKey(std::string_view utf8);

}  // namespace text

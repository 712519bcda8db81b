#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// What the text helpers ask of ICU. ICU lives in a module of its own, loaded by the first
// call that needs it (most texts the client handles at start are ASCII, answered here
// without it). Every function may be called from any thread.
struct IcuFunctions {
    char32_t (*foldCase)(char32_t c);
    int (*charType)(char32_t c);  // the UCharCategory
    bool (*isWide)(char32_t c);   // East Asian width wide or full width
    bool (*equalsIgnoringCase)(std::u16string_view a, std::u16string_view b);

    // A compiled pattern, or null with `error` set.
    void* (*compileRegex)(std::u16string_view pattern, bool caseInsensitive, std::string& error);
    void (*releaseRegex)(void* regex);
    // `whole`: the match must span the text. The match is [start, end) in UTF-16 units.
    bool (*findRegex)(const void* regex, std::u16string_view text, bool whole, std::size_t& start,
                      std::size_t& end);

    std::string (*mandarinToLatin)(std::string_view utf8);
    std::string (*stripDiacritics)(std::string_view utf8);
    std::string (*mandarinToPlainLatin)(std::string_view utf8);
    // A text that starts the same as mandarinToPlainLatin(utf8): the leading character's
    // syllable when the table knows it, else the whole reading.
    std::string (*plainLatinStart)(std::string_view utf8);
    std::string (*upperCase)(std::string_view utf8);
    int (*compare)(std::string_view a, std::string_view b);
    std::string (*sortKey)(std::string_view utf8);
};

// The module's functions; null when it cannot be loaded (said once on standard error).
const IcuFunctions* icu();

}  // namespace text

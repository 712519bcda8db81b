#include "platform/text/Transliteration.h"

#include "platform/text/IcuFunctions.h"
#include "platform/text/Unicode.h"

namespace text {

namespace {

bool isPlainAscii(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

}  // namespace

// Without the module a text passes through unchanged and compares by its bytes.
std::string mandarinToLatin(std::string_view utf8) {
    auto* f = icu();
    return f ? f->mandarinToLatin(utf8) : std::string(utf8);
}

std::string stripDiacritics(std::string_view utf8) {
    auto* f = icu();
    return f ? f->stripDiacritics(utf8) : std::string(utf8);
}

std::string mandarinToPlainLatin(std::string_view utf8) {
    auto* f = icu();
    return f ? f->mandarinToPlainLatin(utf8) : std::string(utf8);
}

std::string firstPlainLatinUnit(std::string_view utf8) {
    if (utf8.empty()) return {};
    // Nothing of the transform changes a leading ASCII letter, digit or blank.
    if (isPlainAscii(utf8[0])) return std::string(1, utf8[0]);
    auto* f = icu();
    return utf16Substring(f ? f->plainLatinStart(utf8) : std::string(utf8), 0, 1);
}

std::string upperCase(std::string_view utf8) {
    auto* f = icu();
    return f ? f->upperCase(utf8) : std::string(utf8);
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    auto* f = icu();
    return f ? f->compare(a, b) : a.compare(b);
}

std::string localizedStandardSortKey(std::string_view utf8) {
    auto* f = icu();
    return f ? f->sortKey(utf8) : std::string(utf8);
}

}  // namespace text

/*
 * Turns strings into other forms and checks them: byte sanitizing, a fixed local date form,
 * percent encoding and decoding, SHA-1 hex, list membership, format checks, UTF-16 scanning, text
 * measuring, and reading named files from a resource folder. The scanning helpers count positions
 * in UTF-16 code units, so their `index` and `endOffset` values are not byte offsets into the
 * UTF-8 input. The resource folder comes from an explicit root kept behind a mutex, then from the
 * environment, then from a built-in default.
 */
#include "common/strings/NSStringExtend.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/crypto/Crypto.h"
#include "platform/text/Regex.h"

namespace common {
namespace {

bool wholeMatch(const text::Regex& regex, const std::string& s) { return regex.matchesWhole(s); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything outside 0-9, a-f and A-F, so callers can reject a bad escape with one
// test.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Shared end of both scanning forms: `found` is the match from `index` on, if any.
std::optional<std::string> cutFrom(const std::u16string& u, std::size_t index, std::optional<text::Range> found,
                                   std::size_t* endOffset) {
    // The result runs from `index` up to the match, and `endOffset` lands just past it; for
    // u"abcXYZ", index 1 and a match at 3 with length 3, this gives "bc" and 6. With no match,
    // both stop at the end.
    std::size_t stop = found ? found->location : u.size();
    if (endOffset) *endOffset = found ? found->location + found->length : u.size();
    return text::toUtf8(std::u16string_view(u).substr(index, stop - index));
}

}  // namespace

std::string data(const std::string& s) { return text::sanitizeUtf8(s); }

std::optional<double> date(const std::string& s) {
    // Positions are checked in UTF-16 units; anything after the first 19 is ignored.
    std::u16string u = text::toUtf16(s);
    if (u.size() < 19) return std::nullopt;
    // "yyyy-MM-dd HH:mm:ss": digits everywhere except the fixed separators.
    static const char16_t form[] = u"dddd-dd-dd dd:dd:dd";
    for (std::size_t i = 0; i < 19; ++i) {
        if (form[i] == u'd') {
            if (u[i] < u'0' || u[i] > u'9') return std::nullopt;
        } else if (u[i] != form[i]) {
            return std::nullopt;
        }
    }
    auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        // Only reached for positions already checked to be digits, so no error case is needed.
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (u[i] - u'0');
        return v;
    };
    std::tm tm{};
    tm.tm_year = number(0, 4) - 1900;
    tm.tm_mon = number(5, 2) - 1;
    tm.tm_mday = number(8, 2);
    tm.tm_hour = number(11, 2);
    tm.tm_min = number(14, 2);
    tm.tm_sec = number(17, 2);
    tm.tm_isdst = -1;
    int year = tm.tm_year + 1900;
    // Gregorian rule: 2000 is a leap year, 1900 is not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month "00" gives -1 and "13" gives 12, and both are rejected here before `monthDays` is
    // indexed.
    if (tm.tm_mon < 0 || tm.tm_mon > 11) return std::nullopt;
    int days = monthDays[tm.tm_mon] + (tm.tm_mon == 1 && leap ? 1 : 0);
    // "2023-02-29" has `days` 28 and fails; seconds stop at 59, so a leap second is refused.
    if (tm.tm_mday < 1 || tm.tm_mday > days || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59) {
        return std::nullopt;
    }
    // Local time, as the user's device shows it; a time skipped by a daylight-saving
    // change moves on as mktime moves it.
    std::time_t t = std::mktime(&tm);
    return static_cast<double>(t);
}

std::string URLEncoding(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Encodes the sanitized bytes one by one: a space becomes "%20", and "é" (C3 A9) becomes
    // "%C3%A9".
    for (unsigned char c : data(s)) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}

std::optional<std::string> URLDecoding(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // '+' decodes to a space, so a literal plus has to arrive as "%2B".
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Needs two characters after '%': "%41" passes, while "%4" or a trailing "%" fails.
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hexValue(s[i + 1]);
            int lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    // Escapes can build any byte, so the whole result is checked; "%FF" alone fails here.
    if (!text::isValidUtf8(out)) return std::nullopt;
    return out;
}

std::string SHA1(const std::string& s) { return crypto::sha1Hex(data(s)); }

bool empty(const std::string& s) { return s.empty(); }

bool notEmpty(const std::string& s) { return !s.empty(); }

// Case-sensitive form. A non-array gives false, and elements that are not strings are skipped.
bool isValueOf(const std::string& s, const nlohmann::json& array) { return isValueOf(s, array, false); }

bool isValueOf(const std::string& s, const nlohmann::json& array, bool caseInsens) {
    if (!array.is_array()) return false;
    for (const auto& element : array) {
        if (!element.is_string()) continue;
        const auto& value = element.get_ref<const std::string&>();
        if (caseInsens ? text::equalsIgnoringCase(value, s) : value == s) return true;
    }
    return false;
}

// Unlike `isValueOf`, this always compares ignoring case.
bool matchAnyOf(const std::string& s, const std::vector<std::string>& array) {
    for (const auto& element : array) {
        if (text::equalsIgnoringCase(element, s)) return true;
    }
    return false;
}

std::string trim(const std::string& s) { return text::trim(s); }

std::string unwrap(const std::string& s) {
    if (s.size() >= 2) {
        char first = s.front();
        char last = s.back();
        // Strips one pair only when both ends hold the same quote; "'a\"" and a lone quote come
        // back unchanged.
        if ((first == '"' && last == '"') || (first == '\'' && last == '\'')) return s.substr(1, s.size() - 2);
    }
    return s;
}

std::string normalize(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        // Each "//" becomes "/" by skipping its second slash; "a///b" gives "a//b", because the
        // third slash is kept.
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') ++i;
    }
    return out;
}

bool isEmail(const std::string& s) {
    static const text::Regex re(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})");
    return wholeMatch(re, s);
}

bool isUrl(const std::string& s) {
    static const text::Regex re(R"(http(s)?:\/\/([\w-]+\.)+[\w-]+(\/[\w- .\/?%&=]*)?)");
    return wholeMatch(re, s);
}

bool isIPAddress(const std::string& s) {
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        std::size_t end = dot == std::string::npos ? s.size() : dot;
        if (end == start) return false;
        int value = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (!isAsciiDigit(s[i])) return false;
            value = value * 10 + (s[i] - '0');
            // Stops as soon as a part passes 255, which also keeps a long digit run from
            // overflowing `value`.
            if (value > 255) return false;
        }
        // A fifth part fails at once, without scanning the rest.
        if (++parts > 4) return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

bool isTelephone(const std::string& s) {
    static const text::Regex patterns[] = {
        text::Regex(R"(^1(3[0-9]|5[0-35-9]|8[025-9])\d{8}$)"),
        text::Regex(R"(^0(10|2[0-5789]|\d{3})\d{7,8}$)"),
        text::Regex(R"(^1((33|53|8[09])[0-9]|349)\d{7}$)"),
        text::Regex(R"(^1(3[0-2]|5[256]|8[56])\d{8}$)"),
        text::Regex(R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)"),
    };
    // Any one of the fixed patterns matching the whole string is enough.
    for (const auto& re : patterns) {
        if (wholeMatch(re, s)) return true;
    }
    return false;
}

bool isMobilephone(const std::string& s) {
    static const text::Regex re(R"(^[1-9]\d{10}$)");
    return wholeMatch(re, s);
}

bool isChineseName(const std::string& s) {
    static const text::Regex re("(^[一-龥]{2,16}$)");
    return wholeMatch(re, s);
}

bool isIdentityCard(const std::string& s) {
    if (s.empty()) return false;
    // Accepts 15 or 18 characters, all digits except the last, which may also be 'x' or 'X'.
    static const text::Regex re(R"(^(\d{14}|\d{17})(\d|[xX])$)");
    return wholeMatch(re, s);
}

std::optional<std::string> substringFromIndex(const std::string& s, std::size_t index, const std::string& untilString,
                                              std::size_t* endOffset) {
    std::u16string u = text::toUtf16(s);
    // An index at or past the end gives nullopt rather than an empty string.
    if (u.empty() || index >= u.size()) return std::nullopt;
    // The stop string is found ignoring case; if it is missing, the rest of the string is
    // returned.
    return cutFrom(u, index, text::findCaseInsensitive(u, text::toUtf16(untilString), index), endOffset);
}

std::optional<std::string> substringFromIndex(const std::string& s, std::size_t index,
                                              const text::CharacterSet& untilCharset, std::size_t* endOffset) {
    std::u16string u = text::toUtf16(s);
    if (u.empty() || index >= u.size()) return std::nullopt;
    // The platform's case-insensitive option does not widen a character set search.
    return cutFrom(u, index, text::findFirstOf(u, untilCharset, index), endOffset);
}

std::size_t countFromIndex(const std::string& s, std::size_t index, const text::CharacterSet& inCharset) {
    std::u16string u = text::toUtf16(s);
    if (u.empty() || index >= u.size()) return 0;
    // Finds the first character not in the set; the count is the distance to it, or to the end
    // when every character is in the set.
    auto outside = text::findFirstOf(u, inCharset.inverted(), index);
    return (outside ? outside->location : u.size()) - index;
}

text::Size sizeWithFontByWidth(const std::string& s, const text::FontDescription& font, double width) {
    // The height is capped at 999999 so that the width alone sets where lines wrap.
    return text::measureText(s, font, text::Size{width, 999999});
}

text::Size sizeWithFontByHeight(const std::string& s, const text::FontDescription& font, double height) {
    return text::measureText(s, font, text::Size{999999, height});
}

bool match(const std::string& s, const std::string& pattern) {
    // The pattern is compiled on each call; a pattern that fails to compile gives false instead of
    // an error.
    text::Regex re(pattern, true);
    return re.ok() && re.search(s);
}

namespace {

std::mutex& resourceMutex() {
    static std::mutex m;
    return m;
}

std::optional<std::string>& explicitResourceRoot() {
    static std::optional<std::string> root;
    return root;
}

}  // namespace

void setResourceRoot(const std::string& path) {
    std::lock_guard lock(resourceMutex());
    explicitResourceRoot() = path;
}

// Order of choice: an explicit root, then $KELVO_SOURCE_DIR/resources when that is set and
// non-empty, then the built-in default. The lock is held only while the explicit root is read.
std::string resourceRoot() {
    {
        std::lock_guard lock(resourceMutex());
        if (explicitResourceRoot()) return *explicitResourceRoot();
    }
    if (const char* source = std::getenv("KELVO_SOURCE_DIR"); source && *source) {
        return std::string(source) + "/resources";
    }
    return KELVO_DEFAULT_RESOURCE_ROOT;
}

std::optional<std::string> fromResource(const std::string& name) {
    // Only a plain file name: nothing that climbs out of the resource folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        return std::nullopt;
    }
    std::filesystem::path path = std::filesystem::path(resourceRoot()) / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string bytes = content.str();
    // Content that is not valid UTF-8 is refused as a whole, so callers only ever get text.
    if (!text::isValidUtf8(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace common

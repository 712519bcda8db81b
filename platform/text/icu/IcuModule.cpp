// ICU, loaded by the client on first use: character properties, case folding, regular
// expressions, the Chinese-to-Latin transforms and the root collation.
#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/text/IcuFunctions.h"

namespace text {
namespace {

// Creating a transform parses its rules (milliseconds); each thread clones a prototype
// made once, since one transform object must not be used by two threads at a time.
std::unique_ptr<icu::Transliterator> makePrototype(const char* id) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance(icu::UnicodeString(id), UTRANS_FORWARD, err));
    // Without the transform's data the text passes through unchanged.
    if (U_FAILURE(err)) return nullptr;
    return t;
}

const icu::Transliterator* prototype(int which) {
    static std::once_flag once;
    static std::unique_ptr<icu::Transliterator> protos[2];
    std::call_once(once, [] {
        protos[0] = makePrototype("Han-Latin");
        protos[1] = makePrototype("NFD; [:Nonspacing Mark:] Remove; NFC");
    });
    return protos[which].get();
}

std::string transform(int which, std::string_view utf8) {
    thread_local std::unique_ptr<icu::Transliterator> mine[2];
    if (!mine[which]) {
        auto* p = prototype(which);
        if (!p) return std::string(utf8);
        mine[which].reset(p->clone());
    }
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    mine[which]->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

// The per-character table of mandarinToPlainLatin. The Han-Latin transform maps each
// common character on its own, except the few whose reading depends on the next one, and
// puts a blank between a Chinese character and a letter on either side of it; nothing
// else of it touches ASCII letters, digits or blanks. So a name of such characters reads
// as the table's syllables joined by those blanks.
constexpr char32_t kFirstHan = 0x4E00, kLastHan = 0x9FFF;

// Characters that some rule reads in context: they always take the whole transform.
const std::set<char32_t>& contextCharacters() {
    static const std::set<char32_t> chars = [] {
        std::set<char32_t> out;
        auto* p = prototype(0);
        if (!p) return out;
        icu::UnicodeString rules;
        p->toRules(rules, false);
        int32_t lineStart = 0;
        while (lineStart < rules.length()) {
            int32_t end = rules.indexOf(char16_t('\n'), lineStart);
            if (end < 0) end = rules.length();
            auto line = rules.tempSubStringBetween(lineStart, end);
            // A plain rule is "[set] > syllable;". A context rule "{X}..." reads X in
            // context; any other line counts all its characters as read in context.
            const bool plain = line.charAt(0) == u'[' && line.indexOf(u'{') < 0 && line.indexOf(u'}') < 0;
            const bool keyed = line.charAt(0) == u'{';
            const int32_t keyEnd = keyed ? line.indexOf(u'}') : -1;
            if (!plain) {
                for (int32_t i = 0; i < line.length(); i = line.moveIndex32(i, 1)) {
                    if (keyed && keyEnd >= 0 && i > keyEnd) break;
                    auto c = char32_t(line.char32At(i));
                    if (c >= kFirstHan && c <= kLastHan) out.insert(c);
                }
            }
            lineStart = end + 1;
        }
        return out;
    }();
    return chars;
}

// Syllables of the table, made once and kept for the process; `unusable` marks a
// character that takes the whole transform.
const std::string unusable;
std::array<std::atomic<const std::string*>, kLastHan - kFirstHan + 1> syllableTable{};
std::mutex syllableMutex;
std::deque<std::string>& syllableStore() {
    static std::deque<std::string> store;
    return store;
}

std::string utf8Of(char32_t c) {
    std::string out;
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
    return out;
}

// The plain syllable of one common Chinese character, or null when it needs the whole transform.
const std::string* plainSyllable(char32_t c) {
    auto& slot = syllableTable[c - kFirstHan];
    if (auto* known = slot.load(std::memory_order_acquire)) return known == &unusable ? nullptr : known;
    const std::string* value = &unusable;
    if (prototype(0) && !contextCharacters().count(c)) {
        std::string plain = transform(1, transform(0, utf8Of(c)));
        bool letters = !plain.empty();
        for (char ch : plain) letters = letters && ch >= 'a' && ch <= 'z';
        if (letters) {
            std::lock_guard lock(syllableMutex);
            value = &syllableStore().emplace_back(std::move(plain));
        }
    }
    slot.store(value, std::memory_order_release);
    return value == &unusable ? nullptr : value;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isPlainAscii(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == ' '; }

// A common Chinese character (three UTF-8 bytes) at `at`, or 0.
char32_t hanAt(std::string_view s, std::size_t at) {
    if (at + 2 >= s.size()) return 0;
    auto b0 = static_cast<unsigned char>(s[at]), b1 = static_cast<unsigned char>(s[at + 1]),
         b2 = static_cast<unsigned char>(s[at + 2]);
    if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(b2 & 0x3F);
    return c >= kFirstHan && c <= kLastHan ? c : 0;
}

// The table's reading of the whole text, or nothing when some character is not in it.
std::optional<std::string> tableReading(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    enum { None, Letter, Han } previous = None;
    for (std::size_t i = 0; i < s.size();) {
        if (isPlainAscii(s[i])) {
            bool letter = isAsciiLetter(s[i]);
            if (letter && previous == Han) out += ' ';
            out += s[i++];
            previous = letter ? Letter : None;
            continue;
        }
        char32_t c = hanAt(s, i);
        const std::string* syllable = c ? plainSyllable(c) : nullptr;
        if (!syllable) return std::nullopt;
        if (previous != None) out += ' ';
        out += *syllable;
        previous = Han;
        i += 3;
    }
    return out;
}

icu::Collator* collator() {
    thread_local std::unique_ptr<icu::Collator> c = [] {
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), err));
        if (U_FAILURE(err)) return std::unique_ptr<icu::Collator>();
        made->setStrength(icu::Collator::SECONDARY);  // case ignored, marks count
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, err);
        return made;
    }();
    return c.get();
}

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
}


icu::UnicodeString aliasOf(std::u16string_view s) {
    return icu::UnicodeString(false, s.data(), static_cast<int32_t>(s.size()));
}

char32_t foldCase(char32_t c) { return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)); }

int charType(char32_t c) { return u_charType(static_cast<UChar32>(c)); }

bool isWide(char32_t c) {
    auto w = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    return w == U_EA_WIDE || w == U_EA_FULLWIDTH;
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return aliasOf(a).caseCompare(aliasOf(b), U_FOLD_CASE_DEFAULT) == 0;
}

void* compileRegex(std::u16string_view pattern, bool caseInsensitive, std::string& error) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    uint32_t flags = caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())), flags,
                                   parseError, status));
    if (U_FAILURE(status) || !compiled) {
        error = std::string(u_errorName(status)) + " at offset " + std::to_string(parseError.offset);
        return nullptr;
    }
    return compiled.release();
}

void releaseRegex(void* regex) { delete static_cast<icu::RegexPattern*>(regex); }

bool findRegex(const void* regex, std::u16string_view text, bool whole, std::size_t& start, std::size_t& end) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input(text.data(), static_cast<int32_t>(text.size()));
    std::unique_ptr<icu::RegexMatcher> m(static_cast<const icu::RegexPattern*>(regex)->matcher(input, status));
    if (U_FAILURE(status)) return false;
    const bool found = whole ? m->matches(status) : m->find(0, status);
    if (!found || U_FAILURE(status)) return false;
    const int32_t from = m->start(status), to = m->end(status);
    if (U_FAILURE(status)) return false;
    start = static_cast<std::size_t>(from);
    end = static_cast<std::size_t>(to);
    return true;
}

std::string mandarinToLatin(std::string_view utf8) { return transform(0, utf8); }
std::string stripDiacritics(std::string_view utf8) { return transform(1, utf8); }

std::string mandarinToPlainLatin(std::string_view utf8) {
    if (auto fast = tableReading(utf8)) return *std::move(fast);
    return stripDiacritics(mandarinToLatin(utf8));
}

std::string plainLatinStart(std::string_view utf8) {
    if (char32_t c = hanAt(utf8, 0)) {
        if (auto* syllable = plainSyllable(c)) return *syllable;
    }
    return mandarinToPlainLatin(utf8);
}

std::string upperCase(std::string_view utf8) {
    auto u = fromUtf8(utf8);
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    auto* c = collator();
    if (!c) return a.compare(b);
    UErrorCode err = U_ZERO_ERROR;
    return int(c->compare(fromUtf8(a), fromUtf8(b), err));
}

std::string localizedStandardSortKey(std::string_view utf8) {
    auto* c = collator();
    if (!c) return std::string(utf8);
    auto u = fromUtf8(utf8);
    std::string key(64, '\0');
    int32_t n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    if (n > int32_t(key.size())) {
        key.resize(size_t(n));
        n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    key.resize(n > 0 ? size_t(n - 1) : 0);  // drop the terminating zero
    return key;
}


const IcuFunctions functions{foldCase,        charType,        isWide,
                             equalsIgnoringCase, compileRegex, releaseRegex,
                             findRegex,       mandarinToLatin, stripDiacritics,
                             mandarinToPlainLatin, plainLatinStart, upperCase,
                             localizedStandardCompare, localizedStandardSortKey};

}  // namespace
}  // namespace text

extern "C" __attribute__((visibility("default"))) const text::IcuFunctions* kelvo_icu_functions() {
    return &text::functions;
}

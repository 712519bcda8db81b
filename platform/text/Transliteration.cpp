#include "platform/text/Transliteration.h"

#include <memory>
#include <mutex>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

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

}  // namespace

std::string mandarinToLatin(std::string_view utf8) { return transform(0, utf8); }
std::string stripDiacritics(std::string_view utf8) { return transform(1, utf8); }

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

}  // namespace text

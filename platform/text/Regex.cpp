#include "platform/text/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace text {

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString toUnicode(std::string_view utf8) {
    std::u16string s = toUtf16(utf8);
    return icu::UnicodeString(s.data(), static_cast<int32_t>(s.size()));
}

}  // namespace

Regex::Regex(std::string_view pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    uint32_t flags = caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toUnicode(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        error_ = std::string(u_errorName(status)) + " at offset " + std::to_string(parseError.offset);
        return;
    }
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::move(compiled);
    impl_ = std::move(impl);
}

bool Regex::matchesWhole(std::string_view utf8) const {
    if (!impl_) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = toUnicode(utf8);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return false;
    bool found = m->matches(status);
    return U_SUCCESS(status) && found;
}

bool Regex::search(std::string_view utf8) const { return firstMatch(utf8).has_value(); }

std::optional<Range> Regex::firstMatch(std::string_view utf8) const {
    if (!impl_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = toUnicode(utf8);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return std::nullopt;
    if (!m->find(0, status) || U_FAILURE(status)) return std::nullopt;
    int32_t start = m->start(status);
    int32_t end = m->end(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

}  // namespace text

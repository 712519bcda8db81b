/*
 * Wraps a pattern compiled by the ICU module in a shared Impl, which releases it when the last
 * copy of the Regex goes away. Failure is decided only in the constructor: with no module or a
 * compile error, impl_ stays null, error_ holds the reason, and every match call answers no match.
 */
#include "platform/text/Regex.h"

#include "platform/text/IcuFunctions.h"

namespace text {

struct Regex::Impl {
    const IcuFunctions* icu = nullptr;
    void* compiled = nullptr;
    // An Impl exists only after a successful compile, so compiled is never null here.
    ~Impl() { icu->releaseRegex(compiled); }
};

Regex::Regex(std::string_view pattern, bool caseInsensitive) {
    const IcuFunctions* f = icu();
    if (!f) {
        error_ = "no regular expression engine";
        return;
    }
    void* compiled = f->compileRegex(toUtf16(pattern), caseInsensitive, error_);
    if (!compiled) return;
    auto impl = std::make_shared<Impl>();
    impl->icu = f;
    impl->compiled = compiled;
    impl_ = std::move(impl);
}

bool Regex::matchesWhole(std::string_view utf8) const {
    std::size_t start = 0, end = 0;
    return impl_ && impl_->icu->findRegex(impl_->compiled, toUtf16(utf8), true, start, end);
}

bool Regex::search(std::string_view utf8) const { return firstMatch(utf8).has_value(); }

std::optional<Range> Regex::firstMatch(std::string_view utf8) const {
    std::size_t start = 0, end = 0;
    if (!impl_ || !impl_->icu->findRegex(impl_->compiled, toUtf16(utf8), false, start, end)) return std::nullopt;
    // Range holds start and length: a match of [3, 7) becomes {3, 4}.
    return Range{start, end - start};
}

}  // namespace text

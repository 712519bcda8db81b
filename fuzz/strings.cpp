// The text helpers applied to outside texts (page values, answers, typed input): UTF-8
// clean-up, dates, percent coding, the format checks and the UTF-16 index scanning. The
// first two bytes are a UTF-16 index; the rest is the text.

#include "common/strings/NSStringExtend.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t index = data[0] | (data[1] << 8);
    const std::string s = fuzz::text(data + 2, size - 2);
    (void)common::data(s);
    (void)common::date(s);
    // What was encoded decodes to itself.
    if (common::data(s) == s) {
        auto back = common::URLDecoding(common::URLEncoding(s));
        if (!back || *back != s) __builtin_trap();
    }
    (void)common::URLDecoding(s);
    (void)common::trim(s);
    (void)common::unwrap(s);
    (void)common::normalize(s);
    (void)common::empty(s);
    (void)common::isEmail(s);
    (void)common::isUrl(s);
    (void)common::isIPAddress(s);
    (void)common::isTelephone(s);
    (void)common::isMobilephone(s);
    (void)common::isChineseName(s);
    (void)common::isIdentityCard(s);
    (void)common::isValueOf(s, nlohmann::json::array({"a", s.substr(0, 3), 1}), true);
    std::size_t end = 0;
    (void)common::substringFromIndex(s, index, std::string("&"), &end);
    (void)common::substringFromIndex(s, index, text::CharacterSet::whitespacesAndNewlines(), &end);
    (void)common::countFromIndex(s, index, text::CharacterSet::decimalDigits());
    (void)common::match(s, "^https?://");
    return 0;
}

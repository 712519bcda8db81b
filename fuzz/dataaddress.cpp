// The address of a picture a page's long press hands over: a "data:" address read into
// its bytes (plain or base64), and base64 text decoded alone. Whatever comes back holds to
// the download bound.

#include "fuzz/FuzzSupport.h"
#include "platform/crypto/Crypto.h"
#include "platform/kits/webimage/WebImage.h"
#include "portal/STHomeLongPressSave.h"

namespace {

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& bytes) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = unsigned(std::uint8_t(bytes[i])) << 16 | unsigned(std::uint8_t(bytes[i + 1])) << 8 |
                           unsigned(std::uint8_t(bytes[i + 2]));
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = unsigned(std::uint8_t(bytes[i])) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = unsigned(std::uint8_t(bytes[i])) << 16 | unsigned(std::uint8_t(bytes[i + 1])) << 8;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

void checkBound(const std::optional<std::string>& bytes) {
    if (bytes && bytes->size() > webimage::kMaxBytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    checkBound(portal::dataAddressBytes(input));
    checkBound(portal::dataAddressBytes("data:" + input));
    // A plain address hands its text back as it is.
    if (const auto comma = input.find(','); comma != std::string::npos) {
        const bool base64Marked = comma >= 7 && input.compare(comma - 7, 7, ";base64") == 0;
        const auto plain = portal::dataAddressBytes("data:" + input);
        if (!base64Marked && (!plain || *plain != input.substr(comma + 1))) __builtin_trap();
    }
    // Decoding takes back what encoding gave, and what it decodes encodes to the same bytes.
    if (crypto::base64Decode(base64(input)) != input) __builtin_trap();
    if (auto decoded = crypto::base64Decode(input)) {
        if (crypto::base64Decode(base64(*decoded)) != *decoded) __builtin_trap();
        const auto viaAddress = portal::dataAddressBytes("data:image/png;base64," + input);
        if (viaAddress != decoded) __builtin_trap();
    }
    return 0;
}

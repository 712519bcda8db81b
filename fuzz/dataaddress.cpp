// The address of a picture a page's long press hands over: a "data:" address read into
// its bytes (base64, or percent-decoded, checked against a decoding of its own here), and
// base64 text decoded alone. Whatever comes back holds to the download bound.

#include <cctype>
#include <cstdio>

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

// "%" and two hexadecimal digits (either case) stand for one byte; anything else, a lone
// "%" too, for itself.
std::string percentDecoding(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string percentEncoding(std::string_view bytes) {
    std::string out;
    char hex[4];
    for (const char c : bytes) {
        std::snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned char>(c));
        out += hex;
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
    // A plain address hands back its text percent-decoded, as a browser reads it.
    if (const auto comma = input.find(','); comma != std::string::npos) {
        const bool base64Marked = comma >= 7 && input.compare(comma - 7, 7, ";base64") == 0;
        const auto plain = portal::dataAddressBytes("data:" + input);
        if (!base64Marked && (!plain || *plain != percentDecoding(input.substr(comma + 1)))) __builtin_trap();
    }
    // Every byte percent-encoded comes back as it was.
    if (portal::dataAddressBytes("data:image/svg+xml," + percentEncoding(input)) != input) __builtin_trap();
    // Decoding takes back what encoding gave, and what it decodes encodes to the same bytes.
    if (crypto::base64Decode(base64(input)) != input) __builtin_trap();
    if (auto decoded = crypto::base64Decode(input)) {
        if (crypto::base64Decode(base64(*decoded)) != *decoded) __builtin_trap();
        const auto viaAddress = portal::dataAddressBytes("data:image/png;base64," + input);
        if (viaAddress != decoded) __builtin_trap();
    }
    return 0;
}

// What the log writes: every line passes redaction, JSON values are redacted at any
// depth, cookie texts keep their names only. A secret value must never come out.

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    const std::string input = fuzz::text(data, size);
    foundation::log(input);
    (void)foundation::redactCookieText(input);
    (void)foundation::isSecretKey(input);
    if (auto value = fuzz::parse(input); value && input.find("S3CRET-PLANTED") == std::string::npos) {
        (void)foundation::redactedDescription(*value);
        // A secret planted under a secret key never survives redaction.
        nlohmann::json wrapped = {{"password", "S3CRET-PLANTED"}, {"v", *value}};
        if (foundation::redactedDescription(wrapped).find("S3CRET-PLANTED") != std::string::npos) __builtin_trap();
    }
    return 0;
}

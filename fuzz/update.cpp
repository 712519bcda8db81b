// The update check's answer data, read against the running build the way the
// application reads it: an offer only for a later build, whatever the fields hold.

#include "app/UpdateAnswer.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = fuzz::parse(fuzz::text(data, size));
    if (!value) return 0;
    const nlohmann::json& whole = *value;
    // The project's own version, and running builds the answer's numbers may cross.
    for (const char* running : {"1", "20261214", "9223372036854775807", "-9223372036854775808", "x", ""}) {
        for (const nlohmann::json* answer : {&whole, &app::field(whole, "data")}) {
            auto offer = app::updateOffer(*answer, running);
            if (offer && app::integerValue(app::field(*answer, "bulid_no")) <= app::integerValue(nlohmann::json(running)))
                __builtin_trap();
        }
    }
    return 0;
}

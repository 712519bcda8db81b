/*
 * Reads an update check's answer: field fetches an object's member, or a shared null for a missing
 * key or a non-object, integerValue turns any JSON value into a long long, and updateOffer
 * compares the answer's build with the running build, both read through integerValue.
 */
#include "app/UpdateAnswer.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace app {

using nlohmann::json;

long long integerValue(const json& v) {
    constexpr auto kMax = std::numeric_limits<long long>::max();
    if (v.is_number_unsigned()) return v.get<unsigned long long>() > static_cast<unsigned long long>(kMax)
                                           ? kMax
                                           : static_cast<long long>(v.get<unsigned long long>());
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isnan(d)) return 0;
        // 0x1p63 is 2^63, one past the largest long long, so only values from -2^63 up to just
        // below it are cast.
        if (d >= 0x1p63) return kMax;
        if (d < -0x1p63) return std::numeric_limits<long long>::min();
        return static_cast<long long>(d);
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // Leading digits only: "104b" reads 104, "abc" reads 0.
    if (v.is_string()) return std::strtoll(v.get_ref<const std::string&>().c_str(), nullptr, 10);
    return 0;
}

const json& field(const json& dict, const char* key) {
    static const json none;
    if (!dict.is_object()) return none;
    auto it = dict.find(key);
    return it == dict.end() ? none : *it;
}

std::optional<UpdateOffer> updateOffer(const json& data, const std::string& runningBuild) {
    if (integerValue(field(data, "bulid_no")) <= integerValue(json(runningBuild))) return std::nullopt;
    const json& content = field(data, "version_content");
    return UpdateOffer{content.is_string() ? content.get<std::string>() : "", integerValue(field(data, "is_force")) != 0};
}

}  // namespace app

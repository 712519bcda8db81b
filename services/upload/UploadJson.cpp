/*
 * Turns the page's and the service's loosely typed JSON into booleans, texts and numbers. Each
 * field reader finds its member through one lookup that answers null for a non-object or a missing
 * key. Numbers from any source pass through one conversion that maps non-finite results to 0.
 * Bodies are decoded without exceptions and with a nesting limit.
 */
#include "services/upload/UploadJson.h"

#include "platform/foundation/UserDefaults.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace uploadjson {

namespace {

// Copying or printing a value recurses once per level.
constexpr int kMaxDepth = 64;

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// "nan", "inf" or "1e999" would turn a limit off or overflow a conversion: a number that is
// not finite reads as absent.
double numberOf(const nlohmann::json& v) {
    double d = 0;
    if (v.is_number()) d = v.get<double>();
    if (v.is_boolean()) d = v.get<bool>() ? 1 : 0;
    // strtod reads the text's leading number, so "12abc" gives 12 and "abc" gives 0.
    if (v.is_string()) d = std::strtod(v.get_ref<const std::string&>().c_str(), nullptr);
    return std::isfinite(d) ? d : 0;
}

}  // namespace

bool boolValue(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return numberOf(value) != 0;
    if (!value.is_string()) return false;
    return foundation::textBool(value.get_ref<const std::string&>());
}

bool boolField(const nlohmann::json& object, const char* key) {
    const auto* v = member(object, key);
    return v && boolValue(*v);
}

std::optional<std::string> textField(const nlohmann::json& object, const char* key) {
    const auto* v = member(object, key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_boolean()) return std::string(v->get<bool>() ? "1" : "0");
    // dump gives the number's JSON text: 5 becomes "5" and 2.5 becomes "2.5".
    if (v->is_number()) return v->dump();
    return std::nullopt;
}

std::int64_t int64Field(const nlohmann::json& object, const char* key) {
    const auto* v = member(object, key);
    if (!v) return 0;
    // Signed integers are taken exactly; unsigned values, floats and texts go through a double.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    double d = numberOf(*v);
    // Clamps before casting, since casting a double outside the int64 range is undefined; 9.2e18
    // lies just below the int64 maximum.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

double doubleField(const nlohmann::json& object, const char* key) {
    const auto* v = member(object, key);
    return v ? numberOf(*v) : 0;
}

std::optional<nlohmann::json> decode(std::string_view body) {
    bool tooDeep = false;
    auto decoded = nlohmann::json::parse(
        body,
        [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            // Once any level passes the limit, every later object or array start is refused, and
            // the flag rejects the whole result.
            if (depth > kMaxDepth) tooDeep = true;
            return !(tooDeep && (event == nlohmann::json::parse_event_t::object_start ||
                                 event == nlohmann::json::parse_event_t::array_start));
        },
        false);
    if (decoded.is_discarded() || tooDeep) return std::nullopt;
    return decoded;
}

}  // namespace uploadjson

/*
 * Builds school records from a JSON object by copying eight keys unchanged into optional fields.
 * It also turns a stored value into text, so callers can compare or show it without knowing
 * whether the data sent text, a number or a boolean. isLocalFlag reads the local flag through
 * textOf.
 */
#include "login/SchoolModel.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::shared_ptr<SchoolModel> SchoolModel::initWithDictionary(const std::optional<nlohmann::json>& dict) {
    auto m = std::make_shared<SchoolModel>();
    // An absent value or a non-object such as an array gives a record with every field nullopt,
    // not an error.
    if (!dict || !dict->is_object()) return m;
    // An absent key becomes nullopt, while a key present with JSON null keeps that null, so the
    // two cases stay apart.
    auto get = [&](const char* key) -> Value {
        auto it = dict->find(key);
        if (it == dict->end()) return std::nullopt;
        return *it;
    };
    m->full_name_ = get("full_name");
    m->regions_id_ = get("regions_id");
    m->site_code_ = get("site_code");
    m->site_id_ = get("site_id");
    m->is_local_ = get("is_local");
    m->url_ = get("url");
    m->ver_ = get("ver");
    m->url_vw_ = get("url_vw");
    return m;
}

std::optional<std::string> SchoolModel::textOf(const Value& v) {
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_boolean()) return std::string(v->get<bool>() ? "1" : "0");
    // Integers print without quotes or fraction, e.g. 42 gives "42".
    if (v->is_number_integer()) return v->dump();
    if (v->is_number_float()) {
        double d = v->get<double>();
        char buf[64];
        // Whole numbers print without a fraction, as the platform's number text does; a
        // fraction keeps its decimal point whatever the user's locale says.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
            // For example 3.0 gives "3"; the 1e15 limit keeps "%.0f" exact and short for values a
            // double holds as whole numbers.
            std::snprintf(buf, sizeof buf, "%.0f", d);
            return std::string(buf);
        }
        // Fifteen significant digits in general format, e.g. 2.5 gives "2.5" and 1e20 gives
        // "1e+20".
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
        if (ec == std::errc()) return std::string(buf, end);
    }
    // Null, arrays, objects and a float whose text does not fit the buffer end here with no text.
    return std::nullopt;
}

bool SchoolModel::isLocalFlag(const Value& v) {
    if (!v || v->is_null()) return false;
    auto t = textOf(v);
    // Any value whose text is not exactly "0" counts as local: true, 1 or "yes" give true, and so
    // do arrays and objects, which have no text. false and 0.0 both read as "0" and give false.
    return !(t && *t == "0");
}

/*
 * Maps the three login-result records between JSON dictionaries and structs whose text fields are
 * optionals. Each fromJson reads every text field through textField and user_type through
 * intField, which hands the value to records::integerValue; each toJson writes the fields back
 * through put. A field that was empty on reading is left out on writing, so a round trip keeps
 * absent keys absent. user_type is always written, as 0 when it was missing or not numeric.
 */
#include "session/LoginRecords.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A text field: texts as they are, numbers and booleans as the text the mapper makes
// of them ("12", "1.5", "1"/"0"); null, dictionaries and arrays leave the field empty.
std::optional<std::string> textField(const nlohmann::json& dict, const char* key) {
    auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    const auto& v = *it;
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
    if (v.is_number()) return v.dump();
    return std::nullopt;
}

// A missing key gives 0; a present key of any type goes to integerValue, where null, arrays and
// dictionaries also give 0.
std::int32_t intField(const nlohmann::json& dict, const char* key) {
    auto it = dict.find(key);
    return it == dict.end() ? 0 : records::integerValue(*it);
}

// An empty optional writes nothing, so toJson leaves that key out instead of writing null.
void put(nlohmann::json& out, const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = *value;
}

}  // namespace

std::shared_ptr<UserModel> UserModel::fromJson(const nlohmann::json& dict) {
    if (!dict.is_object()) return nullptr;
    auto m = std::make_shared<UserModel>();
    m->card_no = textField(dict, "card_no");
    m->email = textField(dict, "email");
    m->organ_id = textField(dict, "organ_id");
    m->user_id = textField(dict, "user_id");
    m->user_code = textField(dict, "user_code");
    m->user_name = textField(dict, "user_name");
    m->user_no = textField(dict, "user_no");
    m->user_sex = textField(dict, "user_sex");
    m->full_head_url = textField(dict, "full_head_url");
    m->head_url = textField(dict, "head_url");
    m->mobile = textField(dict, "mobile");
    m->site_id = textField(dict, "site_id");
    m->user_type = intField(dict, "user_type");
    return m;
}

nlohmann::json UserModel::toJson() const {
    nlohmann::json out = nlohmann::json::object();
    put(out, "card_no", card_no);
    put(out, "email", email);
    put(out, "organ_id", organ_id);
    put(out, "user_id", user_id);
    put(out, "user_code", user_code);
    put(out, "user_name", user_name);
    put(out, "user_no", user_no);
    put(out, "user_sex", user_sex);
    put(out, "full_head_url", full_head_url);
    put(out, "head_url", head_url);
    put(out, "mobile", mobile);
    put(out, "site_id", site_id);
    // Unlike the text fields, user_type is always written, 0 included.
    out["user_type"] = user_type;
    return out;
}

std::shared_ptr<SiteModel> SiteModel::fromJson(const nlohmann::json& dict) {
    if (!dict.is_object()) return nullptr;
    auto m = std::make_shared<SiteModel>();
    m->global_ctx = textField(dict, "global_ctx");
    m->global_ctx_dt = textField(dict, "global_ctx_dt");
    m->site_code = textField(dict, "site_code");
    m->redirect_url = textField(dict, "redirect_url");
    return m;
}

nlohmann::json SiteModel::toJson() const {
    nlohmann::json out = nlohmann::json::object();
    put(out, "global_ctx", global_ctx);
    put(out, "global_ctx_dt", global_ctx_dt);
    put(out, "site_code", site_code);
    put(out, "redirect_url", redirect_url);
    return out;
}

std::shared_ptr<SsoModel> SsoModel::fromJson(const nlohmann::json& dict) {
    if (!dict.is_object()) return nullptr;
    auto m = std::make_shared<SsoModel>();
    m->ck_LoginId = textField(dict, "ck_LoginId");
    m->ck_LoginName = textField(dict, "ck_LoginName");
    m->ck_RoleIds = textField(dict, "ck_RoleIds");
    m->ck_roleNames = textField(dict, "ck_roleNames");
    return m;
}

nlohmann::json SsoModel::toJson() const {
    nlohmann::json out = nlohmann::json::object();
    put(out, "ck_LoginId", ck_LoginId);
    put(out, "ck_LoginName", ck_LoginName);
    put(out, "ck_RoleIds", ck_RoleIds);
    put(out, "ck_roleNames", ck_roleNames);
    return out;
}

namespace records {

// Gives code that reads other answers the same string, number and boolean rules as the records.
std::optional<std::string> text(const nlohmann::json& dict, const char* key) { return textField(dict, key); }

std::int32_t integerValue(const nlohmann::json& v) {
    // Saturates at the 32-bit range; inside it, the cast truncates toward zero, so 2.9 gives 2 and
    // -2.9 gives -2, and NaN gives 0.
    auto clamp = [](double d) -> std::int32_t {
        if (std::isnan(d)) return 0;
        if (d >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
        if (d <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(d);
    };
    // nlohmann counts unsigned values as integers too. They are read as uint64 first so that
    // values above the int64 range are not misread; for example, 4294967301 (2^32 + 5) goes
    // through clamp to INT32_MAX.
    if (v.is_number_integer()) {
        // Unsigned values above the range saturate rather than wrap.
        if (v.is_number_unsigned()) return clamp(static_cast<double>(v.get<std::uint64_t>()));
        return clamp(static_cast<double>(v.get<std::int64_t>()));
    }
    if (v.is_number_float()) return clamp(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // strtod reads the leading number and ignores the rest: "7abc" gives 7, "1e300" gives
    // INT32_MAX, and text with no number gives 0.
    if (v.is_string()) return clamp(std::strtod(v.get_ref<const std::string&>().c_str(), nullptr));
    return 0;
}

}  // namespace records

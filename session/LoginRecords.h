#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The records of a login result. fromJson takes the record's own dictionary (the
// value under its result key) and answers null when that is not a dictionary; a
// missing field stays empty (0 for user_type). Numbers given for text fields are kept
// as their decimal text, as the JSON-to-record mapping of the server answers expects.

namespace records {

// One field of an answer's dictionary read as the records read theirs: a text, or a
// number's decimal text; empty for anything else or when missing.
std::optional<std::string> text(const nlohmann::json& dict, const char* key);
// A number, boolean or numeric text as an integer, saturated at the 32-bit range; 0 for
// anything else.
std::int32_t integerValue(const nlohmann::json& value);

}  // namespace records

// The "user" record.
struct UserModel {
    static constexpr const char* kResultKey = "user";

    std::optional<std::string> card_no;
    std::optional<std::string> email;
    std::optional<std::string> organ_id;
    std::optional<std::string> user_id;
    std::optional<std::string> user_code;
    std::optional<std::string> user_name;
    std::optional<std::string> user_no;
    std::optional<std::string> user_sex;
    std::optional<std::string> full_head_url;
    std::optional<std::string> head_url;
    std::optional<std::string> mobile;
    std::optional<std::string> site_id;
    std::int32_t user_type = 0;  // 2: addressed formally in push prompts; 5: may not sign in

    static std::shared_ptr<UserModel> fromJson(const nlohmann::json& dict);
    nlohmann::json toJson() const;
};

// The "siteInfo" record; redirect_url is the portal address.
struct SiteModel {
    static constexpr const char* kResultKey = "siteInfo";

    std::optional<std::string> global_ctx;
    std::optional<std::string> global_ctx_dt;
    std::optional<std::string> site_code;
    std::optional<std::string> redirect_url;

    static std::shared_ptr<SiteModel> fromJson(const nlohmann::json& dict);
    nlohmann::json toJson() const;
};

// The "ssoinfo" record.
struct SsoModel {
    static constexpr const char* kResultKey = "ssoinfo";

    std::optional<std::string> ck_LoginId;
    std::optional<std::string> ck_LoginName;
    std::optional<std::string> ck_RoleIds;
    std::optional<std::string> ck_roleNames;

    static std::shared_ptr<SsoModel> fromJson(const nlohmann::json& dict);
    nlohmann::json toJson() const;
};

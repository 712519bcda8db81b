/*
 * Tests how UserModel, SiteModel and SsoModel are built from a login result. Each fromJson takes
 * its own sub-dictionary and returns null when that is not an object. Numbers given for text
 * fields are turned into their text, unknown keys are dropped, and user_type is converted to a
 * 32-bit integer with clamping. toJson gives back the known keys in the same form.
 */
#include <gtest/gtest.h>

#include "session/LoginRecords.h"

namespace {

using nlohmann::json;

// Some text fields hold numbers in this result (organ_id, site_id), and it carries one key that no
// record knows.
const json kLoginResult = json::parse(R"({
  "login_token": "t",
  "user": {
    "card_no": "110105194912310021", "email": "a@b.cn", "organ_id": 17, "user_id": "u-1",
    "user_code": "s1", "user_name": "张三", "user_no": "N1", "user_sex": "1",
    "full_head_url": "http://127.0.0.1/h.png", "head_url": "/h.png", "mobile": "13800000000",
    "site_id": 3001, "user_type": 2, "unknown_key": "ignored"
  },
  "siteInfo": {"global_ctx": "/g", "global_ctx_dt": "/gd", "site_code": "s001", "redirect_url": "http://127.0.0.1/p"},
  "ssoinfo": {"ck_LoginId": "1", "ck_LoginName": "n", "ck_RoleIds": "r", "ck_roleNames": "rn"}
})");

// A missing key yields a null json, so an absent sub-dictionary and an explicit null both reach
// fromJson as a non-object.
json subRecord(const json& result, const char* key) { return result.contains(key) ? result.at(key) : json(); }

TEST(LoginRecords, FullResult) {
    auto user = UserModel::fromJson(subRecord(kLoginResult, UserModel::kResultKey));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->card_no, "110105194912310021");
    EXPECT_EQ(user->email, "a@b.cn");
    EXPECT_EQ(user->organ_id, "17");  // numbers become their text
    EXPECT_EQ(user->user_id, "u-1");
    EXPECT_EQ(user->user_code, "s1");
    EXPECT_EQ(user->user_name, "张三");
    EXPECT_EQ(user->user_no, "N1");
    EXPECT_EQ(user->user_sex, "1");
    EXPECT_EQ(user->full_head_url, "http://127.0.0.1/h.png");
    EXPECT_EQ(user->head_url, "/h.png");
    EXPECT_EQ(user->mobile, "13800000000");
    EXPECT_EQ(user->site_id, "3001");
    EXPECT_EQ(user->user_type, 2);

    auto site = SiteModel::fromJson(subRecord(kLoginResult, SiteModel::kResultKey));
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->global_ctx, "/g");
    EXPECT_EQ(site->global_ctx_dt, "/gd");
    EXPECT_EQ(site->site_code, "s001");
    EXPECT_EQ(site->redirect_url, "http://127.0.0.1/p");

    auto sso = SsoModel::fromJson(subRecord(kLoginResult, SsoModel::kResultKey));
    ASSERT_NE(sso, nullptr);
    EXPECT_EQ(sso->ck_LoginId, "1");
    EXPECT_EQ(sso->ck_LoginName, "n");
    EXPECT_EQ(sso->ck_RoleIds, "r");
    EXPECT_EQ(sso->ck_roleNames, "rn");

    // toJson gives back the same keys (numbers now as texts); the unknown key is gone.
    json back = user->toJson();
    // 13 keys: the twelve text fields plus user_type, with unknown_key gone.
    EXPECT_EQ(back.size(), 13u);
    EXPECT_EQ(back["site_id"], "3001");
    EXPECT_EQ(*UserModel::fromJson(back)->user_name, "张三");
    EXPECT_EQ(site->toJson(), kLoginResult["siteInfo"]);
    EXPECT_EQ(sso->toJson(), kLoginResult["ssoinfo"]);
}

TEST(LoginRecords, MissingSubDictionaryGivesNoRecord) {
    const json result = {{"user", {{"user_id", "u"}}}, {"siteInfo", nullptr}, {"ssoinfo", "not a dictionary"}};
    EXPECT_NE(UserModel::fromJson(subRecord(result, "user")), nullptr);
    EXPECT_EQ(SiteModel::fromJson(subRecord(result, "siteInfo")), nullptr);
    EXPECT_EQ(SsoModel::fromJson(subRecord(result, "ssoinfo")), nullptr);
    // An empty result, which has no "user" key, and a bare array both give no record.
    EXPECT_EQ(UserModel::fromJson(subRecord(json::object(), "user")), nullptr);
    EXPECT_EQ(UserModel::fromJson(json::array()), nullptr);
}

TEST(LoginRecords, MissingOrOddFieldsStayEmpty) {
    auto user = UserModel::fromJson({{"user_id", nullptr}, {"email", json::object()}, {"mobile", json::array()}});
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->user_id, std::nullopt);
    EXPECT_EQ(user->email, std::nullopt);
    EXPECT_EQ(user->mobile, std::nullopt);
    EXPECT_EQ(user->card_no, std::nullopt);
    EXPECT_EQ(user->user_type, 0);
    // Fields that are nullopt are left out of toJson, while user_type is written even when it is
    // 0.
    EXPECT_EQ(user->toJson(), (json{{"user_type", 0}}));

    struct Case {
        json value;
        std::int32_t expected;
    };
    // Traced cases: the string "5" gives 5, 2.9 truncates to 2, true gives 1, text, null and
    // arrays give 0. 1e12 clamps to 2147483647, -1e12 to -2147483648, and the largest unsigned
    // 64-bit value to 2147483647.
    const Case types[] = {
        {5, 5}, {"5", 5}, {2.9, 2}, {true, 1}, {"x", 0}, {nullptr, 0}, {json::array(), 0},
        {1e12, 2147483647}, {-1e12, -2147483647 - 1}, {18446744073709551615ull, 2147483647},
    };
    for (const auto& c : types) EXPECT_EQ(UserModel::fromJson({{"user_type", c.value}})->user_type, c.expected) << c.value;
}

}  // namespace

/*
 * Exercises every RequestInterface entry point against the loopback server. The catalogue test
 * sends each call once and compares the received path and the full decoded query. The other tests
 * check that server answers reach the callback as status, data and error. They also check that a
 * local school's token login goes to its own deployment and that `resolutionPixel` snaps screen
 * sizes to a fixed list. The last test checks that, once the fixture's session hooks are removed,
 * the login store and the device identifier decide the host and the client code. Everything relies
 * on the fixture's organization "bjsz" and its fixed device ids.
 */
#include <gtest/gtest.h>

#include "common/strings/NSStringExtend.h"
#include "platform/ui/Screen.h"
#include "session/DeviceIdentifier.h"
#include "session/LoginModel.h"
#include "tests/network/NetworkTestSupport.h"

namespace {

using Query = std::map<std::string, std::string>;
using Send = std::function<void(RequestResponseBlock)>;

// One catalogue entry: a label for failure traces, the call to make, and what the server must see.
struct CatalogueCase {
    const char* name;
    Send send;
    const char* path;  // for the hosted school "bjsz"
    Query query;       // everything the server decodes, "action" and "start" included
};

using RequestInterfaceTest = RequestLayerTest;

TEST_F(RequestInterfaceTest, EveryCallSendsItsParameters) {
    // The same ids the fixture's hooks return: `st` goes with student and teacher login, `vw` with
    // parent login.
    const std::string st = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const std::string vw = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";
    using R = RequestResponseBlock;
    // Paths show routing. Platform-wide starts go to a host root such as /jq/do, while
    // school-scoped ones add the school, as in /jq/bjsz/do.
    const CatalogueCase cases[] = {
        {"studentTeacherLogin", [](R r) { RequestInterface::studentTeacherLoginWithAccount("bjsz2023001", "Kelvo#2023", r); },
         "/jq/bjsz/do",
         {{"action", "jq/h5/login"}, {"start", "login"}, {"user_code", "bjsz2023001"}, {"user_pwd", "Kelvo#2023"},
          {"app_type", "IOS"}, {"client_code", st}}},
        {"patriarchalLogin", [](R r) { RequestInterface::patriarchalLoginWithAccount("家长01", "p w", r); },
         "/vw/bjsz/do",
         {{"action", "vw/h5/login"}, {"start", "login_tea"}, {"user_code", "家长01"}, {"user_pwd", "p w"},
          {"app_type", "IOS"}, {"client_code", vw}}},
        {"verifyAccount", [](R r) { RequestInterface::verifyAccountWithUserNo("2023099", "11010120080101999X", r); },
         "/jq/bjsz/do",
         {{"action", "jq/h5/login"}, {"start", "verifyAccount"}, {"user_no", "2023099"}, {"card_no", "11010120080101999X"}}},
        {"verifyPatriarchAccount", [](R r) { RequestInterface::verifyPatriarchAccountWithUserName("赵磊", "1101", r); },
         "/jq/bjsz/do",
         {{"action", "jq/h5/login"}, {"start", "verifyAccount_tea"}, {"user_name", "赵磊"}, {"card_no", "1101"}}},
        {"siteSearch", [](R r) { RequestInterface::requsetSiteWithSearchkey("北京", r); }, "/jq/do",
         {{"action", "jq/platform/site"}, {"start", "siteSearch"}, {"searchkey", "北京"}}},
        {"settingAccount", [](R r) { RequestInterface::settingAccountWithUserID("u1099", "zhaolei", "Pw#1", r); },
         "/jq/bjsz/do",
         {{"action", "jq/h5/login"}, {"start", "settingAccount"}, {"user_code", "zhaolei"}, {"user_pwd", "Pw#1"},
          {"user_id", "u1099"}}},
        {"settingPatriarchAccount",
         [](R r) { RequestInterface::settingPatriarchAccountWithUserID("u1099", "zhaolei", "Pw#1", r); }, "/jq/bjsz/do",
         {{"action", "jq/h5/login"}, {"start", "settingAccount_tea"}, {"user_code", "zhaolei"}, {"user_pwd", "Pw#1"},
          {"user_id", "u1099"}}},
        {"regions", [](R r) { RequestInterface::getSchoolDataWithResponse(r); }, "/vw/do",
         {{"action", "vw/platform/regions"}, {"start", "tree"}}},
        {"appUpdate", [](R r) { RequestInterface::checkAppUpdateWithCurNo("105", "kelvo_lmvw_st", r); }, "/base/do",
         {{"action", "base/platform/portal"}, {"start", "appUpdateInfo"}, {"cur_bulid_no", "105"},
          {"app_name", "kelvo_lmvw_st"}, {"app_os", "IOS"}}},
        {"bindIm", [](R r) { RequestInterface::bindUserInfoEntrance("app", "1001", "reg", "u1001", 2, "im", 1, "IOS", r); },
         "/vw/bjsz/do",
         {{"action", "vw/h5/third"}, {"start", "bindIm"}, {"entrance", "app"}, {"site_id", "1001"}, {"reg_id", "reg"},
          {"user_id", "u1001"}, {"user_type", "2"}, {"im_type", "im"}, {"dev_type", "1"}, {"app_type", "IOS"}}},
        {"schoolInfo", [](R r) { RequestInterface::requestSchoolInfo(r); }, "/jq/do",
         {{"action", "jq/platform/site"}, {"start", "cndSite"}}},
        {"studentAndTeacherLogin",
         [](R r) { RequestInterface::studentAndTeacherLoginWithAccount("bjsz2023001", "Kelvo#2023", r); }, "/jq/bjsz/do",
         {{"action", "jq/h5/login"}, {"start", "login"}, {"user_code", "bjsz2023001"}, {"user_pwd", "Kelvo#2023"}}},
        {"schoolLogo", [](R r) { RequestInterface::requestSchoolLogo("1001", r); }, "/jq/do",
         {{"action", "gpl/platform/portal"}, {"start", "getSetting4App"}, {"site_id", "1001"}}},
        {"ad", [](R r) { RequestInterface::requestAd(r); }, "/jq/do",
         {{"action", "gpl/platform/portal"}, {"start", "listAd4App"}, {"terminal", "ios"},
          {"resolution_pixel", "750*1334"}}},
        {"bindGeTui", [](R r) { RequestInterface::bindGeTuiWithC_id("cid-1", "u1001", "9", r); }, "/jq/bjsz/do",
         {{"action", "gpl/common/hv/bind"}, {"start", "bindGeTui"}, {"c_id", "cid-1"}, {"user_id", "u1001"},
          {"dev_type", "1"}}},
        {"unbindGeTui", [](R r) { RequestInterface::unbindGeTuiWithC_id("cid-1", "u1001", r); }, "/jq/bjsz/do",
         {{"action", "gpl/common/hv/bind"}, {"start", "unBindGeTui"}, {"c_id", "cid-1"}, {"user_id", "u1001"}}},
        {"wechatLogin", [](R r) { RequestInterface::loginForAppWeixinWithCode("wx-code-1", 2, r); }, "/jq/bjsz/do",
         {{"action", "gpl/portal"}, {"start", "login4AppWeixin"}, {"code", "wx-code-1"}, {"type", "2"}}},
        {"bindWechat",
         [](R r) {
             // All nine strings go out as separate query fields under login4H5, passed through as
             // given, with no conversion of the timestamp.
             RequestInterface::accountBindWechatWithUserCode("bjsz2023001", "Kelvo#2023", "un", "op", "小明", "1767225600",
                                                             "sg", "WEIXIN", "1", r);
         },
         "/jq/bjsz/do",
         {{"action", "gpl/portal"}, {"start", "login4H5"}, {"user_code", "bjsz2023001"}, {"user_pwd", "Kelvo#2023"},
          {"union_id", "un"}, {"open_id", "op"}, {"nick", "小明"}, {"timestamp", "1767225600"}, {"sign", "sg"},
          {"bind_type", "WEIXIN"}, {"login_type", "1"}}},
        {"tokenLogin", [](R r) { RequestInterface::tokenLogin("tok-u1001-7f3a", r); }, "/jq/bjsz/do",
         {{"action", "gpl/portal"}, {"start", "login4H5"}, {"login_token", "tok-u1001-7f3a"}, {"login_type", "3"}}},
        {"tokenLogin without token", [](R r) { RequestInterface::tokenLogin(std::nullopt, r); }, "/jq/bjsz/do",
         {{"action", "gpl/portal"}, {"start", "login4H5"}, {"login_type", "3"}}},
        {"agreementUser", [](R r) { RequestInterface::requestAgreementUser(r); }, "/jq/do",
         {{"action", "gpl/platform/portal"}, {"start", "agreement"}, {"type", "1"}}},
        {"agreementPrivacy", [](R r) { RequestInterface::requestAgreementPrivacy(r); }, "/jq/do",
         {{"action", "gpl/platform/portal"}, {"start", "agreement"}, {"type", "2"}}},
    };
    // Requests are cleared per case, so a count of one proves that each call sends exactly one
    // request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        auto answer = call(c.send);
        EXPECT_EQ(answer.calls, 1);
        // A fatal failure here ends the whole test, skipping the remaining cases.
        ASSERT_EQ(server->requestCount(), 1u);
        auto seen = lastRequest();
        EXPECT_EQ(seen.path, c.path);
        // The whole map is compared, so an extra parameter fails too; the token-less tokenLogin
        // must send no `login_token` key at all.
        EXPECT_EQ(queryOf(seen), c.query);
    }
}

// Covers the three outcomes: code 200 with data, a failed login with status 1 and a description,
// and code 8888 passed through with data.
TEST_F(RequestInterfaceTest, ServerAnswersReachTheCaller) {
    auto schools = call([](RequestResponseBlock r) { RequestInterface::requestSchoolInfo(r); });
    ASSERT_EQ(schools.status, 200);
    EXPECT_EQ(schools.data["list"][0]["full_name"], "北京市第四中学");

    auto agreement = call([](RequestResponseBlock r) { RequestInterface::requestAgreementPrivacy(r); });
    ASSERT_EQ(agreement.status, 200);
    // The agreement answer is a JSON string; `get<std::string>` would throw if the server sent any
    // other JSON type.
    EXPECT_NE(agreement.data.get<std::string>().find("隐私政策"), std::string::npos);

    auto wrong = call([](RequestResponseBlock r) { RequestInterface::studentAndTeacherLoginWithAccount("bjsz2023001", "x", r); });
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(ResponseErrorInfo::descriptionOf(wrong.error), "账号或密码错误");

    auto unbound = call([](RequestResponseBlock r) { RequestInterface::loginForAppWeixinWithCode("wx-new", 1, r); });
    // 8888 reaches the caller as the status, with its data and without an error object.
    EXPECT_EQ(unbound.status, 8888);
    EXPECT_EQ(unbound.data["open_id"], "open-wx-new");
    EXPECT_FALSE(unbound.error);
}

// With a local school the token login goes to /local/szzx/do instead of /jq/bjsz/do.
TEST_F(RequestInterfaceTest, TokenLoginOfALocalSchoolGoesToItsDeployment) {
    useLocalSchool();
    auto answer = call([](RequestResponseBlock r) { RequestInterface::tokenLogin("tok-u5001-c44d", r); });
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(lastRequest().path, "/local/szzx/do");
    EXPECT_EQ(answer.data["siteInfo"]["site_code"], "szzx");
}

TEST(ResolutionPixelTest, SnapsToKnownScreens) {
    // `hasCurrentMode` defaults to true; the last two cases turn it off.
    struct Case {
        double w, h, scale;
        const char* text;
        bool hasCurrentMode = true;
    };
    // Known sizes give points times scale, e.g. 375x667 at 2 gives 750*1334. 300x568 at 2 still
    // gives 640*1136. Unmatched sizes such as 400x480 or 1024x1366 give 1284*2778. Both cases
    // without a current mode give 1284*2778 even though their sizes are known.
    const Case cases[] = {
        {320, 480, 2, "640*960"},    {320, 568, 2, "640*1136"},   {375, 667, 2, "750*1334"},
        {414, 736, 3, "1242*2208"},  {414, 896, 2, "828*1792"},   {375, 812, 3, "1125*2436"},
        {414, 896, 3, "1242*2688"},  {360, 780, 3, "1080*2340"},  {390, 844, 3, "1170*2532"},
        {1024, 1366, 2, "1284*2778"}, {428, 926, 3, "1284*2778"}, {400, 480, 2, "1284*2778"},
        {300, 568, 2, "640*1136"},
        {375, 667, 2, "1284*2778", false}, {320, 480, 2, "1284*2778", false},
    };
    // Edits the shared screen profile in place; EXPECT does not abort, so the restore below always
    // runs.
    auto& screen = ui::mainScreenProfile();
    const auto saved = screen;
    for (const auto& c : cases) {
        screen.width = c.w;
        screen.height = c.h;
        screen.scale = c.scale;
        screen.hasCurrentMode = c.hasCurrentMode;
        EXPECT_EQ(RequestInterface::resolutionPixel(), c.text) << c.w << "x" << c.h << "@" << c.scale << " mode " << c.hasCurrentMode;
    }
    screen = saved;
}

}  // namespace

namespace {

// After `resetSessionAccess` the fixture's `Session` is no longer consulted; LoginModel and the
// device identifier supply the values.
TEST_F(RequestInterfaceTest, ByDefaultTheSessionStoreAndDeviceIdentifierDecide) {
    network::resetSessionAccess();
    auto& login = LoginModel::sharedInstance();
    // LoginModel is a shared instance, so the test sets it back to hosted before it ends.
    login.setIsLocal(true);
    login.setLocalUrl(server->localUrl("szzx"));
    auto answer = call([](RequestResponseBlock r) { RequestInterface::studentTeacherLoginWithAccount("szzx2023001", "Kelvo#2023", r); });
    EXPECT_EQ(answer.status, 200);
    auto seen = lastRequest();
    EXPECT_EQ(seen.path, "/local/szzx/do");
    EXPECT_EQ(seen.param("client_code"), session::getUUIDst());
    // The stored client code is 36 characters long, the length of a hyphenated UUID text.
    EXPECT_EQ(seen.param("client_code")->size(), 36u);

    login.setIsLocal(false);
    // With the shared login back to hosted, token login returns to the hosted school's path.
    login.setLocalUrl(std::nullopt);
    call([](RequestResponseBlock r) { RequestInterface::tokenLogin("tok-u1001-7f3a", r); });
    EXPECT_EQ(lastRequest().path, "/jq/bjsz/do");
}

}  // namespace

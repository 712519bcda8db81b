/*
 * Builds the parameters for each named server call and passes them to the shared
 * BaseRequestManager as a GET-type request. Each request is identified by an action path and a
 * "start" name. Optional texts go through textParams, which drops absent ones, and a few calls add
 * fixed numbers or raw JSON afterwards. Host selection happens later from action and start. The
 * school code lives in the manager, and each request copies it when created.
 */
#include "network/RequestInterface.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "network/BaseRequestManager.h"
#include "network/SessionAccess.h"
#include "platform/foundation/Log.h"
#include "platform/device/ScreenProfile.h"

namespace {

using Text = RequestInterface::Text;
using Pair = std::pair<const char*, Text>;

// A nullopt value leaves its key out, so an absent password sends no "user_pwd" key rather than an
// empty or null one.
nlohmann::json textParams(std::initializer_list<Pair> pairs) {
    auto params = nlohmann::json::object();
    for (const auto& [key, value] : pairs) {
        if (value) params[key] = *value;
    }
    return params;
}

// Every call here uses the GET type. The request id returned by the manager is dropped, so callers
// of this catalogue have no id to look their request up by.
void connect(const char* action, const char* start, const nlohmann::json& params, RequestResponseBlock response) {
    BaseRequestManager::sharedInstance()->connectWithAction(action, start, RequestItem::kTypeGet, params,
                                                            std::move(response));
}

}  // namespace

// Passing nullopt clears the school code. Requests created after this copy the new value, while
// requests already created keep the old one.
void RequestInterface::setOrganization(const Text& organization) {
    BaseRequestManager::sharedInstance()->setOrganization(organization);
}

Text RequestInterface::getCurrentOrganization() { return BaseRequestManager::sharedInstance()->organization(); }

void RequestInterface::studentTeacherLoginWithAccount(const Text& account, const Text& userPwd,
                                                      RequestResponseBlock response) {
    // The student device id goes out as "client_code". The literal "IOS" converts to a present
    // Text, so "app_type" is always sent.
    const std::string clientCode = network::sessionAccess().deviceIdSt();
    foundation::log(clientCode);
    connect("jq/h5/login", "login",
            textParams({{"user_code", account}, {"user_pwd", userPwd}, {"app_type", "IOS"}, {"client_code", clientCode}}),
            std::move(response));
}

void RequestInterface::patriarchalLoginWithAccount(const Text& account, const Text& userPwd,
                                                   RequestResponseBlock response) {
    // Same shape as the student login, but it uses the vw action and the vw device id. The vw
    // action makes RequestItem::requestUrl pick the vw host or the vw local address.
    connect("vw/h5/login", "login_tea",
            textParams({{"user_code", account},
                        {"user_pwd", userPwd},
                        {"app_type", "IOS"},
                        {"client_code", network::sessionAccess().deviceIdVw()}}),
            std::move(response));
}

void RequestInterface::verifyAccountWithUserNo(const Text& userNo, const Text& cardNo, RequestResponseBlock response) {
    // Shares the jq login action with the login calls; only "start" distinguishes the operation.
    connect("jq/h5/login", "verifyAccount", textParams({{"user_no", userNo}, {"card_no", cardNo}}), std::move(response));
}

void RequestInterface::verifyPatriarchAccountWithUserName(const Text& userName, const Text& cardNo,
                                                          RequestResponseBlock response) {
    connect("jq/h5/login", "verifyAccount_tea", textParams({{"user_name", userName}, {"card_no", cardNo}}),
            std::move(response));
}

void RequestInterface::requsetSiteWithSearchkey(const Text& searchkey, RequestResponseBlock response) {
    connect("jq/platform/site", "siteSearch", textParams({{"searchkey", searchkey}}), std::move(response));
}

void RequestInterface::settingAccountWithUserID(const Text& userId, const Text& userCode, const Text& password,
                                                RequestResponseBlock response) {
    connect("jq/h5/login", "settingAccount",
            textParams({{"user_code", userCode}, {"user_pwd", password}, {"user_id", userId}}), std::move(response));
}

void RequestInterface::settingPatriarchAccountWithUserID(const Text& userId, const Text& userCode,
                                                         const Text& password, RequestResponseBlock response) {
    connect("jq/h5/login", "settingAccount_tea",
            textParams({{"user_code", userCode}, {"user_pwd", password}, {"user_id", userId}}), std::move(response));
}

void RequestInterface::getSchoolDataWithResponse(RequestResponseBlock response) {
    // Sends nothing besides action and start. The manager moves the answer's "data" out whole.
    connect("vw/platform/regions", "tree", nlohmann::json::object(), std::move(response));
}

void RequestInterface::checkAppUpdateWithCurNo(const Text& curNo, const Text& appName, RequestResponseBlock response) {
    // The current build number goes out under the key "cur_bulid_no", spelled exactly as written.
    connect("base/platform/portal", "appUpdateInfo",
            textParams({{"cur_bulid_no", curNo}, {"app_name", appName}, {"app_os", "IOS"}}), std::move(response));
}

void RequestInterface::bindUserInfoEntrance(const nlohmann::json& entrance, const nlohmann::json& site_id,
                                            const nlohmann::json& reg_id, const nlohmann::json& user_id,
                                            const nlohmann::json& user_type, const nlohmann::json& im_type,
                                            const nlohmann::json& dev_type, const nlohmann::json& app_type,
                                            RequestResponseBlock response) {
    // Built as a JSON object directly rather than through textParams, so a null argument is sent
    // as a null value instead of being left out.
    connect("vw/h5/third", "bindIm",
            {{"entrance", entrance},
             {"site_id", site_id},
             {"reg_id", reg_id},
             {"user_id", user_id},
             {"user_type", user_type},
             {"im_type", im_type},
             {"dev_type", dev_type},
             {"app_type", app_type}},
            std::move(response));
}

void RequestInterface::requestSchoolInfo(RequestResponseBlock response) {
    connect("jq/platform/site", "cndSite", nlohmann::json::object(), std::move(response));
}

void RequestInterface::studentAndTeacherLoginWithAccount(const Text& account, const Text& userPwd,
                                                         RequestResponseBlock response) {
    // Unlike studentTeacherLoginWithAccount, sends neither "app_type" nor "client_code".
    connect("jq/h5/login", "login", textParams({{"user_code", account}, {"user_pwd", userPwd}}), std::move(response));
}

void RequestInterface::requestSchoolLogo(const Text& siteId, RequestResponseBlock response) {
    connect("gpl/platform/portal", "getSetting4App", textParams({{"site_id", siteId}}), std::move(response));
}

std::string RequestInterface::resolutionPixel() {
    const auto& screen = device::mainScreenProfile();
    const double w = screen.nativeWidth();
    const double h = screen.nativeHeight();
    // A screen without a current mode has no size to read and takes the last row.
    std::pair<double, double> size{1284, 2778};
    if (!screen.hasCurrentMode) return "1284*2778";
    // 640 by 960 must match on both sides, while every row below matches on height alone. So a
    // screen 2208 tall gives "1242*2208", and one 2688 tall gives "1242*2688".
    if (w == 640 && h == 960) {
        size = {640, 960};
    } else {
        static const std::pair<double, double> byHeight[] = {{640, 1136},  {750, 1334},  {1242, 2208},
                                                             {828, 1792},  {1125, 2436}, {1242, 2688},
                                                             {1080, 2340}, {1170, 2532}};
        // The first matching row wins. A height found in no row keeps the default, so a 1000 by
        // 2000 screen reports "1284*2778".
        for (const auto& known : byHeight) {
            if (h == known.second) {
                size = known;
                break;
            }
        }
    }
    char text[64];
    // %.0f prints each side as a whole number with no decimals.
    std::snprintf(text, sizeof text, "%.0f*%.0f", size.first, size.second);
    return text;
}

void RequestInterface::requestAd(RequestResponseBlock response) {
    // Built as an object literal, and the screen size is recomputed on every call.
    connect("gpl/platform/portal", "listAd4App", {{"terminal", "ios"}, {"resolution_pixel", resolutionPixel()}},
            std::move(response));
}

void RequestInterface::bindGeTuiWithC_id(const Text& c_id, const Text& user_id, const Text& /*dev_type*/,
                                         RequestResponseBlock response) {
    // Both texts are dropped when nullopt. "dev_type" is then written after textParams, so it is a
    // number rather than text.
    auto params = textParams({{"c_id", c_id}, {"user_id", user_id}});
    params["dev_type"] = 1;
    connect("gpl/common/hv/bind", "bindGeTui", params, std::move(response));
}

void RequestInterface::unbindGeTuiWithC_id(const Text& c_id, const Text& user_id, RequestResponseBlock response) {
    connect("gpl/common/hv/bind", "unBindGeTui", textParams({{"c_id", c_id}, {"user_id", user_id}}),
            std::move(response));
}

void RequestInterface::loginForAppWeixinWithCode(const Text& code, const nlohmann::json& type,
                                                 RequestResponseBlock response) {
    // A nullopt code drops "code", but "type" is always set, and is sent as null if the caller
    // passes null.
    auto params = textParams({{"code", code}});
    params["type"] = type;
    connect("gpl/portal", "login4AppWeixin", params, std::move(response));
}

void RequestInterface::accountBindWechatWithUserCode(const Text& userCode, const Text& userPwd, const Text& union_id,
                                                     const Text& open_id, const Text& nick, const Text& timestamp,
                                                     const Text& sign, const Text& bind_type, const Text& login_type,
                                                     RequestResponseBlock response) {
    // All nine texts are optional. login4H5 is shared with tokenLogin, which differs by sending
    // login_type as a number.
    connect("gpl/portal", "login4H5",
            textParams({{"user_code", userCode},
                        {"user_pwd", userPwd},
                        {"union_id", union_id},
                        {"open_id", open_id},
                        {"nick", nick},
                        {"timestamp", timestamp},
                        {"sign", sign},
                        {"bind_type", bind_type},
                        {"login_type", login_type}}),
            std::move(response));
}

void RequestInterface::tokenLogin(const Text& loginToken, RequestResponseBlock response) {
    auto params = textParams({{"login_token", loginToken}});
    // Set after textParams as the number 3; here login_type is numeric, unlike in
    // accountBindWechatWithUserCode where it is text.
    params["login_type"] = 3;
    connect("gpl/portal", "login4H5", params, std::move(response));
}

void RequestInterface::requestAgreementUser(RequestResponseBlock response) {
    // The "agreement" start routes this to the jq host whatever the action; see
    // RequestItem::requestUrl.
    connect("gpl/platform/portal", "agreement", {{"type", 1}}, std::move(response));
}

void RequestInterface::requestAgreementPrivacy(RequestResponseBlock response) {
    // The same call as the user agreement, told apart only by type 2.
    connect("gpl/platform/portal", "agreement", {{"type", 2}}, std::move(response));
}

#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "network/ResponseErrorInfo.h"

// The catalogue of the platform's server calls. Every call answers once through its
// callback (see RequestResponseBlock). A text argument that is nullopt leaves its key
// out of the request.
class RequestInterface {
public:
    using Text = std::optional<std::string>;

    static void setOrganization(const Text& organization);
    static Text getCurrentOrganization();

    static void studentTeacherLoginWithAccount(const Text& account, const Text& userPwd, RequestResponseBlock response);
    static void patriarchalLoginWithAccount(const Text& account, const Text& userPwd, RequestResponseBlock response);
    static void verifyAccountWithUserNo(const Text& userNo, const Text& cardNo, RequestResponseBlock response);
    static void verifyPatriarchAccountWithUserName(const Text& userName, const Text& cardNo,
                                                   RequestResponseBlock response);
    static void requsetSiteWithSearchkey(const Text& searchkey, RequestResponseBlock response);
    static void settingAccountWithUserID(const Text& userId, const Text& userCode, const Text& password,
                                         RequestResponseBlock response);
    static void settingPatriarchAccountWithUserID(const Text& userId, const Text& userCode, const Text& password,
                                                  RequestResponseBlock response);
    static void getSchoolDataWithResponse(RequestResponseBlock response);
    static void checkAppUpdateWithCurNo(const Text& curNo, const Text& appName, RequestResponseBlock response);
    // The eight values are sent as given (any JSON values).
    static void bindUserInfoEntrance(const nlohmann::json& entrance, const nlohmann::json& site_id,
                                     const nlohmann::json& reg_id, const nlohmann::json& user_id,
                                     const nlohmann::json& user_type, const nlohmann::json& im_type,
                                     const nlohmann::json& dev_type, const nlohmann::json& app_type,
                                     RequestResponseBlock response);
    static void requestSchoolInfo(RequestResponseBlock response);
    static void studentAndTeacherLoginWithAccount(const Text& account, const Text& userPwd,
                                                  RequestResponseBlock response);
    static void requestSchoolLogo(const Text& siteId, RequestResponseBlock response);
    static void requestAd(RequestResponseBlock response);
    // "dev_type" always goes out as the number 1.
    static void bindGeTuiWithC_id(const Text& c_id, const Text& user_id, const Text& dev_type,
                                  RequestResponseBlock response);
    static void unbindGeTuiWithC_id(const Text& c_id, const Text& user_id, RequestResponseBlock response);
    // "type" is sent as given (the caller's login type).
    static void loginForAppWeixinWithCode(const Text& code, const nlohmann::json& type, RequestResponseBlock response);
    static void accountBindWechatWithUserCode(const Text& userCode, const Text& userPwd, const Text& union_id,
                                              const Text& open_id, const Text& nick, const Text& timestamp,
                                              const Text& sign, const Text& bind_type, const Text& login_type,
                                              RequestResponseBlock response);
    static void tokenLogin(const Text& loginToken, RequestResponseBlock response);
    static void requestAgreementUser(RequestResponseBlock response);
    static void requestAgreementPrivacy(RequestResponseBlock response);

    // "resolution_pixel" of requestAd: the main screen's pixel size as "%.0f*%.0f",
    // snapped to the known phone sizes.
    static std::string resolutionPixel();
};

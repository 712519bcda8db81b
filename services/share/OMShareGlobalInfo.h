#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

class OMShareUserInfo;

// Cookie parameters of the share user, stored in the user defaults.
struct HttpCookieParam {
    std::optional<std::string> ssoCookie;            // "SSO_COOKIE"
    std::optional<std::string> sessionIdCookieName;  // "_SESSIONID_COOKIE_NAME"
    std::optional<std::string> ckClientId;           // "ck_ClientId"
};

// The process-wide holder of the current share user and the cookie parameters.
class OMShareGlobalInfo {
public:
    static OMShareGlobalInfo& sharedInstance();

    // The record kept under "k_HttpCookieParam".
    std::shared_ptr<HttpCookieParam> httpCookieParam() const;
    void loadHttpCookieParam();
    // A field of none removes its key.
    void saveHttpCookieParam();

    std::map<std::string, std::shared_ptr<HttpCookieParam>>& dicHttpCookieParam() { return dic_; }
    const std::shared_ptr<OMShareUserInfo>& curUser() const { return curUser_; }
    void setCurUser(std::shared_ptr<OMShareUserInfo> u) { curUser_ = std::move(u); }
    bool isOtherAccountType() const { return otherAccountType_; }
    void setIsOtherAccountType(bool b) { otherAccountType_ = b; }

private:
    OMShareGlobalInfo();
    std::map<std::string, std::shared_ptr<HttpCookieParam>> dic_;
    std::shared_ptr<OMShareUserInfo> curUser_;
    bool otherAccountType_ = false;
};

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Observable.h"
#include "session/LoginRecords.h"

// The process-wide session store. Persisted properties are thin accessors over keys of
// the standard user defaults, each write synchronised at once; two exceptions keep
// secrets out of that file:
//  - login_token lives in the secure store (service kSecureService, account
//    "loginTokenForST"), read and written through the same property;
//  - a typed password is never stored. setPassword keeps only the empty text (what
//    logout writes); password() reads "" after a logout and none otherwise.
// The login records (userModel, siteInfo, ssoinfo) are kept in memory only.
class LoginModel {
public:
    static constexpr const char* kSecureService = "com.kelvo.session";

    static LoginModel& sharedInstance();

    // A store over the standard user defaults and the shared secure store; on creation
    // it moves a token (and drops a password) left in the defaults by older versions.
    LoginModel();
    LoginModel(const LoginModel&) = delete;
    LoginModel& operator=(const LoginModel&) = delete;

    // --- in memory
    std::int32_t messageCount() const { return messageCount_; }
    void setMessageCount(std::int32_t v) { messageCount_ = v; }
    std::int32_t user_type() const { return user_type_; }
    void setUser_type(std::int32_t v) { user_type_ = v; }
    std::shared_ptr<UserModel> userModel() const { return userModel_; }
    void setUserModel(std::shared_ptr<UserModel> v) { userModel_ = std::move(v); }
    std::shared_ptr<SsoModel> ssoinfo() const { return ssoinfo_; }
    void setSsoinfo(std::shared_ptr<SsoModel> v) { ssoinfo_ = std::move(v); }
    std::shared_ptr<SiteModel> siteInfo() const { return siteInfo_; }
    void setSiteInfo(std::shared_ptr<SiteModel> v) { siteInfo_ = std::move(v); }
    std::optional<std::string> redirect_url() const { return redirect_url_; }
    void setRedirect_url(std::optional<std::string> v) { redirect_url_ = std::move(v); }

    // --- the login event: every write is announced, also an unchanged one
    bool isLogin() const;
    void setIsLogin(bool v);
    // Delivers the current value at once (when `initial`), then the value read back
    // after every write, on the writing thread, until the observation goes.
    [[nodiscard]] foundation::Observation observeIsLogin(std::function<void(bool)> fn, bool initial = true);

    // --- persisted texts (none: absent; setting none removes the key)
    std::optional<std::string> login_token() const;
    void setLogin_token(const std::optional<std::string>& v);
    std::optional<std::string> siteCode() const;
    void setSiteCode(const std::optional<std::string>& v);
    std::optional<std::string> userName() const;
    void setUserName(const std::optional<std::string>& v);
    std::optional<std::string> password() const;
    void setPassword(const std::optional<std::string>& v);
    std::optional<std::string> provinces() const;
    void setProvinces(const std::optional<std::string>& v);
    std::optional<std::string> city() const;
    void setCity(const std::optional<std::string>& v);
    std::optional<std::string> school() const;
    void setSchool(const std::optional<std::string>& v);
    std::optional<std::string> localUrl() const;
    void setLocalUrl(const std::optional<std::string>& v);
    std::optional<std::string> localUrlVw() const;
    void setLocalUrlVw(const std::optional<std::string>& v);
    std::optional<std::string> localRegid() const;
    void setLocalRegid(const std::optional<std::string>& v);
    std::optional<std::string> c_id() const;
    void setC_id(const std::optional<std::string>& v);
    std::optional<std::string> terminalCDN() const;
    void setTerminalCDN(const std::optional<std::string>& v);
    std::optional<std::string> jqCDN() const;
    void setJqCDN(const std::optional<std::string>& v);
    std::optional<std::string> baseCDN() const;
    void setBaseCDN(const std::optional<std::string>& v);
    std::optional<std::string> registerCDN() const;
    void setRegisterCDN(const std::optional<std::string>& v);
    std::optional<std::string> zzjqCDN() const;
    void setZzjqCDN(const std::optional<std::string>& v);
    std::optional<std::string> vwCDN() const;
    void setVwCDN(const std::optional<std::string>& v);

    // --- persisted flags (absent reads NO)
    bool isLocal() const;
    void setIsLocal(bool v);
    bool isHiddenWechatLogin() const;
    void setIsHiddenWechatLogin(bool v);
    // YES whenever anything is stored under its key, so once written, also with NO, YES.
    bool isLoginOut() const;
    void setIsLoginOut(bool v);
    bool isFirstInstall() const;
    void setIsFirstInstall(bool v);
    bool isNotBeforeVersion() const;
    void setIsNotBeforeVersion(bool v);

    // isLogin = NO, then userName and password set to "". The token, the client id, the
    // school, the addresses and the in-memory records stay.
    void logout();

private:
    void moveSecretsOutOfDefaults();

    std::int32_t messageCount_ = 0;
    std::int32_t user_type_ = 0;
    std::shared_ptr<UserModel> userModel_;
    std::shared_ptr<SsoModel> ssoinfo_;
    std::shared_ptr<SiteModel> siteInfo_;
    std::optional<std::string> redirect_url_;
    foundation::Observable<bool> isLoginObservable_;
};

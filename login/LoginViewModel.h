#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "network/ResponseErrorInfo.h"
#include "platform/foundation/Observable.h"
#include "platform/kits/reactive/Command.h"
#include "platform/kits/reactive/Signal.h"

// The non-visual half of the login screens: server calls as commands, and a successful
// login turned into the session (cookies saved, session store filled, isLogin YES,
// push client id bound). Each screen makes its own with create(). Main thread only.
//
// Every command runs one execution at a time; an execution asked for while one runs
// fails at once with the command's own error (no "msg") and sends no request. A failed
// execution's error has an empty domain, the error record's code (0 for the view
// model's own refusals, and for an answer that came without a record, which reads
// "请求错误") and the text to show under "msg".
class LoginViewModel : public std::enable_shared_from_this<LoginViewModel> {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<LoginViewModel> create();

    // 1 while userCode, userPassword and the request layer's school code are all
    // non-empty, else 0; a new value after every change of one of them. Subscriptions
    // complete when the view model goes.
    const reactive::Signal& loginEnableSignal() const { return loginEnableSignal_; }

    // Binding login that always sends the WeChat binding fields of authParams as they
    // are, with bind type "WEIXIN" and login type "1". Input ignored. No value.
    const std::shared_ptr<reactive::Command>& bindWechatCommand() const { return bindWechatCommand_; }
    // Login with authCode; input false: type 1, true: type 2. A status-8888 answer (the
    // WeChat identity is bound to no account yet) sends the binding parameters as its
    // value and completes, storing nothing. A status-200 answer is stored; no value.
    const std::shared_ptr<reactive::Command>& wechatLoginCommand() const { return wechatLoginCommand_; }
    // Account-and-password login with userCode and userPassword; with authParams set it
    // also binds that WeChat identity (input true: the binding screen). No value.
    const std::shared_ptr<reactive::Command>& loginCommand() const { return loginCommand_; }
    // Input: the school's site id. Value: the school's settings ("name", "h5_logo").
    const std::shared_ptr<reactive::Command>& logoCommand() const { return logoCommand_; }
    // Input: a search key. Value: the list of schools (kept in sites()); an empty list
    // then fails with "没有该学校".
    const std::shared_ptr<reactive::Command>& requestSiteCommand() const { return requestSiteCommand_; }
    // Input ignored. Value: the agreement page as an HTML text. One request each time.
    const std::shared_ptr<reactive::Command>& requestAgreementUser() const { return requestAgreementUser_; }
    const std::shared_ptr<reactive::Command>& requestAgreementPrivacy() const { return requestAgreementPrivacy_; }

    const nlohmann::json& sites() const { return sites_; }
    void setSites(nlohmann::json v) { sites_ = std::move(v); }
    // Copied into the session store after a login when not empty.
    const Text& city() const { return city_; }
    void setCity(Text v) { city_ = std::move(v); }
    const Text& provinces() const { return provinces_; }
    void setProvinces(Text v) { provinces_ = std::move(v); }
    const Text& school() const { return school_; }
    void setSchool(Text v) { school_ = std::move(v); }
    const Text& authCode() const { return authCode_; }
    void setAuthCode(Text v) { authCode_ = std::move(v); }
    // The typed account and password (the screens bind their fields to them).
    const Text& userCode() const { return userCode_; }
    void setUserCode(Text v);
    const Text& userPassword() const { return userPassword_; }
    void setUserPassword(Text v);
    foundation::Observable<Text>& userCodeObservable() { return userCodeObservable_; }
    foundation::Observable<Text>& userPasswordObservable() { return userPasswordObservable_; }
    // The binding parameters of a status-8888 answer ("union_id", "open_id", "nick",
    // "timestamp", "sign"); none: a plain login.
    const std::optional<nlohmann::json>& authParams() const { return authParams_; }
    void setAuthParams(std::optional<nlohmann::json> v) { authParams_ = std::move(v); }

    // Stores a login answer's data in the session store, ending with isLogin = YES.
    void handleLoginResult(const nlohmann::json& data);
    // Saves the session cookies of the shared storage.
    static void handleCookie();
    // Binds the stored push client id to the logged-in user; a failure is retried an
    // hour later while the application's retry counter allows (at most 10 per process).
    void bindGeTui();

    // Seconds before a push binding that failed is tried again, and before the second
    // binding after a WeChat binding login.
    static constexpr double kBindRetryDelay = 3600;
    static constexpr double kSecondBindDelay = 3;
    static constexpr int kMaxBindRetries = 10;

    struct Passkey {
    private:
        friend class LoginViewModel;
        Passkey() = default;
    };
    explicit LoginViewModel(Passkey);

private:
    enum class Variant { Password, Binding, Wechat, WechatBinding, BindWechat };
    void setUp();
    reactive::Signal loginSignal(Variant variant, bool substituteEmpty);
    void handleAnswer(Variant variant, std::int32_t status, const nlohmann::json& data,
                      const std::shared_ptr<ResponseErrorInfo>& error, const std::shared_ptr<reactive::Subscriber>& s,
                      const nlohmann::json& cookiesBefore);

    reactive::Lifetime lifetime_;
    reactive::Signal loginEnableSignal_;
    std::shared_ptr<reactive::Command> bindWechatCommand_;
    std::shared_ptr<reactive::Command> wechatLoginCommand_;
    std::shared_ptr<reactive::Command> loginCommand_;
    std::shared_ptr<reactive::Command> logoCommand_;
    std::shared_ptr<reactive::Command> requestSiteCommand_;
    std::shared_ptr<reactive::Command> requestAgreementUser_;
    std::shared_ptr<reactive::Command> requestAgreementPrivacy_;

    nlohmann::json sites_ = nlohmann::json::array();
    Text city_, provinces_, school_, authCode_, userCode_, userPassword_;
    std::optional<nlohmann::json> authParams_;
    foundation::Observable<Text> userCodeObservable_;
    foundation::Observable<Text> userPasswordObservable_;
};

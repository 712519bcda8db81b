/*
 * Builds the login screen's view model: reactive commands for the password, binding and WeChat
 * logins, the school search, the school logo and the two agreement texts, plus a signal that
 * enables the login button. Each command body runs only while the view model lives. The login
 * commands share loginSignal, which sends one of two requests and passes the answer to
 * handleAnswer. That either refuses the user and removes the session cookies the answer set, or
 * stores cookies and result in the shared LoginModel store and binds the client id. create() has
 * to be used, since setUp needs an owning shared pointer.
 */
#include "login/LoginViewModel.h"

#include "login/LoginTexts.h"
#include "network/BaseRequestManager.h"
#include "network/RequestInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/reactive/Property.h"
#include "platform/net/CookieStorage.h"
#include "session/AppShell.h"
#include "session/LoginModel.h"
#include "session/LoginRecords.h"
#include "session/SessionCookies.h"

using nlohmann::json;
using reactive::Error;
using reactive::Signal;
using reactive::Subscriber;

namespace {

constexpr const char* kRefusedUserType = "亲，您没有权限登录";
constexpr const char* kNoSuchSchool = "没有该学校";
constexpr const char* kRequestFailed = login::text::kRequestFailed;
// The user_type that handleAnswer refuses for every login variant.
constexpr std::int32_t kRefusedType = 5;

// The error a screen shows for a failed answer. An answer may come without a record
// (a JSON body that is not an object, or a second success code where none is expected):
// it reads as a failed request.
Error commandError(const std::shared_ptr<ResponseErrorInfo>& error) {
    // A missing error record still yields an error, with code 0 and the generic request-failed
    // text.
    if (!error) return Error::withMessage(0, kRequestFailed);
    return Error::withMessage(error->code(), error->errorDescription());
}

// A value as the text a request parameter takes; none for absent or null.
std::optional<std::string> textOf(const json& v) {
    // Strings pass as they are, booleans become "1" or "0", and numbers, arrays and objects become
    // their JSON text (42 gives "42").
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null() || v.is_discarded()) return std::nullopt;
    if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
    return v.dump();
}

std::optional<std::string> member(const json& dict, const char* key) {
    // A non-object answer gives none instead of letting find throw.
    if (!dict.is_object()) return std::nullopt;
    auto it = dict.find(key);
    return it == dict.end() ? std::nullopt : textOf(*it);
}

// Answers a reference, so a missing key or a non-object falls back to a static null value that
// outlives the call.
const json& field(const json& dict, const char* key) {
    static const json none;
    if (!dict.is_object()) return none;
    auto it = dict.find(key);
    return it == dict.end() ? none : *it;
}

// A boolean number as the commands take it: YES, or any non-zero number.
bool truthy(const json& v) { return v.is_boolean() ? v.get<bool>() : records::integerValue(v) != 0; }

// Only a non-empty string counts; a number or null reads as empty.
bool nonEmpty(const json& v) { return v.is_string() && !v.get<std::string>().empty(); }

// A refused answer leaves no session behind: the session cookies it set (new ones, or
// ones whose value it changed) are removed again from the shared storage.
void removeCookiesSetSince(const json& before) {
    // A current cookie is kept only if the snapshot holds one with the same name, domain, path and
    // value.
    for (const auto& c : session::sharedSessionCookies()) {
        bool wasThere = false;
        for (const auto& p : before) {
            auto old = net::Cookie::fromProperties(p);
            if (old && old->name == c.name && old->domain == c.domain && old->path == c.path && old->value == c.value) {
                wasThere = true;
            }
        }
        // A cookie whose value the answer changed is deleted, not put back to its earlier value.
        if (!wasThere) net::CookieStorage::shared().deleteCookie(c);
    }
}

// Cookies are saved as property objects so removeCookiesSetSince can rebuild and compare them
// later.
json sessionCookieSnapshot() {
    json out = json::array();
    for (const auto& c : session::sharedSessionCookies()) out.push_back(c.properties());
    return out;
}

}  // namespace

// setUp runs only after make_shared, because weak_from_this and shared_from_this need an owner to
// exist.
std::shared_ptr<LoginViewModel> LoginViewModel::create() {
    auto vm = std::make_shared<LoginViewModel>(Passkey{});
    vm->setUp();
    return vm;
}

// Each observable reads the current field through its lambda, so a setter has to assign before it
// calls didChange.
LoginViewModel::LoginViewModel(Passkey)
    : userCodeObservable_([this] { return userCode_; }), userPasswordObservable_([this] { return userPassword_; }) {}

void LoginViewModel::setUserCode(Text v) {
    userCode_ = std::move(v);
    userCodeObservable_.didChange();
}

void LoginViewModel::setUserPassword(Text v) {
    userPassword_ = std::move(v);
    userPasswordObservable_.didChange();
}

void LoginViewModel::setUp() {
    // The commands keep only a weak reference; this avoids a cycle, since the view model owns
    // them.
    std::weak_ptr<LoginViewModel> weak = weak_from_this();
    // A command's body reaches the view model only while it lives; the request it sends
    // holds the view model until the answer has been handled.
    auto withSelf = [weak](std::function<Signal(const std::shared_ptr<LoginViewModel>&, const json&)> body) {
        // Once the view model is gone, executing a command yields an empty signal and sends no
        // request.
        return reactive::Command::create([weak, body](const json& input) {
            auto self = weak.lock();
            return self ? body(self, input) : Signal::empty();
        });
    };

    bindWechatCommand_ = withSelf([](const std::shared_ptr<LoginViewModel>& self, const json&) {
        // With substituteEmpty false, binding fields that are absent go to the request as none,
        // not as empty strings.
        return self->loginSignal(Variant::BindWechat, false);
    });

    // Yields 1 only when the code, the password and the organization are all non-empty strings;
    // for example code "a", password "" and organization "x" give 0.
    loginEnableSignal_ =
        Signal::combineLatest({reactive::propertySignal(shared_from_this(), &LoginViewModel::userCodeObservable),
                               reactive::propertySignal(shared_from_this(), &LoginViewModel::userPasswordObservable),
                               reactive::propertySignal(BaseRequestManager::sharedInstance(),
                                                        &BaseRequestManager::organizationObservable)})
            .map([](const json& all) {
                return json(nonEmpty(all[0]) && nonEmpty(all[1]) && nonEmpty(all[2]) ? 1 : 0);
            })
            .takeUntil(lifetime_);

    loginCommand_ = withSelf([](const std::shared_ptr<LoginViewModel>& self, const json& input) {
        // A truthy input picks the account binding login and anything else the plain password
        // login; absent binding fields are sent as "".
        return self->loginSignal(truthy(input) ? Variant::Binding : Variant::Password, true);
    });

    wechatLoginCommand_ = withSelf([](const std::shared_ptr<LoginViewModel>& self, const json& input) {
        // The truthy choice becomes request type 2 for WechatBinding and type 1 for Wechat, as
        // loginSignal passes them.
        return self->loginSignal(truthy(input) ? Variant::WechatBinding : Variant::Wechat, false);
    });

    requestSiteCommand_ = withSelf([](const std::shared_ptr<LoginViewModel>& self, const json& input) {
        auto key = textOf(input);
        return Signal::create([self, key](const std::shared_ptr<Subscriber>& s) {
            RequestInterface::requsetSiteWithSearchkey(
                key, [self, s](std::int32_t status, const json& data, const std::shared_ptr<ResponseErrorInfo>& error) {
                    // A non-200 status errors before anything is stored, so setSites keeps the
                    // earlier list.
                    if (status != 200) return s->sendError(commandError(error));
                    self->setSites(data);
                    s->sendNext(data);
                    // An empty or non-array result is still stored and sent before the error, so a
                    // subscriber gets a value and then the "no such school" error.
                    if (!data.is_array() || data.empty()) return s->sendError(Error::withMessage(0, kNoSuchSchool));
                    s->sendCompleted();
                });
        });
    });

    // Builds an answer handler that, on status 200, passes the data on once and completes, and
    // otherwise errors.
    auto valueOf200 = [](const std::shared_ptr<Subscriber>& s) {
        return [s](std::int32_t status, const json& data, const std::shared_ptr<ResponseErrorInfo>& error) {
            if (status != 200) return s->sendError(commandError(error));
            s->sendNext(data);
            s->sendCompleted();
        };
    };

    logoCommand_ = withSelf([valueOf200](const std::shared_ptr<LoginViewModel>&, const json& input) {
        auto siteId = textOf(input);
        return Signal::create([siteId, valueOf200](const std::shared_ptr<Subscriber>& s) {
            RequestInterface::requestSchoolLogo(siteId, valueOf200(s));
        });
    });

    requestAgreementUser_ = withSelf([valueOf200](const std::shared_ptr<LoginViewModel>&, const json&) {
        return Signal::create(
            [valueOf200](const std::shared_ptr<Subscriber>& s) { RequestInterface::requestAgreementUser(valueOf200(s)); });
    });

    requestAgreementPrivacy_ = withSelf([valueOf200](const std::shared_ptr<LoginViewModel>&, const json&) {
        return Signal::create([valueOf200](const std::shared_ptr<Subscriber>& s) {
            RequestInterface::requestAgreementPrivacy(valueOf200(s));
        });
    });
}

Signal LoginViewModel::loginSignal(Variant variant, bool substituteEmpty) {
    auto self = shared_from_this();
    return Signal::create([self, variant, substituteEmpty](const std::shared_ptr<Subscriber>& s) {
        // The snapshot is taken when the signal is subscribed, before the request goes out, so the
        // answer's cookies are told apart from those set earlier.
        auto before = sessionCookieSnapshot();
        // The answer holds a strong self, which keeps the view model alive until handleAnswer has
        // run.
        auto answer = [self, variant, s, before](std::int32_t status, const json& data,
                                                 const std::shared_ptr<ResponseErrorInfo>& error) {
            self->handleAnswer(variant, status, data, error, s, before);
        };
        if (variant == Variant::Wechat || variant == Variant::WechatBinding) {
            RequestInterface::loginForAppWeixinWithCode(self->authCode_, variant == Variant::Wechat ? 1 : 2, answer);
            return;
        }
        // With no authParams_ the value is null, and member then answers none for every binding
        // field.
        const json params = self->authParams_.value_or(json());
        auto bindingField = [&](const char* key) -> std::optional<std::string> {
            auto v = member(params, key);
            if (substituteEmpty) return v.value_or("");
            return v;
        };
        // Marks the request as a WeChat binding when authParams_ is set or the variant is
        // BindWechat; otherwise both marker arguments are empty strings.
        const bool binding = variant == Variant::BindWechat || self->authParams_.has_value();
        RequestInterface::accountBindWechatWithUserCode(
            self->userCode_.value_or(""), self->userPassword_.value_or(""), bindingField("union_id"),
            bindingField("open_id"), bindingField("nick"), bindingField("timestamp"), bindingField("sign"),
            std::string(binding ? "WEIXIN" : ""), std::string(binding ? "1" : ""), answer);
    });
}

void LoginViewModel::handleAnswer(Variant variant, std::int32_t status, const json& data,
                                  const std::shared_ptr<ResponseErrorInfo>& error,
                                  const std::shared_ptr<Subscriber>& s, const json& cookiesBefore) {
    const bool wechat = variant == Variant::Wechat || variant == Variant::WechatBinding;
    // Status 8888 is handled here only for the WeChat variants; for any other variant it falls to
    // the error branch below.
    if (status == 8888 && wechat) {
        // Not bound to an account yet: the binding parameters go to the binding screen.
        s->sendNext(data);
        s->sendCompleted();
        return;
    }
    if (status != 200) {
        s->sendError(commandError(error));
        return;
    }
    // Every login variant refuses user type 5 before anything of the answer is kept.
    auto user = UserModel::fromJson(field(data, UserModel::kResultKey));
    // The check comes before handleCookie and handleLoginResult, so a refused answer changes
    // nothing in the store.
    if (user && user->user_type == kRefusedType) {
        removeCookiesSetSince(cookiesBefore);
        s->sendError(Error::withMessage(0, kRefusedUserType));
        return;
    }
    // The result is stored after the cookies, and it ends with isLogin being set.
    handleCookie();
    handleLoginResult(data);
    auto& store = LoginModel::sharedInstance();
    if (store.isLoginOut()) {
        // For a binding variant with no client id yet, a later bind is scheduled; the immediate
        // bindGeTui below then only logs and returns.
        const bool secondBinding =
            variant == Variant::Binding || variant == Variant::WechatBinding || variant == Variant::BindWechat;
        if (secondBinding && !store.c_id()) {
            auto self = shared_from_this();
            foundation::after(kSecondBindDelay, [self] {
                // A sign-out meanwhile leaves nobody to bind the client id to.
                if (LoginModel::sharedInstance().isLogin()) self->bindGeTui();
            });
        }
        bindGeTui();
    }
    // A successful login completes without sending a value; only the unbound 8888 case sends one.
    s->sendCompleted();
}

void LoginViewModel::handleLoginResult(const json& data) {
    auto& store = LoginModel::sharedInstance();
    // The site code comes from the request layer's current organization, not from the answer.
    store.setSiteCode(RequestInterface::getCurrentOrganization());
    store.setSiteInfo(SiteModel::fromJson(field(data, SiteModel::kResultKey)));
    auto& defaults = foundation::UserDefaults::standard();
    const json& redirect = field(data, "redirect_url");
    // A missing or null redirect removes the stored one, so an earlier login's redirect does not
    // stay behind.
    if (redirect.is_null()) {
        defaults.removeObjectForKey("redirect_url");
    } else {
        defaults.setObject("redirect_url", redirect);
    }
    store.setUser_type(records::integerValue(field(data, "user_type")));
    store.setUserModel(UserModel::fromJson(field(data, UserModel::kResultKey)));
    store.setSsoinfo(SsoModel::fromJson(field(data, SsoModel::kResultKey)));
    // The token is replaced only when the answer holds a non-null login_token; otherwise the
    // stored one stays.
    if (data.is_object() && data.contains("login_token")) {
        if (auto token = textOf(data["login_token"])) store.setLogin_token(token);
    }
    // Empty or absent school, province and city values leave the stored ones as they are.
    if (school_ && !school_->empty()) store.setSchool(school_);
    if (provinces_ && !provinces_->empty()) store.setProvinces(provinces_);
    if (city_ && !city_->empty()) store.setCity(city_);
    // Set last, so that every other field is already stored when isLogin changes.
    store.setIsLogin(true);
}

void LoginViewModel::handleCookie() { session::handleCookie(); }

void LoginViewModel::bindGeTui() {
    auto& store = LoginModel::sharedInstance();
    auto cid = store.c_id();
    auto user = store.userModel();
    // With no client id, nothing is sent and no retry is scheduled.
    if (!cid) {
        foundation::log("regid是空的");
        return;
    }
    auto self = shared_from_this();
    // The user id is none when the store holds no user model.
    RequestInterface::bindGeTuiWithC_id(
        cid, user ? user->user_id : std::nullopt, std::string("1"),
        [self](std::int32_t status, const json& data, const std::shared_ptr<ResponseErrorInfo>& error) {
            if (status == 200) {
                foundation::logf("ResponseStateSuccess%s", foundation::redactedDescription(data).c_str());
                return;
            }
            // The counter lives in the application delegate and is shared with its own
            // binding; without one there is nothing to count retries against.
            if (auto* shell = session::appShell(); shell && shell->regidFailedCount() < kMaxBindRetries) {
                foundation::after(kBindRetryDelay, [self] {
                    // A sign-out meanwhile leaves nobody to bind the client id to.
                    if (LoginModel::sharedInstance().isLogin()) self->bindGeTui();
                });
                shell->setRegidFailedCount(shell->regidFailedCount() + 1);
            }
            // Failures are logged whether or not a retry was scheduled.
            foundation::logf("ResponseStateFailed%s",
                             ResponseErrorInfo::descriptionOf(error).value_or("(null)").c_str());
        });
}

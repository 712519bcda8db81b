/*
 * Implements the session store. Most properties read and write keys of the standard user defaults
 * and synchronise after each write, while the login token goes to the secure store and a typed
 * password is discarded. The shared instance migrates older data out of the defaults when it is
 * built, before any property is read. Setting isLogin also notifies observers, which read the
 * value back through isLogin.
 */
#include "session/LoginModel.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecureStore.h"

namespace {

// Keys in the user defaults; the token key also names the secure-store account.
constexpr const char* kIsLogin = "isLoginForST";
constexpr const char* kLoginToken = "loginTokenForST";
constexpr const char* kSiteCode = "siteCodeForST";
constexpr const char* kUserName = "userNameForST";
constexpr const char* kPassword = "passwordForST";
constexpr const char* kProvinces = "provincesForST";
constexpr const char* kCity = "cityForST";
constexpr const char* kSchool = "schoolForST";
constexpr const char* kIsLocal = "isLocalForST";
constexpr const char* kIsHiddenWechatLogin = "isHiddenWechatLogin";
constexpr const char* kLocalUrl = "localUrlForST";
constexpr const char* kLocalUrlVw = "localUrlVwForST";
constexpr const char* kLocalRegid = "localRegid";
constexpr const char* kCid = "cid";
constexpr const char* kTerminalCdn = "terminalCdn";
constexpr const char* kJqCdn = "jqCdn";
constexpr const char* kBaseCdn = "baseCdn";
constexpr const char* kRegisterCdn = "registerCdn";
constexpr const char* kZzjqCdn = "zzjqCdn";
constexpr const char* kVwCdn = "vwCdn";
constexpr const char* kIsLoginOut = "isLoginOut";
constexpr const char* kIsFirstInstall = "isFirstInstall";
constexpr const char* kIsNotBeforeVersion = "isNotBeforeVersion";

// The standard stores are looked up on every access: tests replace them to read the
// files again, and nothing here may keep a reference across that.
foundation::UserDefaults& defaults() { return foundation::UserDefaults::standard(); }
security::SecureStore& secure() { return security::SecureStore::shared(); }

std::optional<std::string> readText(const char* key) { return defaults().stringForKey(key); }

// None removes the key rather than storing an empty text, so readers see it as absent.
void writeText(const char* key, const std::optional<std::string>& value) {
    auto& d = defaults();
    if (value) {
        d.setString(key, *value);
    } else {
        d.removeObjectForKey(key);
    }
    d.synchronize();
}

void writeBool(const char* key, bool value) {
    auto& d = defaults();
    d.setBool(key, value);
    // Synchronises after each write so the value reaches the file at once.
    d.synchronize();
}

}  // namespace

LoginModel& LoginModel::sharedInstance() {
    static LoginModel* instance = new LoginModel();  // never released
    return *instance;
}

// The observable reads isLogin through this lambda, so observers get the stored value read back
// rather than the value passed in.
LoginModel::LoginModel() : isLoginObservable_([this] { return isLogin(); }) { moveSecretsOutOfDefaults(); }

void LoginModel::moveSecretsOutOfDefaults() {
    auto& d = defaults();
    bool changed = false;
    // The token is moved only when the secure store has none; if the store refuses it, the token
    // stays in the defaults rather than being lost.
    if (d.hasKey(kLoginToken)) {
        auto old = d.stringForKey(kLoginToken);
        bool moved = true;
        // A token already in the secure store is newer than one left in the defaults.
        if (old && !secure().get(kSecureService, kLoginToken)) moved = secure().set(kSecureService, kLoginToken, *old);
        if (moved) {
            d.removeObjectForKey(kLoginToken);
            changed = true;
        } else {
            foundation::log("login token left in the user defaults: the secure store refused it");
        }
    }
    // The empty text is what logout writes; anything else is a typed password.
    if (auto pw = d.objectForKey(kPassword); pw && !(pw->is_string() && pw->get_ref<const std::string&>().empty())) {
        d.removeObjectForKey(kPassword);
        changed = true;
    }
    // Synchronises once, and only when something was removed.
    if (changed) d.synchronize();
}

bool LoginModel::isLogin() const { return defaults().boolForKey(kIsLogin); }

void LoginModel::setIsLogin(bool v) {
    writeBool(kIsLogin, v);
    // Notified after the write is synchronised, so an observer that reads isLogin sees the new
    // value.
    isLoginObservable_.didChange();
}

foundation::Observation LoginModel::observeIsLogin(std::function<void(bool)> fn, bool initial) {
    // Adapts the bool callback to the observable's const-reference signature.
    return isLoginObservable_.observe([fn = std::move(fn)](const bool& v) { fn(v); }, initial);
}

// Reads only the secure store, under kSecureService with the token key as the account.
std::optional<std::string> LoginModel::login_token() const { return secure().get(kSecureService, kLoginToken); }

void LoginModel::setLogin_token(const std::optional<std::string>& v) {
    if (v) {
        // A refused write is only logged, and the caller is not told.
        if (!secure().set(kSecureService, kLoginToken, *v)) foundation::log("the secure store refused the login token");
    } else {
        secure().remove(kSecureService, kLoginToken);
    }
}

std::optional<std::string> LoginModel::password() const { return readText(kPassword); }

void LoginModel::setPassword(const std::optional<std::string>& v) {
    // Only the empty text that logout writes is kept; a typed password is dropped.
    writeText(kPassword, v && v->empty() ? v : std::nullopt);
}

// Each text property expands to a getter through readText and a setter through writeText, so
// setting none removes the key.
#define KELVO_TEXT_PROPERTY(getter, setter, key)                                            \
    std::optional<std::string> LoginModel::getter() const { return readText(key); }         \
    void LoginModel::setter(const std::optional<std::string>& v) { writeText(key, v); }

KELVO_TEXT_PROPERTY(siteCode, setSiteCode, kSiteCode)
KELVO_TEXT_PROPERTY(userName, setUserName, kUserName)
KELVO_TEXT_PROPERTY(provinces, setProvinces, kProvinces)
KELVO_TEXT_PROPERTY(city, setCity, kCity)
KELVO_TEXT_PROPERTY(school, setSchool, kSchool)
KELVO_TEXT_PROPERTY(localUrl, setLocalUrl, kLocalUrl)
KELVO_TEXT_PROPERTY(localUrlVw, setLocalUrlVw, kLocalUrlVw)
KELVO_TEXT_PROPERTY(localRegid, setLocalRegid, kLocalRegid)
KELVO_TEXT_PROPERTY(c_id, setC_id, kCid)
KELVO_TEXT_PROPERTY(terminalCDN, setTerminalCDN, kTerminalCdn)
KELVO_TEXT_PROPERTY(jqCDN, setJqCDN, kJqCdn)
KELVO_TEXT_PROPERTY(baseCDN, setBaseCDN, kBaseCdn)
KELVO_TEXT_PROPERTY(registerCDN, setRegisterCDN, kRegisterCdn)
KELVO_TEXT_PROPERTY(zzjqCDN, setZzjqCDN, kZzjqCdn)
KELVO_TEXT_PROPERTY(vwCDN, setVwCDN, kVwCdn)
#undef KELVO_TEXT_PROPERTY

#define KELVO_BOOL_PROPERTY(getter, setter, key)                     \
    bool LoginModel::getter() const { return defaults().boolForKey(key); } \
    void LoginModel::setter(bool v) { writeBool(key, v); }

KELVO_BOOL_PROPERTY(isLocal, setIsLocal, kIsLocal)
KELVO_BOOL_PROPERTY(isHiddenWechatLogin, setIsHiddenWechatLogin, kIsHiddenWechatLogin)
KELVO_BOOL_PROPERTY(isFirstInstall, setIsFirstInstall, kIsFirstInstall)
KELVO_BOOL_PROPERTY(isNotBeforeVersion, setIsNotBeforeVersion, kIsNotBeforeVersion)
#undef KELVO_BOOL_PROPERTY

bool LoginModel::isLoginOut() const { return defaults().hasKey(kIsLoginOut); }

// No method here removes this key, so after any call isLoginOut reads true.
void LoginModel::setIsLoginOut(bool v) { writeBool(kIsLoginOut, v); }

// Observers of isLogin run inside the first call, so they still see the old user name.
void LoginModel::logout() {
    setIsLogin(false);
    setUserName(std::string());
    setPassword(std::string());
}

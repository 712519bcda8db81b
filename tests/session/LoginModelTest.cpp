/*
 * Tests where LoginModel keeps each kind of value. Texts and flags are written through to
 * UserDefaults under fixed keys, the login token goes to the SecureStore, and a non-empty password
 * reads back as missing. The user, site and sso records and the counters live only in memory. The
 * fixture gives each test its own app home, and restart() drops both shared stores so that a model
 * built afterwards sees only what reached disk. Table helpers pair each defaults key with its
 * getter and setter so every property is checked the same way. Further tests cover isLogin
 * observers, logout, moving old secrets out of the defaults, and failed secure-store writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecureStore.h"
#include "session/LoginModel.h"
#include "tests/support/TestSupport.h"

using foundation::UserDefaults;
using security::SecureStore;

namespace {

// Each test gets a fresh container; restart() drops the stores so that a new
// LoginModel reads what is on disk, as the next start of the app would.
class LoginModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The home is set first; restart() then drops any stores still held from an earlier test.
        foundation::setAppHome(testsupport::makeTempDir("session"));
        restart();
    }
    // Dropping the stores at the end keeps this test's stores from reaching the next test.
    void TearDown() override { restart(); }
    static void restart() {
        UserDefaults::resetStandard();
        SecureStore::resetShared();
    }
    // Reads the file itself rather than asking UserDefaults, so a check sees only what was really
    // written. A missing file gives an empty object, so `contains` and `value` still work on it.
    static nlohmann::json defaultsOnDisk() {
        auto text = foundation::readFile(UserDefaults::standard().path());
        return text ? nlohmann::json::parse(*text) : nlohmann::json::object();
    }
    // Raw text, for substring searches that must find nothing; the result is empty when no file
    // exists.
    static std::string defaultsFileText() {
        return foundation::readFile(UserDefaults::standard().path()).value_or("");
    }
};

// `key` is the defaults key the value is stored under. The std::function members wrap
// member-function pointers, which are called with the model as their first argument.
struct TextProperty {
    const char* key;
    std::function<std::optional<std::string>(const LoginModel&)> get;
    std::function<void(LoginModel&, const std::optional<std::string>&)> set;
};

// Built once on first call and shared by every test; the order of entries does not matter to any
// check.
const std::vector<TextProperty>& textProperties() {
    static const std::vector<TextProperty> props = {
        {"siteCodeForST", &LoginModel::siteCode, &LoginModel::setSiteCode},
        {"userNameForST", &LoginModel::userName, &LoginModel::setUserName},
        {"provincesForST", &LoginModel::provinces, &LoginModel::setProvinces},
        {"cityForST", &LoginModel::city, &LoginModel::setCity},
        {"schoolForST", &LoginModel::school, &LoginModel::setSchool},
        {"localUrlForST", &LoginModel::localUrl, &LoginModel::setLocalUrl},
        {"localUrlVwForST", &LoginModel::localUrlVw, &LoginModel::setLocalUrlVw},
        {"localRegid", &LoginModel::localRegid, &LoginModel::setLocalRegid},
        {"cid", &LoginModel::c_id, &LoginModel::setC_id},
        {"terminalCdn", &LoginModel::terminalCDN, &LoginModel::setTerminalCDN},
        {"jqCdn", &LoginModel::jqCDN, &LoginModel::setJqCDN},
        {"baseCdn", &LoginModel::baseCDN, &LoginModel::setBaseCDN},
        {"registerCdn", &LoginModel::registerCDN, &LoginModel::setRegisterCDN},
        {"zzjqCdn", &LoginModel::zzjqCDN, &LoginModel::setZzjqCDN},
        {"vwCdn", &LoginModel::vwCDN, &LoginModel::setVwCDN},
    };
    return props;
}

struct BoolProperty {
    const char* key;
    std::function<bool(const LoginModel&)> get;
    std::function<void(LoginModel&, bool)> set;
};

// The five flags, each with its defaults key, checked like the texts but holding bool.
const std::vector<BoolProperty>& boolProperties() {
    static const std::vector<BoolProperty> props = {
        {"isLoginForST", &LoginModel::isLogin, &LoginModel::setIsLogin},
        {"isLocalForST", &LoginModel::isLocal, &LoginModel::setIsLocal},
        {"isHiddenWechatLogin", &LoginModel::isHiddenWechatLogin, &LoginModel::setIsHiddenWechatLogin},
        {"isFirstInstall", &LoginModel::isFirstInstall, &LoginModel::setIsFirstInstall},
        {"isNotBeforeVersion", &LoginModel::isNotBeforeVersion, &LoginModel::setIsNotBeforeVersion},
    };
    return props;
}

TEST_F(LoginModelTest, FirstLaunchReadsNothing) {
    LoginModel m;
    // Each check streams the property's key, so a failure names the property at fault.
    for (const auto& p : textProperties()) EXPECT_EQ(p.get(m), std::nullopt) << p.key;
    for (const auto& p : boolProperties()) EXPECT_FALSE(p.get(m)) << p.key;
    EXPECT_FALSE(m.isLoginOut());
    EXPECT_EQ(m.login_token(), std::nullopt);
    EXPECT_EQ(m.password(), std::nullopt);
    EXPECT_EQ(m.userModel(), nullptr);
}

TEST_F(LoginModelTest, TextsAreWrittenThroughUnderTheirKeysAndSurviveARestart) {
    {
        LoginModel m;
        // Each property gets a value made from its own key, for example "v-cityForST", so two keys
        // swapped on disk would show up as a mismatch.
        for (const auto& p : textProperties()) p.set(m, std::string("v-") + p.key);
        // Written through at once: the file already holds every value.
        auto disk = defaultsOnDisk();
        for (const auto& p : textProperties()) EXPECT_EQ(disk.value(p.key, ""), std::string("v-") + p.key) << p.key;
    }
    restart();
    LoginModel again;
    for (const auto& p : textProperties()) EXPECT_EQ(p.get(again), std::string("v-") + p.key) << p.key;

    // None removes the key.
    for (const auto& p : textProperties()) p.set(again, std::nullopt);
    restart();
    auto disk = defaultsOnDisk();
    LoginModel third;
    for (const auto& p : textProperties()) {
        EXPECT_FALSE(disk.contains(p.key)) << p.key;
        EXPECT_EQ(p.get(third), std::nullopt) << p.key;
    }
}

TEST_F(LoginModelTest, FlagsAreWrittenThroughUnderTheirKeysAndSurviveARestart) {
    {
        LoginModel m;
        for (const auto& p : boolProperties()) p.set(m, true);
    }
    restart();
    auto disk = defaultsOnDisk();
    LoginModel again;
    for (const auto& p : boolProperties()) {
        // json::value with a bool default converts the stored entry to bool, which throws unless
        // the entry is a JSON boolean. This check therefore also requires that each flag is stored
        // as true, not as 1 or "YES".
        EXPECT_EQ(disk.value(p.key, false), true) << p.key;
        EXPECT_TRUE(p.get(again)) << p.key;
        // Writing false straight after reading true checks that the setter also writes false, not
        // only true.
        p.set(again, false);
        EXPECT_FALSE(p.get(again)) << p.key;
    }
}

TEST_F(LoginModelTest, FlagsUseThePlatformsBooleanReading) {
    auto& d = UserDefaults::standard();
    // Values are stored as string and integer, not as booleans: the string "YES" and the nonzero
    // integer 2 both read true, and the string "no" reads false.
    d.setString("isLocalForST", "YES");
    d.setInteger("isHiddenWechatLogin", 2);
    d.setString("isFirstInstall", "no");
    LoginModel m;
    EXPECT_TRUE(m.isLocal());
    EXPECT_TRUE(m.isHiddenWechatLogin());
    EXPECT_FALSE(m.isFirstInstall());
}

TEST_F(LoginModelTest, IsLoginOutWrittenNoReadsYes) {
    LoginModel m;
    EXPECT_FALSE(m.isLoginOut());
    // Writing false makes the flag read true, and it still reads true after a restart; only a
    // model with nothing written reads false.
    m.setIsLoginOut(false);
    EXPECT_TRUE(m.isLoginOut());
    restart();
    EXPECT_TRUE(LoginModel().isLoginOut());
}

TEST_F(LoginModelTest, ObserversReceiveEveryIsLoginWriteInOrder) {
    LoginModel m;
    std::vector<bool> first, second;
    // By default observeIsLogin delivers the current value at once, so `first` starts with false.
    // The second observer passes false and hears only later writes: 1 + 5 deliveries for `first`,
    // 5 for `second`.
    auto a = m.observeIsLogin([&](bool v) { first.push_back(v); });
    auto b = m.observeIsLogin([&](bool v) { second.push_back(v); }, false);
    m.setIsLogin(true);
    // A write of the value already stored is still delivered to observers.
    m.setIsLogin(true);  // unchanged, still announced
    m.setIsLogin(false);
    m.setIsLogin(false);
    m.setIsLogin(true);
    EXPECT_EQ(first, (std::vector<bool>{false, true, true, false, false, true}));
    EXPECT_EQ(second, (std::vector<bool>{true, true, false, false, true}));

    // The delivered value is the one read back, and an ended observation hears nothing.
    a.reset();
    std::vector<bool> seenInside;
    // The callback compares the delivered value with isLogin() read inside it, so the stored value
    // must already be updated when observers run.
    auto c = m.observeIsLogin([&](bool v) { seenInside.push_back(v == m.isLogin()); }, false);
    // logout writes isLogin false, which `second` and `c` each hear exactly once.
    m.logout();
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(second.back(), false);
    EXPECT_EQ(seenInside, (std::vector<bool>{true}));
}

TEST_F(LoginModelTest, LogoutClearsTheAccountButKeepsTokenClientIdAndSchool) {
    LoginModel m;
    m.setIsLogin(true);
    m.setLogin_token(std::string("tok-123"));
    m.setC_id(std::string("cid-9"));
    m.setSiteCode(std::string("s001"));
    m.setSchool(std::string("第一中学"));
    m.setLocalUrl(std::string("http://127.0.0.1:8080"));
    m.setUserName(std::string("student1"));
    m.setPassword(std::string("hunter2"));
    m.setUserModel(UserModel::fromJson({{"user_id", "u1"}}));

    // logout sets isLogin false and sets userName and password to empty strings rather than
    // removing them. The token, client id, site code, school, local URL and in-memory userModel
    // are left as they were.
    m.logout();

    EXPECT_FALSE(m.isLogin());
    EXPECT_EQ(m.userName(), "");
    EXPECT_EQ(m.password(), "");
    EXPECT_EQ(m.login_token(), "tok-123");
    EXPECT_EQ(m.c_id(), "cid-9");
    EXPECT_EQ(m.siteCode(), "s001");
    EXPECT_EQ(m.school(), "第一中学");
    EXPECT_EQ(m.localUrl(), "http://127.0.0.1:8080");
    ASSERT_NE(m.userModel(), nullptr);
    EXPECT_EQ(m.userModel()->user_id, "u1");

    restart();
    LoginModel after;
    EXPECT_EQ(after.userName(), "");
    EXPECT_EQ(after.password(), "");
    // The empty strings written by logout are what a later model reads back, and the token is
    // still present.
    EXPECT_EQ(after.login_token(), "tok-123");
}

TEST_F(LoginModelTest, SecretsStayOutOfTheUserDefaults) {
    LoginModel m;
    m.setLogin_token(std::string("tok-SECRET-1"));
    m.setPassword(std::string("pw-SECRET-2"));
    m.setUserName(std::string("student1"));

    // The token is in the secure store under its key name; the password nowhere.
    EXPECT_EQ(m.login_token(), "tok-SECRET-1");
    // The token is stored under service kSecureService with the defaults key name as its account.
    EXPECT_EQ(SecureStore::shared().get(LoginModel::kSecureService, "loginTokenForST"), "tok-SECRET-1");
    // The password reads back as missing right after it was set, with no restart in between.
    EXPECT_EQ(m.password(), std::nullopt);
    std::string file = defaultsFileText();
    // Searching for "SECRET" catches both values; the next two searches make sure neither key name
    // appears in the file at all.
    EXPECT_EQ(file.find("SECRET"), std::string::npos) << file;
    EXPECT_EQ(file.find("loginTokenForST"), std::string::npos);
    EXPECT_EQ(file.find("passwordForST"), std::string::npos);

    restart();
    LoginModel again;
    EXPECT_EQ(again.login_token(), "tok-SECRET-1");
    EXPECT_EQ(again.password(), std::nullopt);
    // Writing nullopt removes the item from the secure store as well, not just from the in-memory
    // model.
    again.setLogin_token(std::nullopt);
    EXPECT_EQ(again.login_token(), std::nullopt);
    EXPECT_EQ(SecureStore::shared().get(LoginModel::kSecureService, "loginTokenForST"), std::nullopt);
}

TEST_F(LoginModelTest, RefusedTokenWriteKeepsTheOldTokenAndSaysSo) {
    std::vector<std::string> logged;
    foundation::setLogSink([&](const std::string& line) { logged.push_back(line); });
    LoginModel m;
    m.setLogin_token(std::string("tok-1"));
    // With the atomic file write stopped before its rename, the secure store's save of tok-2
    // fails. The model still reads tok-1, and the single log line must not contain any token text.
    foundation::testing::setInterruptBeforeRename(true);
    m.setLogin_token(std::string("tok-2"));
    foundation::testing::setInterruptBeforeRename(false);
    // The sink is removed before the local `logged`, which the lambda captures by reference, goes
    // out of scope.
    foundation::setLogSink(nullptr);
    EXPECT_EQ(m.login_token(), "tok-1");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].find("tok-"), std::string::npos) << logged[0];
}

TEST_F(LoginModelTest, OldSecretsInTheDefaultsAreMovedOnFirstUse) {
    {
        auto& d = UserDefaults::standard();
        // Both secrets are placed in the defaults, and synchronize() writes them to disk before
        // the restart.
        d.setString("loginTokenForST", "old-token");
        d.setString("passwordForST", "old-password");
        d.setString("userNameForST", "student1");
        d.synchronize();
    }
    restart();
    // The first model built moves the token into the secure store and removes both secrets from
    // the defaults file. The password is not carried over, and the user name stays where it is.
    LoginModel m;
    EXPECT_EQ(m.login_token(), "old-token");
    EXPECT_EQ(m.password(), std::nullopt);
    EXPECT_EQ(m.userName(), "student1");
    std::string file = defaultsFileText();
    EXPECT_EQ(file.find("old-"), std::string::npos) << file;

    // A token already in the secure store is the newer one and wins.
    UserDefaults::standard().setString("loginTokenForST", "older-token");
    UserDefaults::standard().synchronize();
    m.setLogin_token(std::string("new-token"));
    restart();
    LoginModel again;
    EXPECT_EQ(again.login_token(), "new-token");
    EXPECT_FALSE(UserDefaults::standard().hasKey("loginTokenForST"));
}

TEST_F(LoginModelTest, OldTokenStaysInTheDefaultsUntilTheSecureStoreTakesIt) {
    UserDefaults::standard().setString("loginTokenForST", "old-token");
    UserDefaults::standard().synchronize();
    restart();
    // This sink discards the failure message the refused move produces.
    foundation::setLogSink([](const std::string&) {});
    foundation::testing::setInterruptBeforeRename(true);
    { LoginModel refused; }
    foundation::testing::setInterruptBeforeRename(false);
    foundation::setLogSink(nullptr);
    EXPECT_EQ(UserDefaults::standard().stringForKey("loginTokenForST"), "old-token");

    restart();
    LoginModel later;
    EXPECT_EQ(later.login_token(), "old-token");
    EXPECT_FALSE(UserDefaults::standard().hasKey("loginTokenForST"));
}

TEST_F(LoginModelTest, EmptyPasswordLeftByLogoutIsKept) {
    // logout on a temporary model leaves an empty password in storage. After a restart it reads
    // back as "", unlike a non-empty password, which reads as missing.
    LoginModel().logout();
    restart();
    LoginModel m;
    EXPECT_EQ(m.password(), "");
}

TEST_F(LoginModelTest, RecordsAreInMemoryOnly) {
    LoginModel m;
    m.setIsLogin(true);
    // Records and counters are held only in memory: after a restart the persisted isLogin flag is
    // still true, but each record is null, user_type and messageCount are 0, and redirect_url is
    // missing.
    m.setUserModel(UserModel::fromJson({{"user_id", "u1"}, {"user_type", 2}}));
    m.setSiteInfo(SiteModel::fromJson({{"redirect_url", "http://127.0.0.1/portal"}}));
    m.setSsoinfo(SsoModel::fromJson({{"ck_LoginId", "L"}}));
    m.setUser_type(2);
    m.setRedirect_url(std::string("http://127.0.0.1/portal"));
    m.setMessageCount(3);
    EXPECT_EQ(m.siteInfo()->redirect_url, "http://127.0.0.1/portal");

    restart();
    LoginModel after;
    EXPECT_TRUE(after.isLogin());
    EXPECT_EQ(after.userModel(), nullptr);
    EXPECT_EQ(after.siteInfo(), nullptr);
    EXPECT_EQ(after.ssoinfo(), nullptr);
    EXPECT_EQ(after.user_type(), 0);
    EXPECT_EQ(after.redirect_url(), std::nullopt);
    EXPECT_EQ(after.messageCount(), 0);
}

TEST_F(LoginModelTest, SharedInstanceIsOneStore) {
    // sharedInstance returns the same object each time. A freshly built model reads that
    // instance's write because both go through the same standard defaults.
    EXPECT_EQ(&LoginModel::sharedInstance(), &LoginModel::sharedInstance());
    LoginModel::sharedInstance().setSiteCode(std::string("s-shared"));
    EXPECT_EQ(LoginModel().siteCode(), "s-shared");
}

}  // namespace

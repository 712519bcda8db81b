/*
 * Drives the login view model against the local platform server. Each test runs one of the model's
 * reactive commands, collects what that execution delivers, and then checks the request the server
 * received and the state left in the shared login store, the cookies and the defaults. Outcome
 * records one execution's values, error and completion. start subscribes and returns at once; run
 * also waits on the main loop until the execution ends. Every SetUp makes a new view model, and
 * the table-driven tests call SetUp and TearDown themselves for each case, so every case starts
 * from an empty store, fresh defaults and no cookies. Push-binding retries are reached by moving
 * the manual clock by the view model's own delay constants.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "login/LoginViewModel.h"
#include "session/SessionCookies.h"
#include "tests/login/LoginTestSupport.h"

using nlohmann::json;
using platformserver::Fault;

namespace {

// What one execution delivered.
struct Outcome {
    // Every value the execution sent, in order. The login commands send none. The chat login sends
    // one value, the binding parameters, when the identity is unbound.
    std::vector<json> values;
    std::optional<reactive::Error> error;
    bool completed = false;
    // An execution ends on an error or on completion. A command that does neither makes run's wait
    // fail after waitFor's default of 20 s.
    bool ended() const { return error || completed; }
};

class LoginViewModelTest : public LoginServerTest {
protected:
    void SetUp() override {
        LoginServerTest::SetUp();
        // Created after the base SetUp has reset the store, the defaults and the hosts. The cases
        // that call SetUp again therefore each get a new view model as well.
        vm = LoginViewModel::create();
    }

    // Returns the shared record at once. The three handlers each hold the shared_ptr, so the
    // record outlives this call and keeps filling in as the main loop delivers.
    std::shared_ptr<Outcome> start(const std::shared_ptr<reactive::Command>& command, const json& input = nullptr) {
        auto out = std::make_shared<Outcome>();
        command->execute(input).subscribe([out](const json& v) { out->values.push_back(v); },
                                          [out](const reactive::Error& e) { out->error = e; },
                                          [out] { out->completed = true; });
        return out;
    }
    // Returns a copy taken after the wait. If the execution never ends, the EXPECT fails and the
    // copy holds whatever had arrived by then.
    Outcome run(const std::shared_ptr<reactive::Command>& command, const json& input = nullptr) {
        auto out = start(command, input);
        EXPECT_TRUE(waitFor([&] { return out->ended(); }));
        return *out;
    }
    void typeIn(const std::string& user, const std::string& password) {
        vm->setUserCode(user);
        vm->setUserPassword(password);
    }

    std::shared_ptr<LoginViewModel> vm;
};

// Binding parameters as a chat login hands them over. The cases below expect union_id, open_id and
// sign to reach the server unchanged, with bind_type and login_type added beside them.
const json kBinding = {{"union_id", "union-x"}, {"open_id", "open-x"}, {"nick", "微信用户"},
                       {"timestamp", "1767225600"}, {"sign", "sig-x"}};

}  // namespace

// Every case gets its own fixture, sends exactly one login4H5 call, and then ends in one of two
// ways: a complete stored login, or an error with nothing stored.
TEST_F(LoginViewModelTest, LoginVariantsStoreTheSessionOrRefuseBeforeStoringAnything) {
    struct Case {
        std::string name;
        // Only "login" selects loginCommand. Any other value, "wechat" included, runs
        // bindWechatCommand.
        std::string command;  // "login", "wechat", "bind"
        json input;
        std::string account, password;
        // Passed to setAuthParams. nullopt leaves the model with no binding parameters.
        std::optional<json> authParams;
        std::optional<Fault> fault;
        // Expected: empty msg means a stored login.
        std::string msg;
        // The expected error code. -1 skips the code check.
        int code = 0;
        // Only the listed keys are compared. query[k] on a std::map inserts an empty value for a
        // missing key, so an expected "" also passes when the key was not sent at all.
        std::map<std::string, std::string> sent;  // query values the server must have seen
    };
    // For the login command the input is a bool: false is a password login, and true also sends
    // the binding parameters. The bind command takes a null input. The type 5 accounts are refused
    // with the same text on all three paths.
    const std::vector<Case> cases = {
        {"password login", "login", false, "bjsz2023001", "Kelvo#2023", std::nullopt, std::nullopt, "", 0,
         {{"user_code", "bjsz2023001"}, {"union_id", ""}, {"open_id", ""}, {"nick", ""}, {"timestamp", ""},
          {"sign", ""}, {"bind_type", ""}, {"login_type", ""}}},
        {"binding login", "login", true, "bjszt001", "Teach#001", kBinding, std::nullopt, "", 0,
         {{"union_id", "union-x"}, {"sign", "sig-x"}, {"bind_type", "WEIXIN"}, {"login_type", "1"}}},
        {"binding login, partial parameters", "login", true, "bjszt001", "Teach#001", json{{"union_id", "u"}},
         std::nullopt, "", 0, {{"union_id", "u"}, {"open_id", ""}, {"bind_type", "WEIXIN"}}},
        {"bind command", "bind", nullptr, "bjszt001", "Teach#001", kBinding, std::nullopt, "", 0,
         {{"open_id", "open-x"}, {"bind_type", "WEIXIN"}, {"login_type", "1"}}},
        {"type 5, password login", "login", false, "bjszp001", "Parent#001", std::nullopt, std::nullopt,
         "亲，您没有权限登录"},
        {"type 5, binding login", "login", true, "bjszp001", "Parent#001", kBinding, std::nullopt, "亲，您没有权限登录"},
        {"type 5, bind command", "bind", nullptr, "bjszp001", "Parent#001", kBinding, std::nullopt,
         "亲，您没有权限登录"},
        {"wrong password", "login", false, "bjsz2023001", "nope", std::nullopt, std::nullopt, "账号或密码错误", 300},
        {"transport failure", "login", false, "bjsz2023001", "Kelvo#2023", std::nullopt, Fault::dropConnection(),
         "请求错误", -1},
        {"answer without a record", "login", false, "bjsz2023001", "Kelvo#2023", std::nullopt, Fault::jsonArray(),
         "请求错误"},
        {"second success code to a password login", "login", false, "bjsz2023001", "Kelvo#2023", std::nullopt,
         Fault::envelope(8888, std::nullopt), "请求错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the app home, defaults, secure store, session and view model for this case. The
        // matching TearDown closes the loop body.
        SetUp();
        auto& store = LoginModel::sharedInstance();
        // Cleared so that a stored login in the success branch can only come from this case's
        // answer.
        store.setIsLogin(false);
        // The school code the request layer sends. A stored login must record it as siteCode.
        RequestInterface::setOrganization("bjsz");
        typeIn(c.account, c.password);
        vm->setAuthParams(c.authParams);
        if (c.fault) server->setFault("login4H5", *c.fault);
        auto& command = c.command == "login" ? vm->loginCommand() : vm->bindWechatCommand();
        Outcome out = run(command, c.input);
        auto sent = received("login4H5");
        // One call even when the answer fails or is refused, so a failure must not be sent again.
        ASSERT_EQ(sent.size(), 1u);
        auto query = queryOf(sent[0]);
        for (const auto& [k, v] : c.sent) EXPECT_EQ(query[k], v) << k;
        EXPECT_TRUE(out.values.empty());
        if (c.msg.empty()) {
            EXPECT_TRUE(out.completed);
            EXPECT_TRUE(store.isLogin());
            EXPECT_EQ(store.siteCode(), "bjsz");
            ASSERT_TRUE(store.userModel());
            EXPECT_EQ(store.userModel()->user_code, c.account);
            EXPECT_TRUE(store.login_token().has_value());
            auto saved = session::savedSessionCookies();
            // A stored login saves two session cookies, and the defaults key checked next stays
            // unwritten.
            EXPECT_EQ(saved.size(), 2u);
            EXPECT_FALSE(foundation::UserDefaults::standard().hasKey("kelvoCookies"));
        } else {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->message(), c.msg);
            // Every error from these commands, transport or server, carries an empty domain.
            EXPECT_EQ(out.error->domain, "");
            if (c.code != -1) {
                EXPECT_EQ(out.error->code, c.code);
            }
            EXPECT_FALSE(store.isLogin());
            EXPECT_FALSE(store.userModel());
            EXPECT_FALSE(store.login_token().has_value());
            EXPECT_EQ(session::savedSessionCookies(), json::array());
            EXPECT_TRUE(session::sharedSessionCookies().empty()) << "a refused answer's cookies must not stay";
        }
        TearDown();
    }
}

// The server fixture answers an unknown auth code with binding parameters whose union_id is built
// from the code. It answers a bound code with a login.
TEST_F(LoginViewModelTest, WechatLoginUnboundGivesTheBindingParametersBoundLogsIn) {
    RequestInterface::setOrganization("bjsz");
    auto& store = LoginModel::sharedInstance();
    store.setIsLogin(false);

    vm->setAuthCode("wx-new-user");
    // With input false the server sees type 1. The answer is the binding parameters: one value,
    // then completion, and neither a login nor cookies are stored.
    Outcome unbound = run(vm->wechatLoginCommand(), false);
    EXPECT_TRUE(unbound.completed);
    ASSERT_EQ(unbound.values.size(), 1u);
    EXPECT_EQ(unbound.values[0]["union_id"], "union-wx-new-user");
    EXPECT_FALSE(store.isLogin());
    EXPECT_TRUE(session::savedSessionCookies().empty());
    EXPECT_EQ(queryOf(received("login4AppWeixin").back())["type"], "1");

    vm->setAuthCode("wx-code-bound");
    // With input true the server sees type 2. A bound code stores the login and delivers no value.
    Outcome bound = run(vm->wechatLoginCommand(), true);
    EXPECT_TRUE(bound.completed);
    EXPECT_TRUE(bound.values.empty());
    EXPECT_TRUE(store.isLogin());
    EXPECT_EQ(queryOf(received("login4AppWeixin").back())["type"], "2");
}

TEST_F(LoginViewModelTest, OneExecutionAtATimeSendsOneRequest) {
    RequestInterface::setOrganization("bjsz");
    typeIn("bjsz2023001", "Kelvo#2023");
    // Holds the first answer back 0.3 s, so the second execute finds the command still running.
    server->setFault("login4H5", Fault::delay(0.3));
    auto first = start(vm->loginCommand(), false);
    // The second execute is refused by the command itself, before any request is sent.
    Outcome second = run(vm->loginCommand(), false);
    ASSERT_TRUE(second.error);
    EXPECT_FALSE(second.error->message()) << "the command's own refusal carries no text";
    EXPECT_TRUE(waitFor([&] { return first->ended(); }));
    EXPECT_TRUE(first->completed);
    EXPECT_EQ(received("login4H5").size(), 1u);
}

// Calls handleLoginResult directly, with no request, to see which stored values an answer replaces
// and which it keeps.
TEST_F(LoginViewModelTest, StoringALoginResult) {
    auto& store = LoginModel::sharedInstance();
    auto& defaults = foundation::UserDefaults::standard();
    RequestInterface::setOrganization("shzx");
    store.setLogin_token("old-token");
    store.setSchool("上海中学");
    store.setCity("上海市");
    store.setIsLogin(false);
    // The view model's province is copied into the store. Its empty school is not copied, so the
    // stored one stays.
    vm->setProvinces("上海市");
    vm->setSchool("");

    // The answer has no login_token and no school. user_type arrives both inside user and as a
    // string at the top level, and the stored value is 2.
    vm->handleLoginResult({{"user", {{"user_id", "u9"}, {"user_type", 2}}},
                           {"siteInfo", {{"redirect_url", "https://portal/"}}},
                           {"ssoinfo", {{"ck_LoginId", "u9"}}},
                           {"user_type", "2"},
                           {"redirect_url", "https://go/"}});
    EXPECT_EQ(store.siteCode(), "shzx");
    EXPECT_EQ(store.login_token(), "old-token") << "an answer without a token keeps the stored one";
    EXPECT_EQ(store.school(), "上海中学") << "an empty school keeps the stored one";
    EXPECT_EQ(store.provinces(), "上海市");
    EXPECT_EQ(store.city(), "上海市");
    EXPECT_EQ(store.user_type(), 2);
    EXPECT_EQ(store.siteInfo()->redirect_url, "https://portal/");
    EXPECT_EQ(store.ssoinfo()->ck_LoginId, "u9");
    // The top-level redirect_url goes to the standard defaults, apart from siteInfo's own
    // redirect_url.
    EXPECT_EQ(defaults.stringForKey("redirect_url"), "https://go/");
    EXPECT_TRUE(store.isLogin());

    // An answer with only a token replaces the token. The absent redirect_url removes the defaults
    // key, and the absent user clears the user model.
    vm->handleLoginResult({{"login_token", "new-token"}});
    EXPECT_EQ(store.login_token(), "new-token");
    EXPECT_FALSE(defaults.hasKey("redirect_url"));
    EXPECT_FALSE(store.userModel());
}

TEST_F(LoginViewModelTest, StoredUserTypeSaturatesOutOfRangeNumbers) {
    auto& store = LoginModel::sharedInstance();
    // The top-level user_type is read from a number or a numeric string and clamped into int32.
    // Wrapping would give other results: 4294967301 is 2^32 + 5 and would wrap to 5, and
    // 18446744073709551615 would become -1. Clamping stores INT32_MAX for both. Text that is not a
    // number, and null, store 0.
    const struct {
        json value;
        std::int32_t stored;
    } cases[] = {
        {2, 2},
        {"3", 3},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
        {json(18446744073709551615ull), INT32_MAX},
        {json(4294967301ll), INT32_MAX},
        {"junk", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) {
        // Each call replaces the stored value. Because "junk" stores 0, a failed read does not
        // keep the previous case's INT32_MAX.
        vm->handleLoginResult({{"user_type", c.value}});
        EXPECT_EQ(store.user_type(), c.stored) << c.value.dump();
    }
}

// A binding goes out right after a login only if isLoginOut has been written and a client id is
// stored. A binding login that had no client id tries once more after kSecondBindDelay, using the
// id stored by then. A password login without an id does not try again.
TEST_F(LoginViewModelTest, PushBindingAfterALogin) {
    RequestInterface::setOrganization("bjsz");
    auto& store = LoginModel::sharedInstance();
    struct Case {
        std::string name;
        bool loginOutWritten;
        bool binding;
        std::optional<std::string> cid;
        std::size_t atOnce;       // bindings sent right after the login
        std::size_t afterThree;   // bindings sent 3 s later (a client id arrives meanwhile)
        bool signedOutMeanwhile = false;
    };
    const std::vector<Case> cases = {
        {"never logged out: no binding", false, false, "cid-1", 0, 0},
        {"password login with a client id", true, false, "cid-1", 1, 1},
        {"password login without a client id", true, false, std::nullopt, 0, 0},
        {"binding login without a client id binds 3 s later", true, true, std::nullopt, 0, 1},
        {"a sign-out within those 3 s binds nobody", true, true, std::nullopt, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        RequestInterface::setOrganization("bjsz");
        // An absent key is the never-logged-out state of the first case, in which no binding is
        // sent at all.
        foundation::UserDefaults::standard().removeObjectForKey("isLoginOut");
        if (c.loginOutWritten) store.setIsLoginOut(false);  // written once: reads true
        store.setC_id(c.cid);
        typeIn("bjszt001", "Teach#001");
        vm->setAuthParams(c.binding ? std::optional(kBinding) : std::nullopt);
        // The input is true exactly for the binding-login cases, which also hold the binding
        // parameters.
        run(vm->loginCommand(), c.binding);
        settleRequests();
        EXPECT_EQ(received("bindGeTui").size(), c.atOnce);
        // A client id that arrives after the login. Only the delayed binding can pick it up.
        store.setC_id("cid-late");
        if (c.signedOutMeanwhile) {
            EXPECT_TRUE(store.isLogin());
            store.setIsLogin(false);
        }
        advance(LoginViewModel::kSecondBindDelay);
        settleRequests();
        EXPECT_EQ(received("bindGeTui").size(), c.afterThree);
        if (c.afterThree && !c.cid) {
            // The delayed binding pairs the late id with u1002, the user id the fixture gives the
            // account bjszt001.
            EXPECT_EQ(server->fixtures().pushBindings.at("cid-late"), "u1002");
        }
        TearDown();
    }
}

// A failed binding raises the application's counter by one, up to 10. It schedules one retry after
// kBindRetryDelay only when the counter was below 10 before the failure. For example, starting at
// 9 gives 10 and a retry; starting at 10 stays at 10 with no retry.
TEST_F(LoginViewModelTest, FailedPushBindingIsRetriedHourlyWhileTheSharedCounterAllows) {
    auto& store = LoginModel::sharedInstance();
    RequestInterface::setOrganization("bjsz");
    store.setC_id("cid-1");
    store.setUserModel(UserModel::fromJson({{"user_id", "u1001"}}));
    store.setIsLogin(true);
    // The fault stays installed, so every retry fails as well.
    server->setFault("bindGeTui", Fault::envelope(300, "失败"));
    for (int before : {0, 9, 10}) {
        SCOPED_TRACE(before);
        server->clearRequests();
        // Reset between rounds, since the previous round's retry failed too.
        foundation::MainLoop::shared().reset();
        // A new shell for each round, so the counter starts at before.
        auto shell = installShell();
        shell->count = before;
        vm->bindGeTui();
        settleRequests();
        EXPECT_EQ(received("bindGeTui").size(), 1u);
        EXPECT_EQ(shell->count, std::min(before + 1, 10));
        advance(LoginViewModel::kBindRetryDelay);
        settleRequests();
        EXPECT_EQ(received("bindGeTui").size(), before < 10 ? 2u : 1u);
    }
    // Without the application's counter nothing is retried.
    ui::Application::shared().reset();
    server->clearRequests();
    foundation::MainLoop::shared().reset();
    // With no delegate installed, the failure finds no counter to read.
    vm->bindGeTui();
    settleRequests();
    advance(LoginViewModel::kBindRetryDelay);
    settleRequests();
    EXPECT_EQ(received("bindGeTui").size(), 1u);

    // A retry that falls due after a sign-out binds nobody.
    installShell();
    server->clearRequests();
    foundation::MainLoop::shared().reset();
    vm->bindGeTui();
    settleRequests();
    // Signed out after the first failure. The retry that falls due checks the login flag and sends
    // nothing.
    store.setIsLogin(false);
    advance(LoginViewModel::kBindRetryDelay);
    settleRequests();
    EXPECT_EQ(received("bindGeTui").size(), 1u);
}

TEST_F(LoginViewModelTest, SchoolSearchLogoAndAgreements) {
    // A name no school holds delivers an empty list first and then fails with code 0, so both a
    // value and an error arrive.
    Outcome none = run(vm->requestSiteCommand(), "没有这所学校");
    EXPECT_EQ(none.values, (std::vector<json>{json::array()}));
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->message(), "没有该学校");
    EXPECT_EQ(none.error->code, 0);

    // Matching is by substring of the full name. sites holds one entry per fixture school that
    // contains the text.
    Outcome some = run(vm->requestSiteCommand(), "北京");
    EXPECT_TRUE(some.completed);
    // Every listed school whose name holds the text.
    const auto listed = server->fixtures().schools;
    auto holding = std::count_if(listed.begin(), listed.end(),
                                 [](const auto& s) { return s.fullName.find("北京") != std::string::npos; });
    EXPECT_GT(holding, 2);
    EXPECT_EQ(vm->sites().size(), std::size_t(holding));

    // The logo command looks up a school by its id. An id the fixtures lack fails with the
    // server's message.
    Outcome logo = run(vm->logoCommand(), "3001");
    ASSERT_EQ(logo.values.size(), 1u);
    EXPECT_EQ(logo.values[0]["name"], "杭州学军中学");
    Outcome noSchool = run(vm->logoCommand(), "9999");
    EXPECT_EQ(noSchool.error->message(), "学校不存在");

    // Copied before the calls, so the expected HTML is the same fixture content the server answers
    // with.
    auto fixtures = server->fixtures();
    Outcome user = run(vm->requestAgreementUser());
    Outcome privacy = run(vm->requestAgreementPrivacy());
    EXPECT_EQ(user.values, (std::vector<json>{fixtures.userAgreementHtml}));
    EXPECT_EQ(privacy.values, (std::vector<json>{fixtures.privacyPolicyHtml}));
    // The fault's code and message reach the error unchanged.
    server->setFault("agreement", Fault::envelope(500, "服务繁忙"));
    Outcome failed = run(vm->requestAgreementUser());
    EXPECT_EQ(failed.error->message(), "服务繁忙");
    EXPECT_EQ(failed.error->code, 500);
}

// The signal emits 0 or 1. The sequence is 0 on subscribe, 0 after the account, 0 after the
// password (still no school), 1 once the organization is set, and 0 again when the password is
// cleared.
TEST_F(LoginViewModelTest, LoginEnableSignalFollowsAccountPasswordAndSchool) {
    auto seen = std::make_shared<std::vector<int>>();
    vm->loginEnableSignal().subscribeNext([seen](const json& v) { seen->push_back(v.get<int>()); });
    vm->setUserCode("a");
    vm->setUserPassword("p");
    RequestInterface::setOrganization("bjsz");
    vm->setUserPassword("");
    EXPECT_EQ(*seen, (std::vector<int>{0, 0, 0, 1, 0}));
    // The request layer outlives the view model: its changes reach nobody afterwards.
    vm.reset();
    RequestInterface::setOrganization("shzx");
    EXPECT_EQ(seen->size(), 5u);
}

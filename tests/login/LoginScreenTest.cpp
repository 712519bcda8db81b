/*
 * Tests for the login screen (LoginViewController2) and the account-binding screen
 * (AuthLoginViewController). Each test drives the screens through the LoginScreenTest helpers:
 * showScreen, type, tap and chooseSchool act on the screen; settleRequests lets requests reach the
 * test server; advance moves the main-loop clock for delayed messages and animations. Results are
 * read back from the shared LoginModel store, RequestInterface's organization, the server's
 * recorded requests (received, by name, with path and query), and the messages on screen
 * (errorTexts). Server answers are shaped with setFault, often limited to one request by times =
 * 1. The store, the Reachability override and user defaults are shared across steps, so several
 * tests reset them or rebuild the root view controller between steps.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "login/JurisdictionNoticeView.h"
#include "login/LoginTexts.h"
#include "login/StoredSchool.h"
#include "portal/OMOutLinkViewController.h"
#include "session/SessionCookies.h"
#include "tests/onboarding/ConsentProbe.h"
#include "tests/login/LoginScreenSupport.h"

using nlohmann::json;
using net::Reachability;

namespace {

// The hosted school: tests pair it with site code "bjsz", and its logins are expected at
// /jq/bjsz/do.
const std::string kSchool = "北京市第四中学";
// A school the server treats as a local deployment: its logins are expected at /local/szzx/do, and
// a successful login stores that deployment's addresses.
const std::string kLocalSchool = "深圳中学";

}  // namespace

// The taps are stopped by local checks in this order: network, school, account, password,
// agreement box. The no-network case leaves every field blank, to show that the network check
// comes first. Each later case passes all the earlier checks, so exactly one check fails.
TEST_F(LoginScreenTest, PasswordLoginChecksRunInOrderAndEachStopsTheTap) {
    struct Case {
        std::string name;
        Reachability::Status network;
        bool school;
        std::string account, password;
        bool ticked;
        std::string shown;  // empty: signed in
    };
    // The last three cases pass every local check and reach the server. Blanks are sent unchanged
    // and rejected there. A user type of 5 is refused after the answer. An Unknown network status
    // is let through like Reachable.
    const std::vector<Case> cases = {
        {"no network before anything else", Reachability::Status::NotReachable, false, "", "", false,
         login::text::kNoNetwork},
        {"no school", Reachability::Status::Reachable, false, "bjsz2023001", "Kelvo#2023", true, login::text::kNoSchool},
        {"no account", Reachability::Status::Reachable, true, "", "Kelvo#2023", true, login::text::kNoAccount},
        {"no password", Reachability::Status::Reachable, true, "bjsz2023001", "", true, login::text::kNoPassword},
        {"box not ticked", Reachability::Status::Reachable, true, "bjsz2023001", "Kelvo#2023", false,
         login::text::kNoAgreement},
        {"blanks pass the checks and are sent as typed", Reachability::Status::Reachable, true, "  ", "  ", true,
         "账号或密码错误"},
        {"user type 5 is refused", Reachability::Status::Reachable, true, "bjszp001", "Parent#001", true,
         "亲，您没有权限登录"},
        {"an undetermined network counts as reachable", Reachability::Status::Unknown, true, "bjsz2023001",
         "Kelvo#2023", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilding the fixture for each case gives every row a fresh store, screen and server,
        // so nothing from an earlier row leaks into it.
        TearDown();
        SetUp();
        auto& store = LoginModel::sharedInstance();
        store.setIsLogin(false);
        if (c.school) {
            store.setSchool(kSchool);
            store.setSiteCode("bjsz");
        }
        showScreen();
        // The override is applied before the tap, because the network check runs when the login
        // button is pressed, not when the screen appears.
        Reachability::shared().setOverride(c.network);
        type(screen->accountField(), c.account);
        type(screen->passWordField(), c.password);
        if (c.ticked) tap(screen->userInstructionsBtn());
        tap(screen->loginBtn());
        // The refused and blank cases also pass the local checks, so they follow the request path
        // even though their shown text is not empty.
        const bool checksPass = c.shown.empty() || c.name.find("type 5") != std::string::npos ||
                                c.name.find("blanks") != std::string::npos;
        // A stopped tap shows exactly one message, and even after pending requests settle, no
        // login4H5 request was sent.
        if (!checksPass) {
            EXPECT_EQ(errorTexts(), (std::vector<std::string>{c.shown}));
            settleRequests();
            EXPECT_TRUE(received("login4H5").empty());
            continue;
        }
        // The HUD is checked before settleRequests, while the request is still outstanding.
        ASSERT_TRUE(loadingHUD(*screen->view())) << "a loading HUD covers the screen while the login runs";
        EXPECT_EQ(loadingHUD(*screen->view())->label()->text(), login::text::kLoggingIn);
        settleRequests();
        ASSERT_EQ(received("login4H5").size(), 1u);
        EXPECT_EQ(queryOf(received("login4H5")[0])["user_code"], c.account);
        // On success, the typed account becomes the stored user name. The school chosen in the
        // store is kept, and both fields are cleared.
        if (c.shown.empty()) {
            EXPECT_TRUE(store.isLogin());
            EXPECT_EQ(store.userName(), c.account);
            EXPECT_FALSE(store.password().has_value()) << "a typed password is never stored";
            EXPECT_EQ(store.school(), kSchool);
            EXPECT_FALSE(store.isHiddenWechatLogin());
            EXPECT_EQ(screen->accountField()->text(), "");
            EXPECT_EQ(screen->passWordField()->text(), "");
            EXPECT_TRUE(errorTexts().empty());
            continue;
        }
        // The message follows 0.5 s after the failure, once the loading HUD is gone.
        advance(0.4);
        // The clock is now at 0.4 s after the failure, which is before the 0.5 s delay, so nothing
        // is shown yet. The next 0.1 s step brings the message.
        EXPECT_TRUE(errorTextsOn(*screen->view()).empty());
        advance(0.1);
        EXPECT_EQ(errorTextsOn(*screen->view()), (std::vector<std::string>{c.shown}));
        // Once the HUD's animation time has passed, the loading HUD is gone from the view.
        advance(hud::ProgressHUD::kAnimationDuration);
        EXPECT_FALSE(loadingHUD(*screen->view()));
        EXPECT_FALSE(store.isLogin());
        EXPECT_EQ(screen->accountField()->text(), c.account) << "a failure keeps what was typed";
        // A failed login leaves no session cookies and no user model behind.
        EXPECT_TRUE(session::sharedSessionCookies().empty());
        EXPECT_FALSE(store.userModel());
    }
}

// Choosing a school changes the screen at once, but the store's local flag and addresses only
// change when a login to that school succeeds.
TEST_F(LoginScreenTest, ChoosingHostedAndLocalSchoolsRoutesTheNextLogin) {
    auto& store = LoginModel::sharedInstance();
    showScreen();
    EXPECT_EQ(screen->chooseSchoolLabel()->text(), LoginViewController2::kChooseSchool);
    // With no school stored, the chooser label shows the prompt in a light grey.
    expectColor(screen->chooseSchoolLabel()->textColor(), ui::Color::rgb255(204, 204, 204));

    // A local school hides the WeChat row at once; leaving it without a login keeps the
    // stored routing as it was.
    chooseSchool(kLocalSchool);
    EXPECT_FALSE(presentedNavigation()) << "the chooser closes itself after a choice";
    EXPECT_EQ(screen->chooseSchoolLabel()->text(), kLocalSchool);
    EXPECT_TRUE(screen->wechatLoginBtn()->isHidden());
    EXPECT_TRUE(screen->thirdLoginLabel()->isHidden());
    // Choosing the local school alone writes nothing to the store: the local flag and address stay
    // unset.
    EXPECT_FALSE(store.isLocal());
    EXPECT_FALSE(store.localUrl());
    // The title comes from the school's settings request, so the test waits for the answer instead
    // of expecting it at once.
    ASSERT_TRUE(waitFor([&] { return screen->titleLabel()->text() == kLocalSchool; }));

    // Abandoned: a hosted school instead, and its login goes to the hosted address.
    chooseSchool(kSchool);
    EXPECT_FALSE(screen->wechatLoginBtn()->isHidden());
    type(screen->accountField(), "bjsz2023001");
    type(screen->passWordField(), "Kelvo#2023");
    tap(screen->userInstructionsBtn());
    tap(screen->loginBtn());
    settleRequests();
    ASSERT_EQ(received("login4H5").size(), 1u);
    // The abandoned local choice does not affect this login. It goes to the hosted path for the
    // school chosen last.
    EXPECT_EQ(received("login4H5")[0].path, "/jq/bjsz/do");
    EXPECT_FALSE(store.isLocal());
    EXPECT_FALSE(store.localUrl()) << "another school's address never came into the store";
    EXPECT_EQ(store.siteCode(), "bjsz");

    // The local school's login goes to its own deployment, and its addresses are stored
    // with it; the row stays hidden on later starts.
    store.setIsLogin(false);
    // Clearing the recorded requests means that received() counts only the login that follows.
    server->clearRequests();
    chooseSchool(kLocalSchool);
    type(screen->accountField(), "szzx2023001");
    type(screen->passWordField(), "Kelvo#2023");
    tap(screen->userInstructionsBtn());
    tap(screen->loginBtn());
    settleRequests();
    ASSERT_EQ(received("login4H5").size(), 1u);
    EXPECT_EQ(received("login4H5")[0].path, "/local/szzx/do");
    EXPECT_TRUE(store.isLogin());
    EXPECT_TRUE(store.isLocal());
    // Both stored addresses come from the server's local deployment for "szzx".
    EXPECT_EQ(store.localUrl(), server->localUrl("szzx"));
    EXPECT_EQ(store.localUrlVw(), server->localUrlVw("szzx"));
    EXPECT_TRUE(store.isHiddenWechatLogin());
    EXPECT_EQ(store.school(), kLocalSchool);

    // A hosted school after a local one keeps the stored addresses; only the flag changes.
    store.setIsLogin(false);
    server->clearRequests();
    chooseSchool(kSchool);
    type(screen->accountField(), "bjsz2023001");
    type(screen->passWordField(), "Kelvo#2023");
    tap(screen->userInstructionsBtn());
    tap(screen->loginBtn());
    settleRequests();
    EXPECT_EQ(received("login4H5").at(0).path, "/jq/bjsz/do");
    EXPECT_FALSE(store.isLocal());
    EXPECT_EQ(store.localUrl(), server->localUrl("szzx"));

    // A later start shows the stored school, already the request school code.
    window->setRootViewController(nullptr);
    RequestInterface::setOrganization(std::nullopt);
    showScreen();
    EXPECT_EQ(screen->chooseSchoolLabel()->text(), kSchool);
    // A stored school is shown in a darker grey than the empty prompt.
    expectColor(screen->chooseSchoolLabel()->textColor(), ui::Color::rgba(0.4, 0.4, 0.4, 1));
    // The request organization is restored from the stored site code, with no new choice made.
    EXPECT_EQ(RequestInterface::getCurrentOrganization(), "bjsz");
}

TEST_F(LoginScreenTest, AStoppedFailedOrRefusedLoginLeavesTheStoredSchoolAsItWas) {
    auto& store = LoginModel::sharedInstance();
    store.setIsLogin(false);
    store.setSiteCode("bjsz");
    store.setSchool(kSchool);
    showScreen();
    // This is a snapshot of the stored school. Every later comparison uses it to show that nothing
    // was written.
    const StoredSchool before = StoredSchool::current();
    chooseSchool(kLocalSchool);
    tap(screen->userInstructionsBtn());

    // A tap that a check stops before any request writes nothing.
    type(screen->accountField(), "szzx2023001");
    tap(screen->loginBtn());
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kNoPassword}));
    EXPECT_TRUE(received("login4H5").empty());
    EXPECT_TRUE(StoredSchool::current() == before);
    // Moving the clock 2 s past the message, before the next step, keeps later message checks
    // limited to new text.
    advance(2);

    // Each login goes to the school shown; a failure puts the earlier school back.
    struct Row {
        const char* name;
        std::string password;
        std::optional<platformserver::Fault> fault;
    };
    // These are three server-side failures: a wrong password, a refused user type 5 answer, and a
    // dropped connection.
    const std::vector<Row> rows = {
        {"wrong password", "nope", std::nullopt},
        {"user type 5", "Kelvo#2023",
         platformserver::Fault::raw(R"({"code":200,"data":{"user":{"user_id":"u9","user_type":5}}})")},
        {"transport failure", "Kelvo#2023", platformserver::Fault::dropConnection()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server->clearRequests();
        if (row.fault) {
            // The fault is copied and limited to one request, so it hits only this row's login and
            // not later ones.
            auto once = *row.fault;
            once.times = 1;
            server->setFault("login4H5", once);
        }
        // Only the password is retyped; the account typed earlier stays in its field.
        type(screen->passWordField(), row.password);
        tap(screen->loginBtn());
        settleRequests();
        advance(LoginViewController2::kErrorDelay);
        ASSERT_EQ(received("login4H5").size(), 1u);
        // Each request goes to the local school shown on screen, even though the store still holds
        // the hosted one.
        EXPECT_EQ(received("login4H5")[0].path, "/local/szzx/do");
        EXPECT_FALSE(store.isLogin());
        EXPECT_TRUE(StoredSchool::current() == before);
        advance(2);
    }

    // A later start shows the earlier school, and its login goes to that school.
    window->setRootViewController(nullptr);
    server->clearRequests();
    showScreen();
    EXPECT_EQ(screen->chooseSchoolLabel()->text(), kSchool);
    type(screen->accountField(), "bjsz2023001");
    type(screen->passWordField(), "Kelvo#2023");
    tap(screen->userInstructionsBtn());
    tap(screen->loginBtn());
    settleRequests();
    ASSERT_EQ(received("login4H5").size(), 1u);
    EXPECT_EQ(received("login4H5")[0].path, "/jq/bjsz/do");
    EXPECT_TRUE(store.isLogin());
}

// A TCP listener on 127.0.0.1 that keeps the first byte its first connection sends: 0x16
// opens a TLS handshake, a letter a plain HTTP request.
class FirstByteListener {
public:
    // The listener binds loopback with port 0, so the system picks a free port, and getsockname
    // reads that port back. If any step fails, the constructor returns early, leaving port_ at 0
    // and no thread, which the test checks with ASSERT_GT.
    FirstByteListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // The thread waits for at most one connection, then reads at most one byte. Each poll
        // times out after 50 ms, so a set stop_ ends either loop within that time.
        thread_ = std::thread([this] {
            int c = -1;
            while (!stop_ && c < 0) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) c = ::accept(fd_, nullptr, nullptr);
            }
            // The loop breaks after a single recv attempt, whatever it returns. If the peer closes
            // without sending anything, recv returns 0 and first_ stays at -1.
            while (!stop_ && c >= 0) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 50) <= 0) continue;
                unsigned char b = 0;
                if (::recv(c, &b, 1, 0) == 1) first_ = b;
                break;
            }
            if (c >= 0) ::close(c);
        });
    }
    // stop_ is set before the join so the thread's poll loops end. The listening socket is closed
    // only after the thread has stopped using it.
    ~FirstByteListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    int first() const { return first_; }

private:
    int fd_ = -1;
    int port_ = 0;
    // stop_ is written by the destructor and read by the thread, so it is atomic.
    std::atomic<bool> stop_{false};
    // The value is -1 until the thread stores the byte it read. first() is polled from the test
    // thread, so this field is atomic too.
    std::atomic<int> first_{-1};
    std::thread thread_;
};

TEST_F(LoginScreenTest, ChoosingASchoolShowsItsNameAndLogo) {
    // A logo address that starts with "//" is fetched over https.
    {
        FirstByteListener listener;
        ASSERT_GT(listener.port(), 0);
        // The logo address has no scheme, only "//host:port/path", and points at the listener
        // instead of the test server.
        const json answer = {{"code", 200},
                             {"data", {{"name", "杭州学军中学"},
                                       {"h5_logo", "//127.0.0.1:" + std::to_string(listener.port()) + "/logo.png"}}}};
        // This raw answer replaces the server's settings answer for one request only, so the later
        // choice in this test gets the normal answer.
        auto once = platformserver::Fault::raw(answer.dump());
        once.times = 1;
        server->setFault("getSetting4App", once);
        showScreen();
        chooseSchool("杭州学军中学");
        ASSERT_TRUE(waitFor([&] { return listener.first() >= 0; }));
        // 0x16 as the first byte means the client opened TLS, so the scheme-less address was
        // fetched over https.
        EXPECT_EQ(listener.first(), 0x16) << "a TLS handshake, not a plain request";
        EXPECT_EQ(screen->titleLabel()->text(), "杭州学军中学");
        // The screen is taken down before the listener goes out of scope, so no fetch outlives it.
        window->setRootViewController(nullptr);
    }
    // With the normal settings answer, the logo is fetched from the test server's
    // /assets/logo.png.
    showScreen();
    chooseSchool("杭州学军中学");
    ASSERT_TRUE(waitFor([&] {
        auto image = screen->logo()->image();
        return image && image->name().empty();  // the downloaded picture replaced "logo.png"
    }));
    EXPECT_EQ(screen->titleLabel()->text(), "杭州学军中学");
    bool fetched = false;
    for (auto& r : server->requests()) {
        fetched = fetched || r.path == "/assets/logo.png";
    }
    EXPECT_TRUE(fetched);
}

TEST_F(LoginScreenTest, TheLatestSchoolChoiceWinsWhileAnEarlierLogoLoads) {
    showScreen();
    const std::string placeholderTitle = screen->titleLabel()->text();
    // Only the first settings request is delayed 5 s. The second choice's request is answered
    // without delay.
    auto slow = platformserver::Fault::delay(5);
    slow.times = 1;
    server->setFault("getSetting4App", slow);
    chooseSchool("杭州学军中学");
    chooseSchool("上海中学");
    // Right after both choices, and with no settling, no answer has been applied yet.
    ASSERT_EQ(screen->titleLabel()->text(), placeholderTitle) << "the first school's name is still on its way";
    // The wait allows up to 30 for the title to change, which covers the first answer's 5 s delay.
    ASSERT_TRUE(waitFor([&] { return screen->titleLabel()->text() != placeholderTitle; }, 30));
    settleRequests();
    settle();
    // After both answers have arrived, the earlier choice's late answer has not replaced the
    // latest one's.
    EXPECT_EQ(screen->titleLabel()->text(), "上海中学");
    EXPECT_EQ(screen->chooseSchoolLabel()->text(), "上海中学");
    auto asked = received("getSetting4App");
    ASSERT_EQ(asked.size(), 2u);
    // The second recorded request is the one for the latest choice, and the test checks the
    // site_id it carried.
    EXPECT_EQ(queryOf(asked[1])["site_id"], "2001");
}

// The earlier choice's answer comes late and the latest choice's fails: the screen shows
// neither school's name nor logo.
TEST_F(LoginScreenTest, AnEarlierChoicesLateAnswerShowsNothing) {
    showScreen();
    const std::string placeholderTitle = screen->titleLabel()->text();
    // Only the first settings request is slowed, by 2 s.
    auto slow = platformserver::Fault::delay(2);
    slow.times = 1;
    server->setFault("getSetting4App", slow);
    chooseSchool("杭州学军中学");
    // The test waits until the first request has reached the server before arming the refusal.
    // Otherwise the refusal could be applied to the first request instead of the second.
    ASSERT_TRUE(waitFor([&] { return received("getSetting4App").size() == 1; }));
    // This is an envelope answer with code 300 and a message, armed for the second choice's
    // request only.
    auto refused = platformserver::Fault::envelope(300, "学校不存在");
    refused.times = 1;
    server->setFault("getSetting4App", refused);
    chooseSchool("上海中学");
    ASSERT_TRUE(waitFor([&] { return received("getSetting4App").size() == 2; }, 30));
    settleRequests();
    settle();
    EXPECT_EQ(queryOf(received("getSetting4App")[1])["site_id"], "2001");
    // Both the title and the logo stay as placeholders: the late answer belongs to an earlier
    // choice and is dropped, and the latest choice's answer failed.
    EXPECT_EQ(screen->titleLabel()->text(), placeholderTitle);
    ASSERT_TRUE(screen->logo()->image());
    EXPECT_EQ(screen->logo()->image()->name(), "logo.png");
}

TEST_F(LoginScreenTest, WechatLoginUnboundLeadsToTheBindingScreenAndABoundLogin) {
    auto& store = LoginModel::sharedInstance();
    store.setIsLogin(false);
    showScreen();
    tap(screen->wechatLoginBtn());
    // Without a chosen school, the WeChat tap shows its own message, not the password path's
    // no-school text.
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kWechatNoSchool}));
    advance(2);
    chooseSchool(kSchool);
    tap(screen->wechatLoginBtn());
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kNoAgreement}));
    advance(2);
    // While the checks stop the tap, no authorisation request is queued.
    EXPECT_TRUE(wechat::WXApi::pendingRequests().empty());

    // No network check: the authorisation is asked for even offline.
    Reachability::shared().setOverride(Reachability::Status::NotReachable);
    tap(screen->userInstructionsBtn());
    tap(screen->wechatLoginBtn());
    auto pending = wechat::WXApi::pendingRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].scope, "snsapi_userinfo");
    // The state begins with "123" and is longer than that, as the message on the next check says.
    EXPECT_EQ(pending[0].state.rfind("123", 0), 0u);
    EXPECT_GT(pending[0].state.size(), 3u) << "the state carries a fresh random part";
    // Asking for authorisation also sets the request organization to the chosen school's site
    // code.
    EXPECT_EQ(RequestInterface::getCurrentOrganization(), "bjsz");
    Reachability::shared().setOverride(Reachability::Status::Reachable);

    // Answers the screen did not ask for are ignored.
    for (const std::string& state : {std::string("123"), std::string("8888")}) {
        foundation::NotificationCenter::defaultCenter().post("WechatAuthCode", json{{"code", "x"}, {"state", state}});
    }
    settleRequests();
    EXPECT_TRUE(received("login4AppWeixin").empty());

    // The answer link is built before answering so it can be replayed below.
    const std::string link = wechat::WechatSimulator::linkFor(wechat::WechatSimulator::Answer::Code, pending[0].state,
                                                              "wx-new-user", wechat::WechatSimulator::Route::Url);
    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Code, "wx-new-user"));
    // advance(0) runs the main-loop work queued by the simulated answer without moving the clock.
    advance(0);
    settleRequests();
    settle();
    ASSERT_EQ(received("login4AppWeixin").size(), 1u);
    // The WeChat login request is sent with type "1".
    EXPECT_EQ(queryOf(received("login4AppWeixin")[0])["type"], "1");
    // The same answer once more (a replayed link, or the notification again) does nothing.
    wechat::WXApi::handleOpenURL(link, &poster);
    foundation::NotificationCenter::defaultCenter().post("WechatAuthCode",
                                                         json{{"code", "wx-new-user"}, {"state", pending[0].state}});
    settleRequests();
    EXPECT_EQ(received("login4AppWeixin").size(), 1u);

    // "wx-new-user" has no bound account on the server, so the answer opens the binding screen
    // instead of logging in.
    auto bind = presented<AuthLoginViewController>();
    ASSERT_TRUE(bind) << "an unbound identity opens the binding screen";
    EXPECT_EQ(presentedNavigation()->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    EXPECT_EQ(bind->school(), kSchool);
    // The binding screen receives the union id from the WeChat login answer.
    EXPECT_EQ((*bind->params())["union_id"], "union-wx-new-user");
    EXPECT_FALSE(store.isLogin());

    type(bind->accountField(), "bjszt001");
    type(bind->passWordField(), "Teach#001");
    tap(bind->userInstructionsBtn());
    tap(bind->loginBtn());
    settleRequests();
    settle();
    ASSERT_EQ(received("login4H5").size(), 1u);
    auto query = queryOf(received("login4H5")[0]);
    // The binding login carries the WeChat union id and bind_type WEIXIN along with the typed
    // account.
    EXPECT_EQ(query["union_id"], "union-wx-new-user");
    EXPECT_EQ(query["bind_type"], "WEIXIN");
    EXPECT_EQ(received("login4H5")[0].path, "/jq/bjsz/do") << "the binding goes to the school chosen before";
    EXPECT_TRUE(store.isLogin());
    EXPECT_FALSE(presentedNavigation()) << "the binding screen closes itself on the login";
    EXPECT_EQ(store.school(), kSchool);
    EXPECT_EQ(store.userName(), "bjszt001");
    EXPECT_FALSE(store.city().has_value());
    EXPECT_FALSE(store.provinces().has_value());
    // The server's fixtures now map the union id to the bound account.
    EXPECT_EQ(server->fixtures().wechatBound.at("union:union-wx-new-user"), "bjszt001");
}

TEST_F(LoginScreenTest, WechatAnswersWithoutACodeAlreadyBoundOrRefused) {
    auto& store = LoginModel::sharedInstance();
    store.setIsLogin(false);
    store.setSchool(kSchool);
    store.setSiteCode("bjsz");
    showScreen();
    tap(screen->userInstructionsBtn());

    tap(screen->wechatLoginBtn());
    // A refusal from WeChat shows the authorisation failure message.
    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Refusal));
    advance(0);
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kAuthFailed}));
    advance(2);

    tap(screen->wechatLoginBtn());
    // This fault stays armed until clearFaults. The server answers with a JSON array, which
    // carries no error text.
    server->setFault("login4AppWeixin", platformserver::Fault::jsonArray());
    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Code, "wx-any"));
    advance(0);
    settleRequests();
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kRequestFailed}))
        << "an error without a text shows the request failure";
    advance(2);
    server->clearFaults();

    tap(screen->wechatLoginBtn());
    // "wx-code-bound" is already bound on the server, so the answer logs in directly and no
    // binding screen appears.
    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Code, "wx-code-bound"));
    advance(0);
    settleRequests();
    settle();
    EXPECT_TRUE(store.isLogin());
    EXPECT_FALSE(presentedNavigation());
}

// Chat asked for one school, another chosen before the answer: the answer logs in to the
// school it was asked for, whose code, name and routing the store then holds together; a
// failed answer leaves the store and the screen's own choice as they were.
TEST_F(LoginScreenTest, AChatAnswerLogsInToTheSchoolItWasAskedFor) {
    auto& store = LoginModel::sharedInstance();
    // The same steps run twice, first with a failing answer and then with a successful one. The
    // store is reset at the top of each pass.
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the answer fails" : "the answer signs in");
        store.setIsLogin(false);
        // A third school is stored first, so the test can tell the stored school apart from both
        // schools chosen on screen.
        store.setSiteCode("bsdsy");
        store.setSchool("北京师范大学附属实验中学");
        const StoredSchool before = StoredSchool::current();
        server->clearRequests();
        showScreen();
        // WeChat is asked while the first school is shown. The second choice comes before the
        // answer.
        chooseSchool("上海中学");
        tap(screen->userInstructionsBtn());
        tap(screen->wechatLoginBtn());
        ASSERT_EQ(wechat::WXApi::pendingRequests().size(), 1u);
        chooseSchool(kSchool);
        ASSERT_EQ(screen->chooseSchoolLabel()->text(), kSchool);
        if (fails) server->setFault("login4AppWeixin", platformserver::Fault::envelope(300, "授权失败"));
        ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Code, "wx-code-bound"));
        advance(0);
        settleRequests();
        settle();
        ASSERT_EQ(received("login4AppWeixin").size(), 1u);
        // The login goes to the path of the school that was shown when WeChat was asked, not the
        // one chosen since.
        EXPECT_EQ(received("login4AppWeixin")[0].path, "/jq/shzx/do");
        if (fails) {
            EXPECT_FALSE(store.isLogin());
            EXPECT_TRUE(StoredSchool::current() == before);
            // After a failure, requests are routed again by the screen's current choice.
            EXPECT_EQ(RequestInterface::getCurrentOrganization(), "bjsz") << "the screen's choice routes again";
            server->clearFaults();
            advance(2);
        } else {
            EXPECT_TRUE(store.isLogin());
            // On success, the store takes the asked-for school's code and name together, with the
            // hosted routing.
            EXPECT_EQ(store.siteCode(), "shzx");
            EXPECT_EQ(store.school(), "上海中学");
            EXPECT_FALSE(store.isLocal());
        }
        // Dropping the root lets the next pass start from a new screen.
        window->setRootViewController(nullptr);
    }
}

TEST_F(LoginScreenTest, BindingScreenChecksInOrder) {
    struct Case {
        std::string name;
        Reachability::Status network;
        std::string account, password;
        int boxTaps;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"no network first", Reachability::Status::NotReachable, "", "", 0, login::text::kNoNetwork},
        {"no account", Reachability::Status::Reachable, "", "x", 1, login::text::kNoAccount},
        {"no password", Reachability::Status::Reachable, "bjszt001", "", 1, login::text::kNoPassword},
        {"two taps leave the box empty", Reachability::Status::Reachable, "bjszt001", "Teach#001", 2,
         login::text::kNoAgreement},
        {"wrong password: shown on the screen after 0.5 s", Reachability::Status::Reachable, "bjszt001", "bad", 1,
         "账号或密码错误"},
    };
    // The binding screen is shown on its own, with no chooser, so the request organization is set
    // directly.
    RequestInterface::setOrganization("bjsz");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bind = std::make_shared<AuthLoginViewController>();
        bind->setParams(json{{"union_id", "u"}, {"open_id", "o"}, {"nick", "n"}, {"timestamp", "1"}, {"sign", "s"}});
        window->setRootViewController(std::make_shared<ui::NavigationController>(bind));
        settle();
        server->clearRequests();
        Reachability::shared().setOverride(c.network);
        type(bind->accountField(), c.account);
        type(bind->passWordField(), c.password);
        // The box toggles on each tap, so one tap ticks it and two leave it empty.
        for (int i = 0; i < c.boxTaps; ++i) tap(bind->userInstructionsBtn());
        tap(bind->loginBtn());
        settleRequests();
        // Only the wrong-password case reaches the server. Every other case is stopped before any
        // request.
        if (c.shown != "账号或密码错误") {
            EXPECT_EQ(errorTexts(), (std::vector<std::string>{c.shown}));
            EXPECT_TRUE(received("login4H5").empty());
        } else {
            // The server's failure text appears on the binding screen's own view after 0.5 s.
            advance(0.5);
            EXPECT_EQ(errorTextsOn(*bind->view()), (std::vector<std::string>{c.shown}));
            EXPECT_EQ(bind->accountField()->text(), c.account);
            // After a server failure, the binding screen keeps both the typed account and the
            // ticked box.
            EXPECT_TRUE(bind->userInstructionsBtn()->isSelected());
        }
        advance(2);
    }
}

TEST_F(LoginScreenTest, AgreementLinksOpenTheServersPagesInTheOutLinkPage) {
    showScreen();
    struct Case {
        std::string link;
        std::string title;
        std::string html;
    };
    auto fixtures = server->fixtures();
    const std::vector<Case> cases = {{"privacy", "隐私政策", fixtures.privacyPolicyHtml},
                                     {"protocol", "用户协议", fixtures.userAgreementHtml}};
    auto bind = std::make_shared<AuthLoginViewController>();
    bind->setParams(json::object());
    // The same two links are tried from both screens. The binding screen is made the root for the
    // second pass.
    for (auto* presenter : std::vector<ui::ViewController*>{screen.get(), bind.get()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.link);
            std::shared_ptr<linklabel::LinkLabel> label;
            if (presenter == screen.get()) {
                label = screen->userInstructionsLabel();
            } else {
                window->setRootViewController(std::make_shared<ui::NavigationController>(bind));
                settle();
                label = bind->agreementLabel();
            }
            ASSERT_EQ(label->links().size(), 2u);
            ASSERT_TRUE(label->delegate());
            // Calling the delegate directly stands in for a tap on the link text.
            label->delegate()->didSelectLinkWithURL(*label, c.link);
            settleRequests();
            settle();
            auto root = window->rootViewController();
            auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
            ASSERT_TRUE(nav);
            auto page = std::dynamic_pointer_cast<portal::OMOutLinkViewController>(nav->topViewController());
            ASSERT_TRUE(page);
            EXPECT_EQ(page->titleStr(), c.title);
            EXPECT_EQ(page->htmlStr(), c.html);
            EXPECT_TRUE(page->scrollEnabled());
            // The agreement page is shown in a navigation controller with a black bar, and not
            // full screen.
            EXPECT_EQ(nav->navigationBar()->standardAppearance()->backgroundColor, ui::Color::black());
            EXPECT_NE(nav->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
            // The page's back item dismisses the whole presentation.
            page->backItemClicked();
            settle();
            EXPECT_FALSE(root->presentedViewController());
        }
    }
    // A failed fetch opens nothing.
    server->setFault("agreement", platformserver::Fault::envelope(500, "服务繁忙"));
    // A server error on the agreement fetch and a link name with no page both present nothing and
    // show no message.
    bind->agreementLabel()->delegate()->didSelectLinkWithURL(*bind->agreementLabel(), "privacy");
    bind->agreementLabel()->delegate()->didSelectLinkWithURL(*bind->agreementLabel(), "elsewhere");
    settleRequests();
    settle();
    EXPECT_FALSE(window->rootViewController()->presentedViewController());
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(LoginScreenTest, ConsentSheetAgreeRecordsTheConsentDeclineEndsTheApplication) {
    int exitCode = -1;
    double exitedAt = -1;
    // The exit hook records the exit code and the main-loop time, so the delay can be measured
    // exactly.
    ui::Application::shared().setExitHook([&](int code) {
        exitCode = code;
        exitedAt = foundation::MainLoop::shared().now();
    });
    showScreen(false);
    // The sheet is the view's last subview and fills the whole window.
    auto sheet = std::dynamic_pointer_cast<JurisdictionNoticeView>(screen->view()->subviews().back());
    ASSERT_TRUE(sheet) << "the sheet lies on top of the login screen";
    EXPECT_EQ(sheet->frame(), window->bounds());
    // Nothing beneath can be reached: a tap on the login button's place reaches the sheet.
    tap(screen->loginBtn());
    EXPECT_TRUE(errorTexts().empty());

    // Declining: the application ends 0.2 s after the tap, whatever happens meanwhile.
    const double tappedAt = foundation::MainLoop::shared().now();
    tap(sheet->cancelButton());
    // Nothing exits at 0.19 s. The exit comes at 0.2 s, with code 0.
    advance(0.19);
    EXPECT_EQ(exitCode, -1);
    advance(0.01);
    EXPECT_EQ(exitCode, 0);
    EXPECT_NEAR(exitedAt - tappedAt, JurisdictionNoticeView::kExitDelay, 1e-9);
    // Declining neither sets the stored consent flag nor uploads consent to the share kit.
    EXPECT_FALSE(foundation::UserDefaults::standard().boolForKey("JurisdictionNotice"));
    EXPECT_FALSE(share::ShareConsent::hasGrantedConsentBeenUploaded());

    // Agreeing: the consent goes to the share kit and the flag is set, both before the
    // sheet goes.
    auto probe = std::make_shared<ConsentRemovalProbe>();
    sheet->addSubview(probe);
    tap(sheet->checkButton());
    EXPECT_TRUE(probe->removed);
    EXPECT_TRUE(probe->uploadedBefore);
    EXPECT_TRUE(probe->flagBefore);
    EXPECT_EQ(sheet->superview(), nullptr);
    // Once the sheet is gone, a tap reaches the login button and the first check runs.
    tap(screen->loginBtn());
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kNoSchool}));

    // A later start with the consent given shows no sheet.
    window->setRootViewController(nullptr);
    // The screen is built directly, not through showScreen, so the stored flag alone decides
    // whether the sheet appears.
    screen = std::make_shared<LoginViewController2>();
    window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
    settle();
    for (auto& v : screen->view()->subviews()) EXPECT_FALSE(std::dynamic_pointer_cast<JurisdictionNoticeView>(v));
}

TEST_F(LoginScreenTest, ConsentSheetIsSizedFromAWindowThatExists) {
    struct Case {
        std::string name;
        std::function<std::shared_ptr<ui::Window>()> windows;
        ui::Size expected;
    };
    // The sheet size comes from the key window, then from any existing window, then from the main
    // screen.
    const std::vector<Case> cases = {
        {"no window at all: the screen", [] { return nullptr; }, {414, 736}},
        {"a window not made key yet",
         [] {
             auto w = ui::Window::create(ui::Rect(0, 0, 414, 600));
             return w;
         },
         {414, 600}},
        {"the key window",
         [] {
             auto w = ui::Window::create(ui::Rect(0, 0, 320, 500));
             w->makeKeyAndVisible();
             return w;
         },
         {320, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the fixture's window, resetting the application and fixing the screen profile
        // at 414 wide means that only the case's windows exist.
        window.reset();
        ui::Application::shared().reset();
        ui::mainScreenProfile() = ui::ScreenProfile::width414();
        auto w = c.windows();
        // Clearing the consent flag makes the screen build the sheet.
        foundation::UserDefaults::standard().setBool("JurisdictionNotice", false);
        auto vc = std::make_shared<LoginViewController2>();
        // The view is loaded without being placed in any window, so the sheet is sized from
        // whatever windows the case made.
        vc->loadViewIfNeeded();
        auto sheet = std::dynamic_pointer_cast<JurisdictionNoticeView>(vc->view()->subviews().back());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->frame().size, c.expected);
    }
}

TEST_F(LoginScreenTest, PendingMessageShowsWhenTheLaunchAdEnds) {
    showScreen();
    // A message set on the screen waits for the launch ad notification before it is shown.
    screen->setMessage("登录已失效，请重新登录");
    foundation::NotificationCenter::defaultCenter().post("xhLaunchAdShowFinish");
    EXPECT_EQ(errorTextsOn(*screen->view()), (std::vector<std::string>{"登录已失效，请重新登录"}));
    // Showing the message clears it, so a second launch ad notification shows nothing.
    EXPECT_EQ(screen->message(), "");
    advance(2);
    foundation::NotificationCenter::defaultCenter().post("xhLaunchAdShowFinish");
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(LoginScreenTest, AgreementBoxIsEmptyAgainAfterTheChooser) {
    showScreen();
    tap(screen->userInstructionsBtn());
    EXPECT_TRUE(screen->userInstructionsBtn()->isSelected());
    chooseSchool(kSchool);
    // Returning from the school chooser empties the agreement box.
    EXPECT_FALSE(screen->userInstructionsBtn()->isSelected());
    // The forgot-password notice goes on top and its button removes it.
    screen->forgetPwd();
    ASSERT_TRUE(screen->alertView());
    EXPECT_EQ(screen->view()->subviews().back(), screen->alertView());
    // The notice's own close method removes it from the view.
    screen->alertView()->colseView();
    EXPECT_EQ(screen->alertView()->superview(), nullptr);
}

// An agreement page read from the login screen leaves the box as the user left it; a
// screen the login screen presented full screen empties it when it closes.
TEST_F(LoginScreenTest, TheAgreementBoxStaysTickedAfterReadingAnAgreementOnly) {
    showScreen();
    // Opens one screen from the login screen and closes it again.
    auto readAgreement = [&](const std::string& link) {
        auto label = screen->userInstructionsLabel();
        label->delegate()->didSelectLinkWithURL(*label, link);
        settleRequests();
        settle();
        auto page = presented<portal::OMOutLinkViewController>();
        ASSERT_TRUE(page) << link;
        page->backItemClicked();
        settle();
    };
    struct Row {
        const char* name;
        std::function<void()> openAndClose;
        bool ticked;
    };
    // Agreement pages keep the box ticked, while the chooser and the binding screen empty it.
    const std::vector<Row> rows = {
        {"the user agreement", [&] { readAgreement("protocol"); }, true},
        {"the privacy policy", [&] { readAgreement("privacy"); }, true},
        {"the school chooser", [&] { chooseSchool(kSchool); }, false},
        {"the binding screen",
         [&] {
             // The binding screen is opened with minimal params and the school name.
             screen->jumpToAuthVC(json{{"union_id", "u"}}, kSchool);
             settle();
             auto bind = presented<AuthLoginViewController>();
             ASSERT_TRUE(bind);
             // Its own back item closes it.
             tap(bind->navigationItem().leftBarButtonItem()->customView());
             settle();
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with the box ticked, since the rows before may have emptied it.
        if (!screen->userInstructionsBtn()->isSelected()) tap(screen->userInstructionsBtn());
        ASSERT_TRUE(screen->userInstructionsBtn()->isSelected());
        row.openAndClose();
        ASSERT_FALSE(presentedNavigation()) << "closed again";
        EXPECT_EQ(screen->userInstructionsBtn()->isSelected(), row.ticked);
    }
}

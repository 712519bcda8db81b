/*
 * Tests for the activation screen STActivateViewController and the account set-up screen
 * STSetingAccountViewController, each pushed onto a navigation whose root is a plain controller.
 * LoginScreenTest supplies the fake server, typing and tapping, request settling and HUD queries.
 * These tests check the layout at three widths by rendering to PNG, the order of input checks and
 * the parameters sent to verifyAccount and settingAccount, and how the activation answer is handed
 * to the set-up screen. They also check that a second tap during a running request sends nothing.
 */
#include <gtest/gtest.h>

#include "login/STActivateViewController.h"
#include "login/STSetingAccountViewController.h"
#include "platform/ui/Render.h"
#include "tests/login/LoginScreenSupport.h"
#include "tests/platform/ui/UiFixture.h"

namespace {

// The activation and set-up screens pushed on a navigation whose root stands for the
// login screen that opens them.
class ActivationScreensTest : public LoginScreenTest {
protected:
    // The base fixture is set up first; the defaults flag and organization are then written before
    // any screen is created.
    void SetUp() override {
        LoginScreenTest::SetUp();
        foundation::UserDefaults::standard().setBool("JurisdictionNotice", true);
        // The login screen opens activation only with a school chosen.
        RequestInterface::setOrganization("bjsz");
    }
    // Each push installs a fresh navigation as the window's root, so screens from earlier loop
    // rows leave the stack. Settling after each step lets layout and appearance finish.
    void push(const std::shared_ptr<ui::ViewController>& vc) {
        root = std::make_shared<ui::ViewController>();
        nav = std::make_shared<ui::NavigationController>(root);
        window->setRootViewController(nav);
        settle();
        nav->pushViewController(vc, false);
        settle();
    }
    std::shared_ptr<STActivateViewController> showActivation() {
        auto vc = std::make_shared<STActivateViewController>();
        push(vc);
        return vc;
    }
    // The fields filled here are the ones the activation screen hands over; userId may be absent.
    std::shared_ptr<STSetingAccountViewController> showSetUp(std::optional<std::string> userId, std::int32_t type) {
        auto vc = std::make_shared<STSetingAccountViewController>();
        vc->setUserId(std::move(userId));
        vc->setUserNo("2023099");
        vc->setUserName("赵磊");
        vc->setUserType(type);
        push(vc);
        return vc;
    }
    // Texts of every HUD with an icon now in the window (errors and successes).
    std::vector<std::string> hudTexts() { return errorTexts(); }
    // Two seconds is long enough for icon HUDs to hide, so the next row starts with none.
    void clearHUDs() { advance(2); }

    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(ActivationScreensTest, ActivationLayoutAtEachWidthRenderedToPng) {
    for (auto profile : {ui::ScreenProfile::width320(), ui::ScreenProfile::width375(), ui::ScreenProfile::width414()}) {
        SCOPED_TRACE(profile.name);
        useProfile(profile);
        auto vc = showActivation();
        EXPECT_EQ(vc->title(), "账号启用设置");
        EXPECT_TRUE(vc->navigationItem().leftBarButtonItem()) << "pushed: a back item";
        auto button = vc->activateBtn();
        ASSERT_TRUE(button && vc->userNoTextField() && vc->cartNoTextField());
        EXPECT_GT(button->frame().height(), 0);
        // The activation button's corner radius is a quarter of its height. With both fields empty
        // the button starts disabled.
        EXPECT_NEAR(button->layer().cornerRadius(), button->frame().height() * 0.25, 1e-9);
        EXPECT_TRUE(button->layer().masksToBounds());
        EXPECT_LE(button->frame().maxX(), profile.width);
        EXPECT_FALSE(button->isEnabled());
        EXPECT_GE(frameInWindow(*vc->userNoTextField()).y(), frameInWindow(*nav->navigationBar()).maxY());

        const std::string path = testsupport::makeTempDir("activation") + "/activate-" + profile.name + ".png";
        ASSERT_TRUE(ui::renderWindowToPNG(*window, path));
        auto png = graphics::Image::fromFile(path, profile.scale);
        ASSERT_TRUE(png);
        auto b = button->convertRectToView(button->bounds(), nullptr);
        // The probe is one third of the width left of the button's centre; its colour is expected
        // to be close to (61, 209) in red and green.
        auto green = png->colorAtPoint(b.center().x - b.width() / 3, b.center().y);
        EXPECT_NEAR(green.green * 255, 209, 4);
        EXPECT_NEAR(green.red * 255, 61, 4);
        // The base screen's light blue below the controls.
        auto below = png->colorAtPoint(profile.width / 2, profile.height - 10);
        EXPECT_NEAR(below.red * 255, 240, 3);
        EXPECT_NEAR(below.blue * 255, 253, 3);
    }
}

// The rows follow the check order. The button stays off unless both fields have text. Then come a
// blank number (trimmed), a blank card, and a card format of 15 digits, or 17 digits plus a final
// digit or x/X. A leading space fails the format, while a trailing space in the number is sent as
// typed. Only rows that pass reach the server, whose answer for this account is "账号信息不匹配".
TEST_F(ActivationScreensTest, ActivationChecksInOrderAndWhatIsSent) {
    struct Row {
        const char* name;
        std::string userNo, cardNo;
        bool enabled;
        std::vector<std::string> shown;
        bool sent;
    };
    const std::string card = "11010120080101999X";
    const std::vector<Row> rows = {
        {"both empty: button off", "", "", false, {}, false},
        {"number only", "2023099", "", false, {}, false},
        {"blank number", "  ", card, true, {"请输入您的学号或者工号"}, false},
        {"blank card", "2023099", " \n", true, {"请输入您的证件号码"}, false},
        {"16 characters", "2023099", "1101012008010199", true, {"请输入正确证件号码"}, false},
        {"17 characters", "2023099", "11010120080101999", true, {"请输入正确证件号码"}, false},
        {"letter other than x last", "2023099", "11010120080101999A", true, {"请输入正确证件号码"}, false},
        {"x not last", "2023099", "1101012008010199X9", true, {"请输入正确证件号码"}, false},
        {"leading space", "2023099", " " + card, true, {"请输入正确证件号码"}, false},
        {"15 digits pass the form", "2023099", "110101080101999", true, {"账号信息不匹配"}, true},
        {"small x passes the form", "2023099", "11010120080101999x", true, {"账号信息不匹配"}, true},
        {"trailing space in the number is sent", "2023099 ", card, true, {"账号信息不匹配"}, true},
    };
    auto vc = showActivation();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server->clearRequests();
        type(vc->userNoTextField(), row.userNo);
        type(vc->cartNoTextField(), row.cardNo);
        EXPECT_EQ(vc->activateBtn()->isEnabled(), row.enabled);
        tap(vc->activateBtn());
        settleRequests();
        EXPECT_EQ(hudTexts(), row.shown);
        auto sent = received("verifyAccount");
        ASSERT_EQ(sent.size(), row.sent ? 1u : 0u);
        if (row.sent) {
            EXPECT_EQ(sent[0].param("user_no"), row.userNo);
            EXPECT_EQ(sent[0].param("card_no"), row.cardNo);
            // Half a second later the loading HUD is gone from the screen.
            advance(0.5);
            EXPECT_FALSE(loadingHUD(*vc->view()));
        }
        EXPECT_EQ(nav->topViewController(), vc) << "the screen stays";
        clearHUDs();
    }
}

// User type picks the greeting: the student gets "同学" and the teacher "老师". The next screen
// receives the server's user id together with the typed number.
TEST_F(ActivationScreensTest, ActivationHandsTheAccountToTheSetUpScreen) {
    struct Row {
        const char* name;
        std::string userNo, cardNo;
        std::string userId, greeting;
    };
    const std::vector<Row> rows = {
        {"student", "2023099", "11010120080101999X", "u1099", "您好，赵磊同学"},
        {"teacher", "T001", "110101198502023456", "u1002", "您好，王芳老师"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto vc = showActivation();
        type(vc->userNoTextField(), row.userNo);
        type(vc->cartNoTextField(), row.cardNo);
        tap(vc->activateBtn());
        EXPECT_TRUE(loadingHUD(*vc->view()));
        settleRequests();
        settle();
        auto next = std::dynamic_pointer_cast<STSetingAccountViewController>(nav->topViewController());
        ASSERT_TRUE(next);
        EXPECT_EQ(next->userId(), row.userId);
        EXPECT_EQ(next->userNo(), row.userNo);
        EXPECT_EQ(next->titleLabel()->text(), row.greeting);
        EXPECT_EQ(next->jobNumTextField()->text(), row.userNo);
        EXPECT_EQ(next->title(), "验证成功");
        EXPECT_EQ(hudTexts(), (std::vector<std::string>{"激活成功"}));
        clearHUDs();
    }

    // Answers of other forms: numbers stand for their text; a type too large for an
    // integer is staff, not whatever its low bits make.
    const struct {
        const char* body;
        std::optional<std::string> userId;
        const char* greeting;
    } answers[] = {
        {R"({"code":200,"data":{"user_id":1099,"user_no":2023099,"user_type":"1","user_name":"赵磊"}})", "1099",
         "您好，赵磊同学"},
        {R"({"code":200,"data":{"user_id":"u1","user_no":"2023099","user_type":"4294967297","user_name":"赵磊"}})",
         "u1", "您好，赵磊老师"},
        {R"({"code":200,"data":{"user_id":"u1","user_no":"2023099","user_type":1e300,"user_name":"赵磊"}})", "u1",
         "您好，赵磊老师"},
        {R"({"code":200,"data":{"user_id":"u1","user_type":[1]}})", "u1", "您好，老师"},
    };
    // Besides the cases covered by the existing note, the last answer has no user_name or user_no,
    // so the greeting drops the name.
    for (const auto& a : answers) {
        SCOPED_TRACE(a.body);
        server->setFault("verifyAccount", platformserver::Fault::raw(a.body));
        auto vc = showActivation();
        type(vc->userNoTextField(), "2023099");
        type(vc->cartNoTextField(), "11010120080101999X");
        tap(vc->activateBtn());
        settleRequests();
        settle();
        auto next = std::dynamic_pointer_cast<STSetingAccountViewController>(nav->topViewController());
        ASSERT_TRUE(next);
        EXPECT_EQ(next->userId(), a.userId);
        EXPECT_EQ(next->titleLabel()->text(), a.greeting);
        clearHUDs();
    }

    // A screen gone before the answer pushes nothing; the text still shows.
    server->setFault("verifyAccount", platformserver::Fault::delay(0.3));
    auto vc = showActivation();
    type(vc->userNoTextField(), "2023099");
    type(vc->cartNoTextField(), "11010120080101999X");
    // submit is called directly, then the screen is popped and released. The expired weak pointer
    // shows the pending request holds no strong reference. When the answer arrives, its text still
    // shows but nothing is pushed.
    vc->submit(*vc->activateBtn());
    nav->popViewController(false);
    std::weak_ptr<STActivateViewController> gone = vc;
    vc.reset();
    settle();
    EXPECT_TRUE(gone.expired());
    settleRequests();
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{"激活成功"}));
}

TEST_F(ActivationScreensTest, SetUpLayoutAtEachWidthRenderedToPng) {
    for (auto profile : {ui::ScreenProfile::width320(), ui::ScreenProfile::width375(), ui::ScreenProfile::width414()}) {
        SCOPED_TRACE(profile.name);
        useProfile(profile);
        auto vc = showSetUp("u1099", 2);
        EXPECT_EQ(vc->titleLabel()->text(), "您好，赵磊老师");
        EXPECT_EQ(vc->jobNumTextField()->text(), "2023099");
        auto button = vc->setingBtn();
        // The set-up button is a pill, with a radius of half its height.
        EXPECT_NEAR(button->layer().cornerRadius(), button->frame().height() / 2, 1e-9);
        EXPECT_FALSE(button->isEnabled());
        EXPECT_LE(button->frame().maxX(), profile.width);
        EXPECT_GE(frameInWindow(*vc->titleLabel()).y(), frameInWindow(*nav->navigationBar()).maxY());
        for (auto& f : {vc->accountTextField(), vc->passwordTextField(), vc->confirmPasswordTextField()}) {
            EXPECT_GT(f->frame().width(), 0);
        }
        EXPECT_TRUE(vc->passwordTextField()->isSecureTextEntry());

        const std::string path = testsupport::makeTempDir("activation") + "/setup-" + profile.name + ".png";
        ASSERT_TRUE(ui::renderWindowToPNG(*window, path));
        auto png = graphics::Image::fromFile(path, profile.scale);
        ASSERT_TRUE(png);
        auto b = button->convertRectToView(button->bounds(), nullptr);
        auto middle = png->colorAtPoint(b.center().x - b.width() / 3, b.center().y);
        EXPECT_NEAR(middle.green * 255, 209, 4);
        // The rounded end leaves the corner to the background.
        auto corner = png->colorAtPoint(b.x() + 1, b.y() + 1);
        EXPECT_GT(corner.blue * 255, 240);
    }
}

// Check order: the button stays off unless all three fields have text. Then come a blank account,
// password length counted after trimming ("abcde " counts 5), a blank confirmation, and a mismatch
// compared as typed (" abcdef" differs). A missing user id comes next, and only then the request.
// Each 𠀀 is a surrogate pair, so three of them make 6 units and pass, while 密码密码密 is 5 units and
// fails.
TEST_F(ActivationScreensTest, SetUpChecksInOrderAndWhatIsSent) {
    struct Row {
        const char* name;
        std::optional<std::string> userId;
        std::string account, password, again;
        bool enabled;
        std::vector<std::string> shown;
        std::optional<std::map<std::string, std::string>> sent;
    };
    const std::vector<Row> rows = {
        {"empty confirmation: button off", "u1099", "zhaolei", "abcdef", "", false, {}, {}},
        {"blank account", "u1099", "  ", "abcdef", "abcdef", true, {"请输入您的账号"}, {}},
        {"five characters and a blank", "u1099", "zhaolei", "abcde ", "abcde ", true, {"请输入不小于6位的密码"}, {}},
        {"blank confirmation", "u1099", "zhaolei", "abcdef", "   ", true, {"请输入您的确认密码"}, {}},
        {"different confirmation", "u1099", "zhaolei", "abcdef", "abcdeg", true, {"两次输入的密码不一致"}, {}},
        {"same when trimmed, not as typed", "u1099", "zhaolei", " abcdef", "abcdef", true, {"两次输入的密码不一致"}, {}},
        {"no account to set up", std::nullopt, "zhaolei", "abcdef", "abcdef", true,
         {STSetingAccountViewController::kNoUserId}, {}},
        {"unknown account", "u9999", "zhaolei", "abcdef", "abcdef", true, {"设置失败"},
         std::map<std::string, std::string>{{"user_id", "u9999"}, {"user_code", "zhaolei"}, {"user_pwd", "abcdef"}}},
        // Lengths are UTF-16 units: neither bytes nor characters.
        {"three characters of two units each count six", "u9999", "zhaolei", "𠀀𠀁𠀂", "𠀀𠀁𠀂", true, {"设置失败"},
         std::map<std::string, std::string>{{"user_id", "u9999"}, {"user_code", "zhaolei"}, {"user_pwd", "𠀀𠀁𠀂"}}},
        {"five units in fifteen bytes are too few", "u1099", "zhaolei", "密码密码密", "密码密码密", true,
         {"请输入不小于6位的密码"}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto vc = showSetUp(row.userId, 1);
        server->clearRequests();
        type(vc->accountTextField(), row.account);
        type(vc->passwordTextField(), row.password);
        type(vc->confirmPasswordTextField(), row.again);
        EXPECT_EQ(vc->setingBtn()->isEnabled(), row.enabled);
        tap(vc->setingBtn());
        settleRequests();
        EXPECT_EQ(hudTexts(), row.shown);
        auto sent = received("settingAccount");
        ASSERT_EQ(sent.size(), row.sent ? 1u : 0u);
        if (row.sent) {
            auto q = queryOf(sent[0]);
            for (const auto& [k, v] : *row.sent) EXPECT_EQ(q[k], v) << k;
        }
        EXPECT_EQ(nav->topViewController(), vc);
        // A failed check leaves the typed account in place.
        EXPECT_EQ(vc->accountTextField()->text(), row.account) << "entries stay";
        clearHUDs();
    }
}

// The account name is sent trimmed, while the password keeps its spaces. During the 0.3-second
// delay the button is off, and calling confirm directly sends no second request. On success the
// navigation pops back to root and the fixture account records the new user code.
TEST_F(ActivationScreensTest, SetUpSendsTheTrimmedNameAndTheTypedPasswordOnce) {
    auto vc = showSetUp("u1099", 1);
    type(vc->accountTextField(), " zhaolei ");
    type(vc->passwordTextField(), " Kelvo#99 ");
    type(vc->confirmPasswordTextField(), " Kelvo#99 ");
    server->setFault("settingAccount", platformserver::Fault::delay(0.3));
    tap(vc->setingBtn());
    // While the request runs the button is off and a second tap sends nothing.
    EXPECT_FALSE(vc->setingBtn()->isEnabled());
    EXPECT_TRUE(loadingHUD(*vc->view()));
    vc->confirm(*vc->setingBtn());
    settleRequests();
    settle();
    auto sent = received("settingAccount");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(queryOf(sent[0])["user_code"], "zhaolei");
    EXPECT_EQ(queryOf(sent[0])["user_pwd"], " Kelvo#99 ");
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{"设置成功"}));
    EXPECT_EQ(nav->topViewController(), root) << "back to the first screen";
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // The platform now knows the new account.
    bool set = false;
    server->withFixtures([&](platformserver::Fixtures& f) {
        for (const auto& a : f.accounts) set = set || (a.userId == "u1099" && a.userCode == "zhaolei");
    });
    EXPECT_TRUE(set);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>

#include "login/LoginPresentation.h"
#include "login/JurisdictionNoticeView.h"
#include "portal/OMOutLinkViewController.h"
#include "platform/ui/Render.h"
#include "platform/ui/Text.h"
#include "tests/platform/ui/UiFixture.h"
#include "tests/login/LoginScreenSupport.h"

namespace {

// The login screen's views in the order they are added.
enum Index {
    kLogo, kTitle, kSchoolIcon, kSchoolLabel, kSchoolMore, kSchoolLine, kAccountIcon, kAccountField, kAccountLine,
    kPassWordIcon, kPassWordField, kPassWordLine, kBox, kAgreement, kBackground, kLoginBtn, kForgetPwd, kWechat,
    kThirdLabel, kLeftLine, kRightLine, kViewCount
};

constexpr double kTolerance = 1e-6;

// Where renders go: the build folder, so they can be looked at after a run.
std::string renderPath(const std::string& name) {
    const char* build = std::getenv("KELVO_BUILD_DIR");
    std::filesystem::path dir = std::filesystem::path(build ? build : ".") / "renders" / "login";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

class LoginLayoutTest : public LoginScreenTest {
protected:
    ui::Rect frameOf(Index i) { return screen->view()->subviews().at(i)->frame(); }

    // Renders the window and checks one pixel of the picture, so the file is the screen.
    void render(const std::string& name, ui::Point probe, const ui::Color& expected) {
        const std::string path = renderPath(name);
        ASSERT_TRUE(ui::renderWindowToPNG(*window, path));
        auto picture = ui::Image::fromFile(path, ui::mainScreenProfile().scale);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->size(), window->bounds().size);
        auto c = picture->colorAtPoint(probe.x, probe.y);
        EXPECT_NEAR(c.red, expected.red, 0.02) << name;
        EXPECT_NEAR(c.green, expected.green, 0.02) << name;
        EXPECT_NEAR(c.blue, expected.blue, 0.02) << name;
    }
};

}  // namespace

TEST_F(LoginLayoutTest, LoginScreenScalesWithTheWindowWidth) {
    struct Case {
        ui::ScreenProfile profile;
        double gap;             // login button to forgot-password button
        double wechatFromBottom;  // bottom edge of the WeChat button above the view's bottom
    };
    const std::vector<Case> cases = {
        {ui::ScreenProfile::width320(), 19, 20 * 320.0 / 375 * 320.0 / 375},
        {ui::ScreenProfile::width375(), 21, 20},
        {ui::ScreenProfile::width390(), 23, (34 + 20.8) * 1.04},
        {ui::ScreenProfile::width414(), 23, 20 * 414.0 / 375 * 414.0 / 375},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile.name);
        useProfile(c.profile);
        showScreen();
        const double W = c.profile.width;
        const double k = W / 375;
        ASSERT_EQ(screen->view()->subviews().size(), std::size_t(kViewCount));
        const ui::Rect root = screen->view()->bounds();
        EXPECT_EQ(root.size, window->bounds().size);

        // Unscaled: the logo 107 under the top, the title 17 under the logo.
        expectRect(frameOf(kLogo), (W - 38 * k) / 2, 107, 38 * k, 42 * k);
        EXPECT_NEAR(frameOf(kTitle).minY(), frameOf(kLogo).maxY() + 17, kTolerance);
        // Its font does not scale: below the design width it keeps the design's 200 points.
        EXPECT_NEAR(frameOf(kTitle).width(), std::max(200 * k, 200.0), kTolerance);

        auto loginBtn = screen->loginBtn();
        EXPECT_NEAR(loginBtn->frame().width(), 224 * k, kTolerance);
        EXPECT_NEAR(loginBtn->frame().height(), 40 * k, kTolerance);
        EXPECT_NEAR(loginBtn->layer().cornerRadius(), 20 * k, kTolerance);
        EXPECT_NEAR(loginBtn->frame().minY(), frameOf(kPassWordLine).maxY() + 100 * k, kTolerance);
        EXPECT_NEAR(frameOf(kForgetPwd).minY(), loginBtn->frame().maxY() + c.gap, kTolerance);

        // The three lines: one size, one left edge, the school icon's.
        for (Index line : {kSchoolLine, kAccountLine, kPassWordLine}) {
            EXPECT_NEAR(frameOf(line).width(), 300 * k, kTolerance);
            EXPECT_NEAR(frameOf(line).height(), 0.5 * k, kTolerance);
            EXPECT_NEAR(frameOf(line).minX(), frameOf(kSchoolIcon).minX(), kTolerance);
        }
        EXPECT_NEAR(frameOf(kSchoolIcon).minX(), 37.5 * k, kTolerance);
        EXPECT_NEAR(frameOf(kSchoolMore).maxX(), frameOf(kSchoolLine).maxX(), kTolerance);

        // The agreement label touches the box and is as wide as its text where the screen
        // holds it; on a narrower one it wraps 10 points before the edge, tall enough for
        // its lines.
        auto agreement = screen->userInstructionsLabel();
        EXPECT_NEAR(frameOf(kAgreement).minX(), frameOf(kBox).maxX(), kTolerance);
        const double oneLine = agreement->intrinsicContentSize().width;
        const double room = W - 10 * k - frameOf(kAgreement).minX();
        EXPECT_NEAR(frameOf(kAgreement).width(), std::min(oneLine, room), 0.5);
        ui::TextStyle wrapped = agreement->textStyle();
        const double lines = ui::measureText(agreement->effectiveText(), wrapped, frameOf(kAgreement).width()).height;
        EXPECT_NEAR(frameOf(kAgreement).height(), std::max(30 * k, lines), 0.5);
        EXPECT_EQ(ui::lineCount(agreement->effectiveText(), wrapped, frameOf(kAgreement).width()), oneLine <= room ? 1 : 2);

        expectRect(frameOf(kBackground), 8 * k, root.height() - 142 * k, W - 16 * k, 142 * k);
        EXPECT_NEAR(root.height() - frameOf(kWechat).maxY(), c.wechatFromBottom, kTolerance);
        EXPECT_NEAR(frameOf(kLeftLine).minX(), 37.5 * k, kTolerance);
        EXPECT_NEAR(frameOf(kLeftLine).maxX(), frameOf(kThirdLabel).minX(), kTolerance);
        EXPECT_NEAR(frameOf(kRightLine).maxX(), W - 37.5 * k, kTolerance);
        // The caption's font does not scale: at no width do the hairlines come nearer its
        // text than on the design, where it is centred in 100 points.
        auto caption = screen->thirdLoginLabel();
        const double text = ui::measureText(caption->effectiveText(), caption->textStyle()).width;
        const double designGap = (100 - text) / 2;
        ASSERT_GT(designGap, 4);
        EXPECT_GE(frameOf(kThirdLabel).center().x - text / 2 - frameOf(kLeftLine).maxX(), designGap - kTolerance);
        EXPECT_GE(frameOf(kRightLine).minX() - (frameOf(kThirdLabel).center().x + text / 2), designGap - kTolerance);

        // The background decoration lies beneath the buttons drawn over it.
        auto index = [&](const std::shared_ptr<ui::View>& v) {
            const auto& all = screen->view()->subviews();
            return std::find(all.begin(), all.end(), v) - all.begin();
        };
        EXPECT_LT(index(screen->view()->subviews()[kBackground]), index(loginBtn));
        EXPECT_LT(index(screen->view()->subviews()[kBackground]), index(screen->wechatLoginBtn()));

        window->layoutIfNeeded();
        render("login-" + c.profile.name, frameInWindow(*loginBtn).center(), ui::Color::rgb255(61, 209, 135));
    }
}

// The title's lines, the form and the third-party row share the screen's height: the title
// shows every line of the school's name, the third-party row keeps 8 clear of "忘记密码"
// and of the WeChat button, and where they do not fit the design's gap under the title
// gives way.
TEST_F(LoginLayoutTest, TheTitleTheFormAndTheThirdPartyRowShareTheHeight) {
    std::vector<std::string> titles = {"Tesselo"};
    for (const auto& school : schoolsThatTestTheRoom()) titles.push_back(school.fullName);
    for (const auto& profile : {ui::ScreenProfile::width320(), ui::ScreenProfile::width375(),
                                ui::ScreenProfile::width390(), ui::ScreenProfile::width414()}) {
        useProfile(profile);
        showScreen();
        const double k = profile.width / 375;
        for (const auto& text : titles) {
            SCOPED_TRACE(profile.name + " with " + text);
            auto title = screen->titleLabel();
            title->setText(text);
            window->layoutIfNeeded();
            ui::TextStyle whole = title->textStyle();
            whole.numberOfLines = 0;
            const auto needed = ui::measureText(title->effectiveText(), whole, title->bounds().width());
            EXPECT_LE(ui::lineCount(title->effectiveText(), whole, title->bounds().width()), 2);
            EXPECT_NEAR(frameOf(kTitle).height(), needed.height, 0.5);

            const double gap = frameOf(kSchoolIcon).minY() - frameOf(kTitle).maxY();
            EXPECT_LE(gap, 95 * k + kTolerance);
            EXPECT_GT(gap, 0);
            const auto row = frameOf(kThirdLabel);
            EXPECT_GE(row.minY(), frameOf(kForgetPwd).maxY() + 8 * k - kTolerance);
            EXPECT_LE(row.maxY(), frameOf(kWechat).minY() - 8 * k + kTolerance);
            // Room for the design: the gap and the row's place above the button are kept.
            const double free = frameOf(kWechat).minY() - 20 * k - 14 * k - (frameOf(kForgetPwd).maxY() + 8 * k);
            if (free >= 0) {
                EXPECT_NEAR(row.maxY(), frameOf(kWechat).minY() - 20 * k, kTolerance);
            }
            if (gap < 95 * k - kTolerance) {
                EXPECT_NEAR(row.maxY(), frameOf(kWechat).minY() - 8 * k, kTolerance);
            }
        }
    }
}

TEST_F(LoginLayoutTest, BindingScreenScalesWithTheWindowWidth) {
    for (const auto& profile :
         {ui::ScreenProfile::width320(), ui::ScreenProfile::width375(), ui::ScreenProfile::width414()}) {
        SCOPED_TRACE(profile.name);
        useProfile(profile);
        const double W = profile.width;
        const double u = W / 375;
        auto bind = std::make_shared<AuthLoginViewController>();
        bind->setParams(nlohmann::json::object());
        window->setRootViewController(login::greenNavigationController(bind));
        settle();
        const auto& views = bind->view()->subviews();
        ASSERT_GE(views.size(), 13u);
        expectRect(views[0]->frame(), (W - 16 * u) / 2, 81 * u, 16 * u, 10 * u);  // the arrow
        EXPECT_NEAR(views[1]->frame().maxX(), views[0]->frame().minX() - 26 * u, kTolerance);
        EXPECT_NEAR(views[2]->frame().minX(), views[0]->frame().maxX() + 26 * u, kTolerance);
        auto account = bind->accountField()->frame();
        EXPECT_NEAR(account.height(), 28 * u, kTolerance);
        EXPECT_NEAR(account.maxX(), W - 37.5 * u, kTolerance);
        EXPECT_NEAR(views[6]->frame().minX(), 37.5 * u, kTolerance);  // first line
        EXPECT_NEAR(views[6]->frame().maxX(), W - 37.5 * u, kTolerance);
        auto box = bind->userInstructionsBtn()->frame();
        EXPECT_NEAR(box.width(), 30 * u, kTolerance);
        EXPECT_NEAR(bind->agreementLabel()->frame().minX(), box.maxX(), kTolerance);
        auto button = bind->loginBtn();
        EXPECT_NEAR(button->frame().width(), 224 * u, kTolerance);
        EXPECT_NEAR(button->layer().cornerRadius(), 20 * u, kTolerance);
        EXPECT_NEAR(button->frame().minY(), bind->agreementLabel()->frame().maxY() + 43 * u, kTolerance);
        render("binding-" + profile.name, frameInWindow(*button).center(), ui::Color::rgb255(61, 209, 135));
    }
}

TEST_F(LoginLayoutTest, ConsentSheetScalesEverythingButRadiiBorderAndSeparator) {
    for (const auto& profile :
         {ui::ScreenProfile::width320(), ui::ScreenProfile::width375(), ui::ScreenProfile::width414()}) {
        SCOPED_TRACE(profile.name);
        useProfile(profile);
        showScreen(false);
        auto sheet = std::dynamic_pointer_cast<JurisdictionNoticeView>(screen->view()->subviews().back());
        ASSERT_TRUE(sheet);
        const double s = profile.width / 375;
        // A narrow card wraps the paragraphs into more lines than the design's: each grows
        // to hold its lines, and what lies below it, the card too, by as much.
        auto grown = [&](const ui::Label& paragraph, double design) {
            const double lines = ui::measureText(paragraph.effectiveText(), paragraph.textStyle(), 283 * s).height;
            EXPECT_NEAR(paragraph.frame().height(), std::max(design, lines), kTolerance);
            return paragraph.frame().height() - design;
        };
        const double intro = grown(*sheet->textView(), 70 * s), closing = grown(*sheet->textView2(), 140 * s);
        EXPECT_EQ(intro > 0, profile.width < 375);
        EXPECT_EQ(closing > 0, profile.width < 375);
        auto card = sheet->centerView()->frame();
        EXPECT_NEAR(card.width(), 315 * s, kTolerance);
        EXPECT_NEAR(card.height(), 538 * s + intro + closing, kTolerance);
        EXPECT_NEAR(card.center().x, sheet->bounds().center().x, kTolerance);
        EXPECT_NEAR(card.center().y, sheet->bounds().center().y, kTolerance);
        // In the card: the positions of the 375-point layout, scaled.
        EXPECT_NEAR(sheet->titleLabel()->frame().minY(), 22 * s, kTolerance);
        for (int i = 1; i <= 5; ++i) {
            EXPECT_NEAR(sheet->pointView(i)->frame().minY(), (152 + 26 * (i - 1)) * s + intro, kTolerance) << i;
            EXPECT_NEAR(sheet->pointView(i)->frame().width(), 5 * s, kTolerance);
            EXPECT_EQ(sheet->pointView(i)->layer().cornerRadius(), 2.5);
        }
        EXPECT_NEAR(sheet->lineView()->frame().minY(), 276.5 * s + intro, kTolerance);
        EXPECT_EQ(sheet->lineView()->frame().height(), 1);
        EXPECT_NEAR(sheet->textView2()->frame().maxY(), 417.5 * s + (1 - s) + intro + closing, kTolerance);
        EXPECT_NEAR(sheet->cancelButton()->frame().minX(), 20 * s, kTolerance);
        EXPECT_NEAR(sheet->cancelButton()->frame().minY(), 481 * s + intro + closing, kTolerance);
        EXPECT_NEAR(sheet->checkButton()->frame().maxX(), 295 * s, kTolerance);
        EXPECT_EQ(sheet->cancelButton()->layer().borderWidth(), 0.5);
        EXPECT_EQ(sheet->cancelButton()->layer().cornerRadius(), 5);
        EXPECT_EQ(sheet->titleView(6)->text(), "如您同意，请点击\u201C同意\u201C开始使用");
        window->layoutIfNeeded();
        render("consent-" + profile.name, frameInWindow(*sheet->checkButton()).center(),
               ui::Color::rgb255(0x39, 0xCB, 0x85));
    }
}

// The agreement page's way back shows on its black bar as its white title does: the arrow's
// brightest ink is the title's white, at every width.
TEST_F(LoginLayoutTest, TheAgreementPagesBackArrowShowsOnItsBlackBar) {
    for (const auto& profile :
         {ui::ScreenProfile::width320(), ui::ScreenProfile::width375(), ui::ScreenProfile::width414()}) {
        SCOPED_TRACE(profile.name);
        useProfile(profile);
        showScreen();
        login::presentAgreementPage(*screen, "用户协议", std::string("<p>协议</p>"));
        settle();
        auto page = presented<portal::OMOutLinkViewController>();
        ASSERT_TRUE(page);
        const std::string path = renderPath("agreement-" + profile.name);
        ASSERT_TRUE(ui::renderWindowToPNG(*window, path));
        auto picture = ui::Image::fromFile(path, ui::mainScreenProfile().scale);
        ASSERT_TRUE(picture);
        const auto button = frameInWindow(*page->backButton());
        // The bar beside the button.
        const auto bar = picture->colorAtPoint(button.maxX() + 4, button.center().y);
        EXPECT_LT(bar.red + bar.green + bar.blue, 0.1) << bar.description();
        double brightest = 0;
        for (double y = button.minY(); y < button.maxY(); y += 0.5) {
            for (double x = std::max(0.0, button.minX() - 13); x < button.maxX(); x += 0.5) {
                const auto c = picture->colorAtPoint(x, y);
                brightest = std::max(brightest, std::min({c.red, c.green, c.blue}));
            }
        }
        EXPECT_GT(brightest, 0.9) << "the arrow's lightest ink";
        page->navigationController()->dismissViewController(false);
        settle();
    }
}

/*
 * Checks the consent overlays (the jurisdiction alert, the jurisdiction sheet, the authorization
 * tip and the privacy pop-up) for layout at three widths, rendered pixels, link handling, tap
 * blocking, quitting, and when agreeing records consent and sets the flag. The fixture puts a
 * full-screen button under every overlay, so a count of its taps shows whether an overlay swallows
 * touches. Each test calls show before it creates overlays. show resets the application, installs
 * the exit hook again and sets the global screen profile, so quitting records a code and layout
 * follows the chosen width. Expected geometry comes from a 375-point design scaled by width / 375.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "login/LoginPresentation.h"
#include "onboarding/JurisdictionNoticeAlertView.h"
#include "login/JurisdictionNoticeView.h"
#include "onboarding/UserGuideAuthorizationTipView.h"
#include "onboarding/UMSXMPrivacyView.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/ui/Text.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Render.h"
#include "portal/OMOutLinkViewController.h"
#include "tests/login/LoginTestSupport.h"
#include "tests/onboarding/ConsentProbe.h"
#include "tests/platform/ui/UiFixture.h"

namespace {

const std::vector<ui::ScreenProfile> kWidths = {ui::ScreenProfile::width320(), ui::ScreenProfile::width375(),
                                                ui::ScreenProfile::width414()};

// A screen with a button beneath the overlays, as the root of a key window.
class ConsentViewsTest : public LoginServerTest {
protected:
    void SetUp() override {
        LoginServerTest::SetUp();
        // Starts every test with no uploaded consent, so hasGrantedConsentBeenUploaded is false
        // until an agree tap.
        share::ShareConsent::resetForTesting();
        ui::Application::shared().setExitHook([this](int code) { exitCode = code; });
    }
    void TearDown() override {
        // Detaching the root controller before the pointers are released drops the screen and its
        // overlays from the window.
        if (window) window->setRootViewController(nullptr);
        screen.reset();
        window.reset();
        // show changes this global profile, and later tests would otherwise inherit the last
        // width.
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
        LoginServerTest::TearDown();
    }
    // Can run several times in one test, as the width loops do. The previous root is detached and
    // the hook is installed again after the application reset.
    void show(const ui::ScreenProfile& profile) {
        if (window) window->setRootViewController(nullptr);
        ui::Application::shared().reset();
        ui::Application::shared().setExitHook([this](int code) { exitCode = code; });
        ui::mainScreenProfile() = profile;
        window = ui::Window::create();
        window->setBackgroundColor(ui::Color::white());
        screen = std::make_shared<ui::ViewController>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // Spans the whole screen, so any tap an overlay does not swallow lands here and bumps
        // beneathTaps.
        beneath = ui::Button::create(ui::ButtonType::Custom);
        beneath->setFrame({0, 0, profile.width, profile.height});
        beneath->addTarget([this](ui::Control&) { ++beneathTaps; }, ui::ControlEventTouchUpInside);
        screen->view()->addSubview(beneath);
        window->layoutIfNeeded();
    }
    // Frame of v expressed in ref's coordinates, for checking the card relative to its overlay.
    static ui::Rect in(const ui::View& v, const ui::View& ref) { return v.convertRectToView(v.bounds(), &ref); }
    void tapAt(ui::Point p) { window->tap(p); }
    // A null target converts to window coordinates, so the tap lands at the view's centre on
    // screen.
    void tapView(const ui::View& v) { window->tap(v.convertRectToView(v.bounds(), nullptr).center()); }
    // Writes the window to a temporary PNG and loads it at the profile's scale, so colorAtPoint is
    // given point coordinates as the tests use them.
    std::shared_ptr<graphics::Image> render(const std::string& name, double scale) {
        const std::string path = testsupport::makeTempDir("consent") + "/" + name + ".png";
        EXPECT_TRUE(ui::renderWindowToPNG(*window, path));
        return graphics::Image::fromFile(path, scale);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> screen;
    std::shared_ptr<ui::Button> beneath;
    int beneathTaps = 0;
    // -1 means the application has not exited yet. Quitting is expected to record 0.
    int exitCode = -1;
};

// Allows 3 out of 255 per channel to absorb antialiasing and colour rounding in the render.
void expectNearColour(const graphics::Color& c, int r, int g, int b) {
    EXPECT_NEAR(c.red * 255, r, 3);
    EXPECT_NEAR(c.green * 255, g, 3);
    EXPECT_NEAR(c.blue * 255, b, 3);
}

TEST_F(ConsentViewsTest, AlertLayoutAtEachWidthRenderedToPng) {
    for (const auto& profile : kWidths) {
        SCOPED_TRACE(profile.name);
        show(profile);
        auto alert = JurisdictionNoticeAlertView::showInViewController(screen);
        window->layoutIfNeeded();
        // At 320, s is about 0.853, so the card is 268.8 by 170.67.
        const double W = profile.width, s = W / 375;
        EXPECT_EQ(alert->frame(), window->bounds());
        EXPECT_EQ(alert->superview(), screen->view().get());
        auto card = in(*alert->centerView(), *alert);
        EXPECT_NEAR(card.width(), 315 * s, 1e-6);
        EXPECT_NEAR(card.height(), 200 * s, 1e-6);
        EXPECT_NEAR(card.center().x, W / 2, 1e-6);
        EXPECT_NEAR(card.center().y, profile.height / 2, 1e-6);
        // Card coordinates: title 22..38, sentence 60..130 (x 15..300), buttons 143..178.
        auto title = alert->titleLabel()->frame();
        EXPECT_NEAR(title.y(), 22 * s, 1e-6);
        EXPECT_NEAR(title.height(), 16 * s, 1e-6);
        EXPECT_NEAR(title.center().x, card.width() / 2, 1e-6);
        expectRect(alert->protocolLabel()->frame(), 15 * s, 60 * s, 285 * s, 70 * s);
        expectRect(alert->cancelButton()->frame(), 20 * s, 143 * s, 110 * s, 35 * s);
        expectRect(alert->checkButton()->frame(), 185 * s, 143 * s, 110 * s, 35 * s);
        // Unscaled: fonts, corner radii, the border.
        EXPECT_EQ(alert->titleLabel()->font().pointSize, 14);
        EXPECT_EQ(alert->cancelButton()->layer().cornerRadius(), 5);
        EXPECT_EQ(alert->checkButton()->layer().cornerRadius(), 5);
        EXPECT_EQ(alert->cancelButton()->layer().borderWidth(), 0.5);
        EXPECT_EQ(alert->cancelButton()->titleForState(ui::ControlStateNormal), "退出应用");
        EXPECT_EQ(alert->checkButton()->titleForState(ui::ControlStateNormal), "同意");

        auto png = render("alert-" + profile.name, profile.scale);
        ASSERT_TRUE(png);
        auto agree = alert->checkButton()->convertRectToView(alert->checkButton()->bounds(), nullptr);
        // Samples 3 points inside the agree button's left edge, at its vertical centre, in window
        // coordinates.
        expectNearColour(png->colorAtPoint(agree.x() + 3, agree.center().y), 0x39, 0xCB, 0x85);
        // The card is white between its title and its sentence; the dimmed white beyond it.
        expectNearColour(png->colorAtPoint(card.x() + 4, card.y() + 4), 255, 255, 255);
        expectNearColour(png->colorAtPoint(4, 4), 179, 179, 179);
    }
    // On a 414-point window the card's width scales to 347.76.
    show(ui::ScreenProfile::width414());
    auto alert = JurisdictionNoticeAlertView::showInViewController(screen);
    window->layoutIfNeeded();
    // 315 × 1.104 = 347.76, 200 × 1.104 = 220.8, 110 × 1.104 = 121.44 and 35 × 1.104 = 38.64.
    // These are exact values checked to 1e-9.
    EXPECT_NEAR(alert->centerView()->frame().width(), 347.76, 1e-9);
    EXPECT_NEAR(alert->centerView()->frame().height(), 220.8, 1e-9);
    EXPECT_NEAR(alert->checkButton()->frame().width(), 121.44, 1e-9);
    EXPECT_NEAR(alert->checkButton()->frame().height(), 38.64, 1e-9);
}

TEST_F(ConsentViewsTest, AlertLinkAgreeAndQuit) {
    show(ui::ScreenProfile::width375());
    auto alert = JurisdictionNoticeAlertView::showInViewController(screen);
    window->layoutIfNeeded();

    // The dimmed area and the card take taps and pass nothing beneath.
    tapAt({5, 5});
    tapView(*alert->titleLabel());
    EXPECT_EQ(beneathTaps, 0);
    // The taps neither dismissed the alert nor moved it.
    EXPECT_EQ(alert->superview(), screen->view().get());

    // Only the words between the book-title marks are the link.
    ASSERT_EQ(alert->protocolLabel()->links().size(), 1u);
    // Location 4, length 7: the seven characters inside 《 and 》, with the marks excluded.
    EXPECT_EQ(alert->protocolLabel()->links()[0].range, (ui::TextRange{4, 7}));
    // The alert handles only "privacy". "protocol" presents nothing.
    alert->didSelectLinkWithURL(*alert->protocolLabel(), "protocol");
    EXPECT_FALSE(screen->presentedViewController());
    alert->didSelectLinkWithURL(*alert->protocolLabel(), "privacy");
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
    ASSERT_TRUE(nav);
    auto page = std::dynamic_pointer_cast<portal::OMOutLinkViewController>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleStr(), "用户和隐私协议");
    EXPECT_EQ(page->urlStr(), "https://static.kelvo.cn/cdn_pkg/kelvo_lm/ysixieyi.html");
    // The address is the one the login code builds from the agreement path.
    EXPECT_EQ(page->urlStr(), login::fixedAgreementAddress("/cdn_pkg/kelvo_lm/ysixieyi.html"));
    // No HTML is given, so the page loads by its address.
    EXPECT_FALSE(page->htmlStr());
    EXPECT_TRUE(page->scrollEnabled());
    EXPECT_EQ(nav->navigationBar()->standardAppearance()->backgroundColor, graphics::Color::black());
    screen->dismissViewController(false);
    advance(1);
    // Closing the agreement page leaves the alert where it was.
    EXPECT_EQ(alert->superview(), screen->view().get());

    // Quitting ends the application 0.2 s later and leaves the flag alone.
    tapView(*alert->cancelButton());
    // Just short of 0.2 s, so no exit yet. The next 0.01 s reaches it.
    advance(0.19);
    EXPECT_EQ(exitCode, -1);
    advance(0.01);
    EXPECT_EQ(exitCode, 0);
    // Quitting neither sets the flag nor uploads the consent.
    EXPECT_FALSE(foundation::UserDefaults::standard().boolForKey("JurisdictionNotice"));
    EXPECT_FALSE(share::ShareConsent::hasGrantedConsentBeenUploaded());

    // Agreeing hands the consent to the share kit and sets the flag, both before the
    // alert goes.
    auto probe = std::make_shared<ConsentRemovalProbe>();
    // The probe records the upload state and the flag at the moment the alert leaves the window,
    // which proves their order.
    alert->addSubview(probe);
    tapView(*alert->checkButton());
    EXPECT_TRUE(probe->removed);
    EXPECT_TRUE(probe->uploadedBefore);
    EXPECT_TRUE(probe->flagBefore);
    EXPECT_EQ(alert->superview(), nullptr);
    // With the alert gone, the same spot now reaches the button beneath.
    tapAt({5, 5});
    EXPECT_EQ(beneathTaps, 1);
}

TEST_F(ConsentViewsTest, AgreeingSetsTheFlagAndRemovesTheViewEvenWhenTheUploadFails) {
    // The share kit cannot record anything: its folder's name is taken by a file.
    foundation::makeDirs(foundation::libraryDir());
    // A plain file at the path the share kit's folder would take makes the upload fail.
    ASSERT_TRUE(foundation::writeFileAtomically(foundation::libraryDir() + "/ShareSDK", "not a folder"));
    show(ui::ScreenProfile::width375());
    auto alert = JurisdictionNoticeAlertView::showInViewController(screen);
    auto sheet = JurisdictionNoticeView::showInViewController(screen);
    window->layoutIfNeeded();
    // Runs the same agree check on the sheet and on the alert. Both sit over the same screen.
    for (const auto& [name, view, agree] : {std::tuple<const char*, std::shared_ptr<ui::View>, std::shared_ptr<ui::View>>{
                                                "sheet", sheet, sheet->checkButton()},
                                            {"alert", alert, alert->checkButton()}}) {
        SCOPED_TRACE(name);
        // Cleared before each view, so each agree tap must set the flag itself.
        foundation::UserDefaults::standard().removeObjectForKey("JurisdictionNotice");
        tapView(*agree);
        // The upload fails, yet the flag is set and the view is removed regardless.
        EXPECT_FALSE(share::ShareConsent::hasGrantedConsentBeenUploaded());
        EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey("JurisdictionNotice"));
        EXPECT_EQ(view->superview(), nullptr);
    }
    // Lets anything the taps scheduled run before teardown.
    advance(1);
}

TEST_F(ConsentViewsTest, TheSheetsPrivacyLinkOpensTheAgreementPage) {
    show(ui::ScreenProfile::width375());
    auto sheet = JurisdictionNoticeView::showInViewController(screen);
    // A bare label shows that the sheet picks its response from the URL string alone.
    linklabel::LinkLabel label;
    sheet->didSelectLinkWithURL(label, "protocol");
    EXPECT_FALSE(screen->presentedViewController());
    sheet->didSelectLinkWithURL(label, "privacy");
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
    ASSERT_TRUE(nav);
    auto page = std::dynamic_pointer_cast<portal::OMOutLinkViewController>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleStr(), "用户和隐私协议");
    EXPECT_EQ(page->urlStr(), login::fixedAgreementAddress("/cdn_pkg/kelvo_lm/ysixieyi.html"));
    EXPECT_TRUE(page->scrollEnabled());
    EXPECT_EQ(nav->navigationBar()->standardAppearance()->backgroundColor, graphics::Color::black());
    screen->dismissViewController(false);
    advance(1);
    EXPECT_EQ(sheet->superview(), screen->view().get()) << "the sheet stays";
}

TEST_F(ConsentViewsTest, TextsAreTheWordsOfTheConsent) {
    show(ui::ScreenProfile::width375());
    auto tip = UserGuideAuthorizationTipView::showInViewController(screen);
    auto sheet = JurisdictionNoticeView::showInViewController(screen);
    auto alert = JurisdictionNoticeAlertView::showInViewController(screen);
    // With null arguments the pop-up is placed in the key window, as the layout test checks.
    auto popup = UMSXMPrivacyView::showPrivacy(nullptr, nullptr);
    // The purpose and use paragraphs are shared word for word by the sheet and the pop-up.
    const std::string purpose =
        "为了向您提供核心功能 (例如，绑定家长用户，学生成长手册，推送提醒，找回密码等)，我们向您收集以下敏感个人信息：";
    const std::string use =
        "您的信息仅用于学校管理，我方不擅自使用与泄露您的个人信息。如果您不向我们提供上述敏感个人信息或者您不同意我们"
        "收集和使用此类信息，产品 (或服务) 可能无法正常运行，并且我们将无法为您提供服务，如果同意我们承诺我们所搜集的"
        "内容信息将通过国密算法加密保证您的信息安全性。";
    const std::vector<std::string> items = {"用户证件号", "出生日期", "手机号码", "联系电话", "电子邮箱"};
    struct Row {
        std::string name, shown, expected;
    };
    std::vector<Row> rows = {
        {"tip title", tip->titleLabel()->text(), "欢迎使用Tesselo"},
        {"tip notice", tip->desLabel()->text(),
         "感谢您使用Tesselo，为了实现部分功能及服务所必需，我们会根据您的授权提供相应功能，请您着重关注：\n"
         "1、我们将申请您的电话权限，用于联系我们等功能。\n"
         "2、我们将申请您的相机权限，用于上传佐证材料、头像等图片功能。\n"
         "3、我们将申请您的位置信息，用于签到、地理位置防护等功能。"},
        {"tip links", tip->protocolLabel()->text(), "阅读《用户协议》和《隐私政策》"},
        {"tip disagree", tip->disagreeButton()->titleForState(ui::ControlStateNormal).value_or(""), "不同意"},
        {"tip agree", tip->agreeButton()->titleForState(ui::ControlStateNormal).value_or(""), "同意并继续"},
        {"sheet title", sheet->titleLabel()->text(), "感谢您的信任并使用Tesselo。"},
        {"sheet purpose", sheet->textView()->text(), purpose},
        {"sheet use", sheet->textView2()->text(), use},
        {"sheet closing line", sheet->titleView(6)->text(), "如您同意，请点击\u201C同意\u201C开始使用"},
        {"sheet decline", sheet->cancelButton()->titleForState(ui::ControlStateNormal).value_or(""), "暂不使用"},
        {"sheet agree", sheet->checkButton()->titleForState(ui::ControlStateNormal).value_or(""), "同意"},
        {"alert title", alert->titleLabel()->text(), "温馨提示"},
        {"alert sentence", alert->protocolLabel()->text(), "需同意《用户和隐私协议》后我们才能为您提供服务！"},
        {"pop-up title", popup->titleLabel()->text(), "个人敏感信息收集使用说明（核心功能）"},
        {"pop-up purpose", popup->textView()->text(), purpose},
        {"pop-up use", popup->textView2()->text(), use},
    };
    // Items are numbered 1 to 5 in both views. The sheet's titleView(6) is its closing line,
    // checked above.
    for (int i = 1; i <= 5; ++i) {
        rows.push_back({"sheet item " + std::to_string(i), sheet->titleView(i)->text(), items[std::size_t(i - 1)]});
        rows.push_back({"pop-up item " + std::to_string(i), popup->titleView(i)->text(), items[std::size_t(i - 1)]});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.shown, row.expected);
    }
}

TEST_F(ConsentViewsTest, PrivacyPopupLayoutAtEachWidthRenderedToPng) {
    for (const auto& profile : kWidths) {
        SCOPED_TRACE(profile.name);
        show(profile);
        auto popup = UMSXMPrivacyView::showPrivacy(nullptr, nullptr);
        window->layoutIfNeeded();
        // At 320, S is about 0.853; at 414 it is 1.104.
        const double W = profile.width, S = W / 375;
        EXPECT_EQ(popup->superview(), window.get());
        EXPECT_EQ(popup->frame(), window->bounds());
        // The title's font does not scale, so neither does its row below 16 points; a narrow
        // card wraps the paragraphs into more lines than the design's: each grows to hold
        // its lines, and what lies below it, the card too, by as much.
        const double title = std::max(16 * S, 16.0) - 16 * S;
        // Measures the paragraph at the card's text width of 283 × S. Its height must be the
        // larger of design and measured, and the excess is returned as the growth.
        auto grown = [&](const ui::Label& paragraph, double design) {
            const double lines = ui::measureText(paragraph.effectiveText(), paragraph.textStyle(), 283 * S).height;
            EXPECT_NEAR(paragraph.frame().height(), std::max(design, lines), 1e-6);
            return paragraph.frame().height() - design;
        };
        const double intro = grown(*popup->textView(), 70 * S), closing = grown(*popup->textView2(), 140 * S);
        // Paragraphs outgrow their design only on the narrow screen.
        EXPECT_EQ(intro > 0, W < 375);
        EXPECT_EQ(closing > 0, W < 375);
        auto card = popup->centerView()->frame();
        EXPECT_NEAR(card.width(), 315 * S, 1e-6);
        // At 414, 523 × 1.104 = 577.392 with no growth, matching the check after the loop.
        EXPECT_NEAR(card.height(), 523 * S + title + intro + closing, 1e-6);
        EXPECT_NEAR(card.center().x, W / 2, 1e-6);
        // Centred, or as far up as keeps the close image on the screen.
        const auto close = popup->closeView()->frame();
        EXPECT_LE(close.maxY(), profile.height + 1e-6);
        // On a short screen the card rises until the close image, 40 × S below the card's centre
        // line plus half its height, stays on screen.
        EXPECT_NEAR(card.center().y, std::min(profile.height / 2, profile.height - 40 * S - card.height() / 2), 1e-6);
        EXPECT_NEAR(popup->centerView()->layer().cornerRadius(), 10 * S, 1e-9);
        // 154 × 1.104 = 170.016 at 414.
        expectRect(popup->topView()->frame(), 0, 0, 315 * S, 154 * S);
        // Positions from the card's top, in design points.
        // Each row's design position, and what grew above its top and its bottom.
        struct Row {
            const char* name;
            std::shared_ptr<ui::View> view;
            double top, bottom, grownAbove, grownBelow;
        };
        // Growth above the bullets: the title row plus the intro paragraph.
        const double toList = title + intro;
        const std::vector<Row> rows = {
            {"title", popup->titleLabel(), 30, 46, 0, title},
            {"illustration", popup->imgView(), 73, 155, title, title},
            {"paragraph", popup->textView(), 165, 235, title, toList},
            {"bullet 1", popup->pointView(1), 257, 262, toList, toList},
            {"bullet 2", popup->pointView(2), 283, 288, toList, toList},
            {"bullet 3", popup->pointView(3), 309, 314, toList, toList},
            {"bullet 4", popup->pointView(4), 335, 340, toList, toList},
            {"bullet 5", popup->pointView(5), 361, 366, toList, toList},
            {"item 5", popup->titleView(5), 353.5, 373.5, toList, toList},
            {"closing paragraph", popup->textView2(), 382.5 * S, 522.5 * S, toList, toList + closing},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            // The divider's single unscaled point shifts what lies below it.
            const bool belowDivider = std::string(row.name) == "closing paragraph";
            // The closing paragraph's design values are already scaled and shift by 1 - S for the
            // one-point divider. At 414 its top is 422.28 - 0.104 = 422.176, plus growth.
            EXPECT_NEAR(row.view->frame().y(), (belowDivider ? row.top + (1 - S) : row.top * S) + row.grownAbove, 1e-6);
            EXPECT_NEAR(row.view->frame().maxY(), (belowDivider ? row.bottom + (1 - S) : row.bottom * S) + row.grownBelow,
                        1e-6);
        }
        EXPECT_NEAR(popup->lineView()->frame().y(), 381.5 * S + toList, 1e-6);
        // The divider stays 1 point tall while its width scales.
        EXPECT_NEAR(popup->lineView()->frame().height(), 1, 1e-9);
        EXPECT_NEAR(popup->lineView()->frame().width(), 295 * S, 1e-6);
        EXPECT_NEAR(popup->pointView(3)->frame().width(), 5 * S, 1e-6);
        // Bullet width scales to 5 × S, but its corner radius stays 2.5.
        EXPECT_EQ(popup->pointView(3)->layer().cornerRadius(), 2.5);
        EXPECT_EQ(popup->titleView(3)->text(), "手机号码");
        // The title's font does not scale either: 16 where its line fits within the
        // divider's width, as on the design; on a narrower card the largest size in half
        // points that fits there.
        const auto& heading = *popup->titleLabel();
        const double size = heading.font().pointSize;
        EXPECT_EQ(size == 16, W >= 375) << size;
        EXPECT_GE(heading.frame().minX(), 10 * S - 1e-6);
        EXPECT_LE(heading.frame().maxX(), 305 * S + 1e-6);
        if (size < 16) {
            // Proves the chosen size is the largest: half a point more would overflow 295 × S.
            EXPECT_GT(ui::measureText(heading.text(), ui::Font::systemFont(size + 0.5)).width, 295 * S);
        }
        EXPECT_EQ(popup->textView()->font().pointSize, 14);
        EXPECT_EQ(popup->textView2()->font().pointSize, 12);
        // The close image hangs 18 × S below the card, is 22 × S wide, and is centred.
        EXPECT_NEAR(close.y() - card.maxY(), 18 * S, 1e-6);
        EXPECT_NEAR(close.width(), 22 * S, 1e-6);
        EXPECT_NEAR(close.center().x, W / 2, 1e-6);

        auto png = render("privacy-" + profile.name, profile.scale);
        ASSERT_TRUE(png);
        // The band runs from its left green to its right green; its top corners are round,
        // its bottom ones square.
        const double bandMid = card.y() + 60 * S;
        // Samples 60 × S into the 154 × S band, just inside each side, for the two ends of the
        // gradient.
        expectNearColour(png->colorAtPoint(card.x() + 1, bandMid), 47, 194, 140);
        expectNearColour(png->colorAtPoint(card.maxX() - 1.5, bandMid), 68, 204, 125);
        auto corner = png->colorAtPoint(card.x() + 0.5, card.y() + 0.5);
        EXPECT_LT(corner.green, 0.75) << "the dimmed backdrop shows through the round corner";
        // One point above the band's bottom at the left edge is still green, so the bottom corners
        // are square.
        expectNearColour(png->colorAtPoint(card.x() + 0.5, card.y() + 154 * S - 1), 47, 194, 140);
        // Beside the card, along the title's row, only the dimmed backdrop: no white glyph.
        const auto row = heading.frame();
        int glyphs = 0;
        // Scans half-point steps along the title's row, in columns just outside the card. A green
        // of 0.8 or more there is counted as spilled white.
        for (double y = card.y() + row.minY(); y < card.y() + row.maxY(); y += 0.5) {
            for (double x : {card.x() - 6, card.x() - 3, card.x() - 1, card.maxX() + 1, card.maxX() + 3}) {
                if (png->colorAtPoint(x, y).green >= 0.8) ++glyphs;
            }
        }
        EXPECT_EQ(glyphs, 0) << "white beside the card";
    }
    // On a 414-point window the card's width scales to 347.76.
    show(ui::ScreenProfile::width414());
    auto popup = UMSXMPrivacyView::showPrivacy(nullptr, nullptr);
    window->layoutIfNeeded();
    EXPECT_NEAR(popup->centerView()->frame().width(), 347.76, 1e-9);
    // Same scaling at 414: 523 × 1.104, 154 × 1.104, 10 × 1.104, 5 × 1.104 and 295 × 1.104.
    EXPECT_NEAR(popup->centerView()->frame().height(), 577.392, 1e-9);
    EXPECT_NEAR(popup->topView()->frame().height(), 170.016, 1e-9);
    EXPECT_NEAR(popup->centerView()->layer().cornerRadius(), 11.04, 1e-9);
    EXPECT_NEAR(popup->pointView(1)->frame().width(), 5.52, 1e-9);
    EXPECT_NEAR(popup->lineView()->frame().width(), 325.68, 1e-9);
}

TEST_F(ConsentViewsTest, PrivacyPopupClosesOnlyThroughItsCloseImage) {
    show(ui::ScreenProfile::width375());
    auto first = UMSXMPrivacyView::showPrivacy(nullptr, nullptr);
    window->layoutIfNeeded();
    // A tap on the backdrop or on the card changes nothing and reaches nothing beneath.
    tapAt({5, 5});
    // A tap on the paragraph inside the card does not close the pop-up either.
    tapView(*first->textView());
    EXPECT_EQ(first->superview(), window.get());
    EXPECT_EQ(beneathTaps, 0);

    // Two pop-ups stack; each close image removes its own.
    auto second = UMSXMPrivacyView::showPrivacy(nullptr, nullptr);
    window->layoutIfNeeded();
    tapView(*second->closeView());
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(first->superview(), window.get());
    tapView(*first->closeView());
    EXPECT_EQ(first->superview(), nullptr);
    // With both pop-ups gone, taps reach the button beneath again.
    tapAt({5, 5});
    EXPECT_EQ(beneathTaps, 1);

    // Without a key window nothing is shown.
    window->setRootViewController(nullptr);
    window.reset();
    ui::Application::shared().reset();
    // With no key window the pop-up is still returned, but it is detached and has an empty frame.
    auto nowhere = UMSXMPrivacyView::showPrivacy(nullptr, nullptr);
    EXPECT_EQ(nowhere->superview(), nullptr);
    EXPECT_EQ(nowhere->frame(), ui::Rect{});
}

}  // namespace

// The client in its desktop window, driven only by pointer and key events that the X
// server makes, as a person at the desktop would: first launch, school, sign-in, portal.

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include "login/ChooseSchoolViewController.h"
#include "login/LoginViewController2.h"
#include "login/JurisdictionNoticeView.h"
#include "login/LoginPresentation.h"
#include "onboarding/UMSXMPrivacyView.h"
#include "portal/OMOutLinkViewController.h"
#include "common/ui/OMToast.h"
#include "onboarding/UserGuideAuthorizationTipView.h"
#include "platform/graphics/Image.h"
#include "platform/host/HostWindow.h"
#include "platform/kits/photos/PhotoAlbum.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Render.h"
#include "platform/ui/TableView.h"
#include "portal/OLMiniProgramStyleViewController.h"
#include "portal/STHomeViewController.h"
#include "platform/ui/Text.h"
#include "tests/app/AppTestSupport.h"
#include "tests/platform/host/HostTestSupport.h"
#include "tests/platform/web/WebTestSupport.h"

namespace {

// Finds the first view of the tree (depth first) that passes the test.
ui::View* findView(ui::View& root, const std::function<bool(ui::View&)>& test) {
    if (test(root)) return &root;
    for (auto& s : root.subviews()) {
        if (auto* found = findView(*s, test)) return found;
    }
    return nullptr;
}

ui::Button* buttonTitled(ui::View& root, const std::string& title) {
    return static_cast<ui::Button*>(findView(root, [&](ui::View& v) {
        auto* b = dynamic_cast<ui::Button*>(&v);
        return b && !b->isHidden() && b->currentTitle() == title;
    }));
}

class ClientWindowTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The window runs in real time, as on the desk.
        foundation::MainLoop::shared().useRealClock();
        openWindow(ui::ScreenProfile::width375());
    }
    void openWindow(const ui::ScreenProfile& profile) {
        host_.reset();
        host::HostOptions options;
        options.profile = profile;
        host_ = std::make_unique<host::HostWindow>(options);
        host_->show();
    }
    void TearDown() override {
        host_.reset();
        AppTest::TearDown();
    }

    // The top controller of what the window shows, through presentations and navigation.
    std::shared_ptr<ui::ViewController> top() const {
        auto vc = delegate->window()->rootViewController();
        while (vc) {
            if (vc->presentedViewController()) {
                vc = vc->presentedViewController();
            } else if (auto* nav = dynamic_cast<ui::NavigationController*>(vc.get())) {
                vc = nav->topViewController();
            } else {
                break;
            }
        }
        return vc;
    }

    template <class T>
    std::shared_ptr<T> waitForTop() {
        std::shared_ptr<T> found;
        hosttest::waitFor([&] {
            found = std::dynamic_pointer_cast<T>(top());
            return found && hosttest::settle(*host_);
        });
        return found;
    }

    // A first start on the narrowest screen, the guide seen: the login screen once the
    // launch ad over it has gone by itself.
    std::shared_ptr<LoginViewController2> narrowestLoginScreen() {
        openWindow(ui::ScreenProfile::width320());
        foundation::UserDefaults::standard().setBool("JurisdictionNotice", true);
        seenGuide();
        launch();
        if (!hosttest::waitFor([] { return !launchad::LaunchAd::shared().window(); })) return nullptr;
        return waitForTop<LoginViewController2>();
    }

    // The window shows what the renderer draws of the view trees at these points.
    void expectPixelsMatchTheViewTree(const std::vector<ui::Point>& points) {
        ASSERT_TRUE(hosttest::settle(*host_));
        for (auto p : points) {
            auto shown = hosttest::pixelAt(*host_, p.x, p.y);
            auto drawn = hosttest::renderedAt(*host_, p.x, p.y);
            EXPECT_TRUE(hosttest::near(shown, drawn))
                << p.x << "," << p.y << ": " << shown.description() << " vs " << drawn.description();
        }
    }

    // A press where the window shows a button of a page.
    void clickInPage(web::WebView& web, const std::string& id) {
        auto rect = webtest::evaluate(web, "JSON.stringify(document.getElementById(" + nlohmann::json(id).dump() +
                                               ").getBoundingClientRect())");
        ASSERT_TRUE(rect && rect->is_string()) << id;
        auto r = nlohmann::json::parse(rect->get<std::string>());
        ui::Rect inWindow = web.convertRectToView(web.bounds(), nullptr);
        ASSERT_TRUE(hosttest::drawn(*host_));
        hosttest::tap(*host_, inWindow.x() + r["x"].get<double>() + r["width"].get<double>() / 2,
                      inWindow.y() + r["y"].get<double>() + r["height"].get<double>() / 2);
    }

    // Signed in before: the start goes to the portal; its page loaded, its bridge there.
    std::shared_ptr<portal::STHomeViewController> startToThePortal() {
        storeSignedIn();
        seenGuide();
        launch();
        std::shared_ptr<portal::STHomeViewController> home;
        EXPECT_TRUE(hosttest::waitFor([&] {
            home = std::dynamic_pointer_cast<portal::STHomeViewController>(delegate->window()->rootViewController());
            return home && !launchad::LaunchAd::shared().window();
        }));
        if (!home) return nullptr;
        auto web = home->webView();
        EXPECT_TRUE(webtest::waitForLoad(*web, server->baseUrl() + "/portal/index.html"));
        EXPECT_TRUE(hosttest::waitFor([&] {
            return webtest::evaluate(*web, "!!window.WebViewJavascriptBridge") == nlohmann::json(true);
        }));
        return home;
    }

    std::unique_ptr<host::HostWindow> host_;
};

// The launch window's first frame already shows the application's launch picture, not a
// white page that the picture replaces a moment later.
TEST_F(ClientWindowTest, TheLaunchWindowShowsTheLaunchPictureInItsFirstFrame) {
    KELVOSplashAdManager::load();
    const auto framesBefore = host_->frameCount();
    launch();
    auto& kit = launchad::LaunchAd::shared();
    ASSERT_TRUE(kit.window());
    // Nothing has run on the main loop since the window was laid.
    auto picture = kit.launchImageView()->image();
    ASSERT_TRUE(picture);
    ASSERT_TRUE(hosttest::waitFor([&] { return host_->frameCount() > framesBefore; }));
    // The first frame as the X server holds it, where the picture fills the 375 x 667
    // screen: the logo's green disc, the white above it, the green tint at the bottom.
    for (ui::Point p : {ui::Point{145, 270}, ui::Point{187, 100}, ui::Point{187, 650}}) {
        const auto expected = picture->colorAtPoint(p.x, p.y);
        const auto shown = hosttest::pixelAt(*host_, p.x, p.y);
        EXPECT_TRUE(hosttest::near(shown, expected, 24.0 / 255))
            << p.x << "," << p.y << ": " << shown.description() << " instead of " << expected.description();
    }
    EXPECT_FALSE(hosttest::near(picture->colorAtPoint(145, 270), graphics::Color::white(), 24.0 / 255));
}

TEST_F(ClientWindowTest, FirstLaunchChooseSchoolSignInAndUseThePortal) {
    KELVOSplashAdManager::load();
    launch();
    auto window = delegate->window();
    // The launch ad goes by itself after its seconds; until then it takes every press.
    ASSERT_TRUE(hosttest::waitFor([] { return !launchad::LaunchAd::shared().window(); }));

    // First launch: the consent tip over the guide; agree, then skip the guide.
    UserGuideAuthorizationTipView* tip = nullptr;
    ASSERT_TRUE(hosttest::waitFor([&] {
        tip = static_cast<UserGuideAuthorizationTipView*>(
            findView(*window, [](ui::View& v) { return dynamic_cast<UserGuideAuthorizationTipView*>(&v) != nullptr; }));
        return tip && hosttest::settle(*host_);
    }));
    auto agree = tip->agreeButton();
    hosttest::tapView(*host_, *agree);
    ASSERT_TRUE(hosttest::waitFor([&] { return !agree->window(); }));
    ui::Button* skip = nullptr;
    ASSERT_TRUE(hosttest::waitFor([&] {
        skip = buttonTitled(*window, "跳过");
        return skip && hosttest::settle(*host_);
    }));
    hosttest::tapView(*host_, *skip);
    ASSERT_TRUE(hosttest::waitFor([&] { return !buttonTitled(*window, "跳过") && hosttest::settle(*host_); }));

    // The login screen, with the notice of the permissions over it: agree.
    auto login = waitForTop<LoginViewController2>();
    ASSERT_TRUE(login);
    std::shared_ptr<ui::Button> agreeNotice;
    ASSERT_TRUE(hosttest::waitFor([&] {
        auto* notice = findView(*window, [](ui::View& v) { return dynamic_cast<JurisdictionNoticeView*>(&v) != nullptr; });
        if (notice) agreeNotice = static_cast<JurisdictionNoticeView*>(notice)->checkButton();
        return agreeNotice && hosttest::settle(*host_);
    }));
    hosttest::tapView(*host_, *agreeNotice);
    ASSERT_TRUE(hosttest::waitFor([&] { return !agreeNotice->window() && hosttest::settle(*host_); }));

    // The login screen, as the renderer draws it.
    expectPixelsMatchTheViewTree({hosttest::centreOnScreen(*login->loginBtn()), hosttest::centreOnScreen(*login->titleLabel()), {5, 300},
                                  {187, 640}});

    // The school: search by part of the name (Chinese through the input method), tap it.
    hosttest::tapView(*host_, *login->chooseSchoolLabel());
    auto chooser = waitForTop<ChooseSchoolViewController>();
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(hosttest::waitFor([&] { return chooser->tableView()->numberOfSections() > 0; }));

    // A press on a title of the index at the right edge brings its group to the top.
    {
        auto table = chooser->tableView();
        const auto& labels = table->sectionIndexLabels();
        ASSERT_GT(labels.size(), 6u);
        ASSERT_TRUE(hosttest::settle(*host_));
        ui::Point title = hosttest::centreOnScreen(*labels[6]);
        hosttest::tap(*host_, title.x, title.y);
        const double want = std::min(table->rectForHeaderInSection(6).y(), table->maximumContentOffset().y);
        EXPECT_TRUE(hosttest::waitFor([&] { return table->contentOffset().y == want; })) << table->contentOffset().y;
        // Back to the first group, and a drag down shows the search bar again.
        ui::Point first = hosttest::centreOnScreen(*labels[0]);
        hosttest::tap(*host_, first.x, first.y);
        ASSERT_TRUE(hosttest::waitFor([&] { return table->contentOffset().y == table->rectForHeaderInSection(0).y(); }));
        hosttest::press(*host_, 150, 300);
        hosttest::moveTo(*host_, 150, 350);
        hosttest::moveTo(*host_, 150, 450);
        hosttest::release(*host_, 150, 450);
        ASSERT_TRUE(hosttest::waitFor([&] { return table->contentOffset().y == 0; })) << table->contentOffset().y;
    }
    // The table has come to rest before the search bar is pressed, and the text goes in only
    // once the field has the keyboard: a loaded machine must not change what the user did.
    ASSERT_TRUE(hosttest::settle(*host_));
    hosttest::tapView(*host_, *chooser->searchBar());
    ASSERT_TRUE(hosttest::waitFor([&] { return chooser->searchBar()->searchField()->isFirstResponder(); }));
    hosttest::typeUnicode(*host_, "第四");
    std::shared_ptr<ui::TableViewCell> cell;
    ASSERT_TRUE(hosttest::waitFor([&] {
        for (auto& c : chooser->tableView()->visibleCells()) {
            if (c->textLabel()->text() == "北京市第四中学") cell = c;
        }
        return cell && hosttest::settle(*host_);
    }));
    hosttest::tapView(*host_, *cell);
    ASSERT_TRUE(hosttest::waitFor([&] { return login->chooseSchoolLabel()->text() == "北京市第四中学"; }));
    ASSERT_EQ(waitForTop<LoginViewController2>(), login);

    // Account and password from the keyboard, the agreement box, the login button.
    hosttest::tapView(*host_, *login->accountField());
    hosttest::typeText(*host_, "bjsz2023001");
    hosttest::key(*host_, GDK_KEY_Tab);
    hosttest::typeText(*host_, "Kelvo#2023");
    ASSERT_TRUE(hosttest::waitFor([&] {
        return login->accountField()->text() == "bjsz2023001" && login->passWordField()->text() == "Kelvo#2023";
    })) << login->accountField()->text();
    hosttest::tapView(*host_, *login->userInstructionsBtn());
    ASSERT_TRUE(hosttest::waitFor([&] { return login->userInstructionsBtn()->isSelected(); }));
    hosttest::tapView(*host_, *login->loginBtn());

    // The portal page in the live web view.
    std::shared_ptr<portal::STHomeViewController> home;
    ASSERT_TRUE(hosttest::waitFor([&] {
        home = std::dynamic_pointer_cast<portal::STHomeViewController>(delegate->window()->rootViewController());
        return home != nullptr;
    }));
    auto web = home->webView();
    const std::string portal = server->baseUrl() + "/portal/index.html?site=bjsz";
    ASSERT_TRUE(webtest::waitForLoad(*web, portal));
    ASSERT_TRUE(hosttest::waitFor([&] {
        return webtest::evaluate(*web, "!!window.WebViewJavascriptBridge") == nlohmann::json(true);
    }));
    ASSERT_TRUE(hosttest::settle(*host_));
    expectPixelsMatchTheViewTree({{5, 5}, {370, 10}});

    // A press on the page's button: the page asks the app through the bridge and shows
    // the answer.
    auto box = webtest::evaluate(*web, "(function () { var r = document.getElementById('appInfo')"
                                       ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(box && box->is_array() && box->size() == 2u);
    ui::Point inPage{(*box)[0].get<double>(), (*box)[1].get<double>()};
    ui::Rect webFrame = web->convertRectToView(web->bounds(), nullptr);
    hosttest::tap(*host_, webFrame.x() + inPage.x, webFrame.y() + inPage.y);
    ASSERT_TRUE(hosttest::waitFor([&] {
        auto answer = webtest::evaluate(*web, "document.getElementById('answer').textContent");
        return answer && answer->is_string() && !answer->get<std::string>().empty();
    })) << "the page's button did not reach the bridge";
    auto answer = webtest::evaluate(*web, "document.getElementById('answer').textContent");
    EXPECT_NE(answer->get<std::string>().find("\"app_type\" : 1"), std::string::npos) << *answer;
    // The page's new colour shows in the window, below the button.
    EXPECT_TRUE(hosttest::waitFor([&] {
        return hosttest::near(hosttest::pixelAt(*host_, webFrame.x() + 5, webFrame.maxY() - 5),
                              graphics::Color::rgb255(0xdf, 0xf0, 0xd8));
    }));
}

// The chooser asks for the school list when it opens; until the answer comes the window
// shows the loading card over the dimmed chooser, not the bare chooser above its overlay.
TEST_F(ClientWindowTest, WhileTheSchoolListLoadsTheChooserLiesUnderTheLoadingOverlay) {
    seenGuide();
    foundation::UserDefaults::standard().setBool("JurisdictionNotice", true);
    // The list does not answer while the test looks.
    server->setFault("cndSite", platformserver::Fault::delay(120));
    launch();
    auto login = waitForTop<LoginViewController2>();
    ASSERT_TRUE(login);
    hosttest::tapView(*host_, *login->chooseSchoolLabel());
    // The card's wheel turns while the list loads: the screen never stands still.
    std::shared_ptr<ChooseSchoolViewController> chooser;
    ASSERT_TRUE(hosttest::waitFor([&] { return bool(chooser = std::dynamic_pointer_cast<ChooseSchoolViewController>(top())); }));
    auto window = delegate->window();
    std::shared_ptr<ui::View> overlay;
    ASSERT_TRUE(hosttest::waitFor([&] {
        for (const auto& v : window->subviews()) {
            if (v->tag() == OMToast::kLoadingTag) overlay = v;
        }
        return bool(overlay);
    }));
    EXPECT_EQ(window->subviews().back(), overlay) << "the overlay is the window's frontmost view";
    ASSERT_FALSE(overlay->subviews().empty());
    auto card = overlay->subviews().front();

    // The chooser alone, as it draws itself; the window shows it dimmed by a quarter of
    // black, and the card's black at 0.8 over that.
    auto chooserView = chooser->navigationController()->view();
    auto alone = ui::renderView(*chooserView, 1);
    ASSERT_TRUE(alone);
    auto dimmed = [](graphics::Color c, double keep) {
        return graphics::Color::rgba(c.red * keep, c.green * keep, c.blue * keep);
    };
    const ui::Rect cardRect = card->convertRectToView(card->bounds(), nullptr);
    const std::vector<std::pair<ui::Point, double>> points = {
        {{187, 40}, 0.75},                                         // the green bar
        {{187, 560}, 0.75},                                        // the table below the card
        {{cardRect.minX() + 4, cardRect.center().y}, 0.75 * 0.2},  // the card beside its wheel
    };
    for (const auto& [p, keep] : points) {
        // The card pops up from a tenth of its size: waited for, as the overlay's fade.
        EXPECT_TRUE(hosttest::showsColour(*host_, p.x, p.y, dimmed(alone->colorAtPoint(p.x, p.y), keep)));
    }
    server->clearFaults();
}

TEST_F(ClientWindowTest, APressHeldOnThePortalsPictureOffersToSaveItAndTheAlbumGetsIt) {
    storeSignedIn();
    seenGuide();
    launch();
    ASSERT_TRUE(hosttest::waitFor([] { return !launchad::LaunchAd::shared().window(); }));
    std::shared_ptr<portal::STHomeViewController> home;
    ASSERT_TRUE(hosttest::waitFor([&] {
        home = std::dynamic_pointer_cast<portal::STHomeViewController>(delegate->window()->rootViewController());
        return home != nullptr;
    }));
    auto web = home->webView();
    ASSERT_TRUE(webtest::waitForLoad(*web, server->baseUrl() + "/portal/index.html"));
    ASSERT_TRUE(hosttest::waitFor([&] {
        return webtest::evaluate(*web, "!!window.WebViewJavascriptBridge") == nlohmann::json(true);
    }));

    // The page turns the saving on and shows the school's logo large; the bridge answers
    // in order, so the app-info reply means the switch has been handled.
    webtest::evaluate(*web, "portalCall('setLongClickSaveImg', {able: 1}); portalCall('getAppInfo', {});"
                            "var img = document.createElement('img'); img.id = 'pic'; img.src = '/assets/logo.png';"
                            "img.style.cssText = 'display:block;width:160px;height:160px';"
                            "img.onclick = function () { window.picClicks = (window.picClicks || 0) + 1; };"
                            "document.body.insertBefore(img, document.body.firstChild); true");
    ASSERT_TRUE(hosttest::waitFor([&] {
        return webtest::evaluate(*web, "portalLog.some(function (e) { return e.handler === 'getAppInfo'; }) &&"
                                       "document.getElementById('pic').complete") == nlohmann::json(true);
    }));
    auto box = webtest::evaluate(*web, "(function () { var r = document.getElementById('pic').getBoundingClientRect();"
                                       "return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(box && box->is_array() && box->size() == 2u);
    ui::Rect webFrame = web->convertRectToView(web->bounds(), nullptr);
    const ui::Point pic{webFrame.x() + (*box)[0].get<double>(), webFrame.y() + (*box)[1].get<double>()};
    ASSERT_TRUE(hosttest::settle(*host_));

    // A short click is the page's: no sheet.
    hosttest::tap(*host_, pic.x, pic.y);
    ASSERT_TRUE(hosttest::waitFor([&] { return webtest::evaluate(*web, "window.picClicks || 0") == nlohmann::json(1); }));
    // Once the window's touch has ended no long press can begin: only then is "no sheet" known.
    ASSERT_TRUE(hosttest::waitFor([&] { return !delegate->window()->isTouching(); }));
    EXPECT_FALSE(home->presentedViewController());

    // The secondary button opens no menu of the desktop's over the picture.
    hosttest::click(*host_, pic.x, pic.y, 3);
    EXPECT_FALSE(hosttest::waitFor([] { return hosttest::isMenuShown(); }, 2)) << "a context menu opened";

    // Held still: the sheet offers to save the picture.
    hosttest::press(*host_, pic.x, pic.y);
    std::shared_ptr<ui::AlertController> sheet;
    ASSERT_TRUE(hosttest::waitFor([&] {
        sheet = std::dynamic_pointer_cast<ui::AlertController>(home->presentedViewController());
        return sheet != nullptr;
    }));
    hosttest::release(*host_, pic.x, pic.y);
    ASSERT_EQ(sheet->actions().size(), 2u);
    EXPECT_EQ(sheet->actions()[0]->title(), "取消");
    EXPECT_EQ(sheet->actions()[1]->title(), "保存图片");
    EXPECT_EQ(webtest::evaluate(*web, "window.picClicks"), nlohmann::json(1)) << "the held press became a click";

    const auto before = photos::PhotoAlbum::savedFiles().size();
    auto save = sheet->buttonForAction(1);
    ASSERT_TRUE(save);
    hosttest::tapView(*host_, *save);
    ASSERT_TRUE(hosttest::waitFor([&] { return photos::PhotoAlbum::savedFiles().size() == before + 1; }));
    auto saved = graphics::Image::fromFile(photos::PhotoAlbum::savedFiles().back());
    ASSERT_TRUE(saved);
    auto natural = webtest::evaluate(*web, "[document.getElementById('pic').naturalWidth,"
                                           "document.getElementById('pic').naturalHeight]");
    ASSERT_TRUE(natural && natural->is_array());
    EXPECT_EQ(saved->size(), (ui::Size{(*natural)[0].get<double>(), (*natural)[1].get<double>()}));
}

// On the narrowest screen the login screen's title shows the chosen school's name whole, a
// long one and one of two lines: each of its lines has ink in the window's pixels, and the
// window shows what the client draws.
TEST_F(ClientWindowTest, TheNarrowestLoginScreenShowsTheSchoolsNameWhole) {
    auto login = narrowestLoginScreen();
    ASSERT_TRUE(login);

    for (const auto& school : schoolsThatTestTheRoom()) {
        SCOPED_TRACE(school.fullName);
        login->didChooseSchool(school.fullName, school.siteCode, std::string("0"), std::string(), std::string(),
                               school.siteId);
        auto title = login->titleLabel();
        ASSERT_TRUE(hosttest::waitFor([&] { return title->text() == school.fullName && hosttest::settle(*host_); }));
        EXPECT_TRUE(hosttest::screenMatchesRendering(*host_, "the login screen with " + school.fullName));

        // Where the whole name lies, line by line, in the window: every line has dark ink.
        ui::TextStyle style = title->textStyle();
        style.numberOfLines = 0;
        const int lines = ui::lineCount(title->effectiveText(), style, title->bounds().width());
        EXPECT_LE(lines, 2) << "the title takes up to two lines";
        const auto needed = ui::measureText(title->effectiveText(), style, title->bounds().width());
        const ui::Point centre = hosttest::centreOnScreen(*title);
        const double top = centre.y - needed.height / 2;
        for (int line = 0; line < lines; ++line) {
            SCOPED_TRACE("line " + std::to_string(line + 1));
            const double y0 = top + needed.height * line / lines, y1 = top + needed.height * (line + 1) / lines;
            const auto band = hosttest::pixelsIn(*host_, {centre.x - needed.width / 2, y0, needed.width, y1 - y0});
            ASSERT_GT(band.width, 0);
            int ink = 0;
            for (int y = 0; y < band.height; ++y) {
                for (int x = 0; x < band.width; ++x) {
                    const auto& c = band.at(x, y);
                    if (c.red + c.green + c.blue < 1.2) ++ink;
                }
            }
            EXPECT_GT(ink, 20);
        }
    }
}

// Where a view lies on the screen (points).
ui::Rect rectOnScreen(const ui::View& view) {
    ui::Rect r = view.convertRectToView(view.bounds(), nullptr);
    ui::Point origin{};
    if (const ui::View* w = view.window()) origin = w->frame().origin;
    return {origin.x + r.x(), origin.y + r.y(), r.width(), r.height()};
}

// Texts on the narrowest screen, as the window's pixels show them: the hairlines of the
// third-party row keep the design's clearance from their caption, the agreement page's
// back arrow shows on its black bar, and the sensitive-data pop-up's title stays on its
// card, no white glyph over the dimmed backdrop beside it.
TEST_F(ClientWindowTest, TheNarrowestScreensKeepTheirTextsClearAndOnTheirGround) {
    auto login = narrowestLoginScreen();
    ASSERT_TRUE(login);

    {
        SCOPED_TRACE("the third-party row");
        auto caption = login->thirdLoginLabel();
        ASSERT_FALSE(caption->isHidden());
        const ui::Rect row = rectOnScreen(*caption);
        const double text = ui::measureText(caption->effectiveText(), caption->textStyle()).width;
        const double designGap = (100 - text) / 2;
        const double cy = std::floor(row.center().y);
        // The caption's glyphs are grey; a hairline is a faint line a row or two high, told
        // from the ground by the rows above and below it, which it does not reach.
        const auto glyphs = hosttest::pixelsIn(*host_, {row.center().x - 80, cy - 7, 160, 15});
        ASSERT_EQ(glyphs.width, 160);
        auto inked = [&](int x) {
            for (int y = 0; y < glyphs.height; ++y) {
                const auto& c = glyphs.at(x, y);
                if (std::min({c.red, c.green, c.blue}) < 0.8) return true;
            }
            return false;
        };
        auto lined = [&](int x) {
            for (int y = 6; y <= 8; ++y) {
                bool fromAbove = false, fromBelow = false;
                for (int channel = 0; channel < 3; ++channel) {
                    auto part = [&](const graphics::Color& c) { return channel == 0 ? c.red : channel == 1 ? c.green : c.blue; };
                    fromAbove |= std::abs(part(glyphs.at(x, y)) - part(glyphs.at(x, 2))) > 0.015;
                    fromBelow |= std::abs(part(glyphs.at(x, y)) - part(glyphs.at(x, 12))) > 0.015;
                }
                if (fromAbove && fromBelow) return true;
            }
            return false;
        };
        int first = 0, last = glyphs.width - 1;
        while (first < glyphs.width && !inked(first)) ++first;
        while (last >= 0 && !inked(last)) --last;
        ASSERT_LT(first, last) << "no caption in the window";
        // A hairline runs on; a glyph's faint edge beside the caption does not.
        int left = first - 1, right = last + 1;
        while (left >= 2 && !(lined(left) && lined(left - 1) && lined(left - 2))) --left;
        while (right + 2 < glyphs.width && !(lined(right) && lined(right + 1) && lined(right + 2))) ++right;
        ASSERT_GE(left, 2) << "no left hairline in the window";
        ASSERT_LT(right + 2, glyphs.width) << "no right hairline in the window";
        EXPECT_GE(first - left - 1, designGap - 1.5);
        EXPECT_GE(right - last - 1, designGap - 1.5);
    }

    {
        SCOPED_TRACE("the agreement page");
        login::presentAgreementPage(*login, "用户协议", std::string("<p>协议</p>"));
        auto page = waitForTop<portal::OMOutLinkViewController>();
        ASSERT_TRUE(page);
        ASSERT_TRUE(hosttest::waitFor([&] { return !page->navigationController()->isBeingPresented() && hosttest::settle(*host_); }));
        const ui::Rect button = rectOnScreen(*page->backButton());
        const auto bar = hosttest::pixelAt(*host_, button.maxX() + 4, button.center().y);
        EXPECT_LT(bar.red + bar.green + bar.blue, 0.1) << bar.description();
        const auto arrow = hosttest::pixelsIn(*host_, {std::max(0.0, button.x() - 13), button.y(), 53, button.height()});
        double brightest = 0;
        for (const auto& c : arrow.colours) brightest = std::max(brightest, std::min({c.red, c.green, c.blue}));
        EXPECT_GT(brightest, 0.9) << "the arrow's lightest ink";
        page->navigationController()->dismissViewController(false);
        ASSERT_TRUE(waitForTop<LoginViewController2>());
    }

    {
        SCOPED_TRACE("the sensitive-data pop-up");
        auto popup = UMSXMPrivacyView::showPrivacy(nullptr, nullptr);
        ASSERT_TRUE(popup && popup->window());
        ASSERT_TRUE(hosttest::settle(*host_));
        const ui::Rect card = rectOnScreen(*popup->centerView());
        const ui::Rect title = rectOnScreen(*popup->titleLabel());
        auto white = [](const hosttest::ShownPixels& p) {
            int n = 0;
            for (const auto& c : p.colours) n += std::min({c.red, c.green, c.blue}) > 0.8;
            return n;
        };
        EXPECT_GT(white(hosttest::pixelsIn(*host_, {card.x(), title.y(), card.width(), title.height()})), 20)
            << "the title shows on the card";
        EXPECT_EQ(white(hosttest::pixelsIn(*host_, {card.x() - 12, title.y(), 11, title.height()})), 0)
            << "white left of the card";
        EXPECT_EQ(white(hosttest::pixelsIn(*host_, {card.maxX() + 1, title.y(), 11, title.height()})), 0)
            << "white right of the card";
        popup->onHide();
    }
}

// The colour a page asks for the status strip shows in the window every time, asked for
// again and again while the window and the pages are busy: the portal's page animates (it
// draws every frame) and sends other calls with each request, a native view moves over it;
// the library's page is opened afresh each round and its button pressed as soon as the
// page shows, as a person would.
TEST_F(ClientWindowTest, TheStatusStripShowsEveryColourAPageAsksForWhileBusy) {
    auto home = startToThePortal();
    ASSERT_TRUE(home);
    auto web = home->webView();
    webtest::evaluate(*web, "var s = document.createElement('style');"
                            "s.textContent = '@keyframes busy { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }"
                            " #busy { position: fixed; right: 8px; bottom: 8px; width: 40px; height: 40px;"
                            " background: #8e24aa; animation: busy 0.3s linear infinite; }';"
                            "document.head.appendChild(s); var b = document.createElement('div'); b.id = 'busy';"
                            "document.body.appendChild(b); true");
    // A native view over the page that moves all the while: the window draws frame after
    // frame of its own too.
    auto mover = std::make_shared<ui::View>(ui::Rect{8, 600, 40, 40});
    mover->setBackgroundColor(graphics::Color::rgb255(0xff, 0x70, 0x43));
    home->view()->addSubview(mover);
    ui::View::animate(3600, [mover] { mover->setFrame({120, 600, 40, 40}); });
    // The strip's middle, above the pages in both screens.
    const double x = 187, y = 8;
    const auto colourOf = [](const std::string& hex) {
        return graphics::Color::rgb255(std::stoi(hex.substr(1, 2), nullptr, 16), std::stoi(hex.substr(3, 2), nullptr, 16),
                                       std::stoi(hex.substr(5, 2), nullptr, 16));
    };
    const char* colours[] = {"#1e88e5", "#fdd835", "#43a047", "#ff7043"};
    const auto red = colourOf("#e53935");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        // The portal's own request, among others.
        const std::string colour = colours[round % 4];
        webtest::evaluate(*web, "portalCall('getAppInfo', {}); portalCall('changeStatusColor', {color: '" + colour +
                                    "'}); portalCall('detectOnline', {}); true");
        ASSERT_TRUE(hosttest::showsColour(*host_, x, y, colourOf(colour)));

        // The library's page, its button pressed once the page shows.
        clickInPage(*web, "miniProgram");
        std::shared_ptr<portal::OLMiniProgramStyleViewController> mini;
        ASSERT_TRUE(hosttest::waitFor([&] {
            mini = std::dynamic_pointer_cast<portal::OLMiniProgramStyleViewController>(home->presentedViewController());
            return mini && !mini->isBeingPresented();
        }));
        ASSERT_TRUE(webtest::waitForLoad(*mini->webView(), server->baseUrl() + "/portal/mini.html"));
        ASSERT_TRUE(hosttest::waitFor([&] {
            return webtest::evaluate(*mini->webView(), "document.readyState") == nlohmann::json("complete");
        }));
        clickInPage(*mini->webView(), "statusRed");
        ASSERT_TRUE(hosttest::waitFor([&] {
            return webtest::evaluate(*mini->webView(), "document.getElementById('said').textContent") ==
                   nlohmann::json("已请求状态栏颜色 #e53935");
        }));
        ASSERT_TRUE(hosttest::showsColour(*host_, x, y, red));
        clickInPage(*mini->webView(), "close");
        ASSERT_TRUE(hosttest::waitFor([&] { return !home->presentedViewController(); }));
        // Back on the portal, its own colour.
        ASSERT_TRUE(hosttest::showsColour(*host_, x, y, colourOf(colour)));
    }
}

}  // namespace

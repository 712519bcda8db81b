// The whole road a new user walks, in the desktop window with pointer and keys coming
// from the X server: first launch, launch ad, consent tip, guide, consent sheet, school
// chooser, password login, the portal in its live web view, every tile of the portal
// with the outside services answered from the host's side panel, the login page, log-out,
// a second sign-in, and a relaunch over the same container and secure store that goes
// straight back to the portal with the stored token.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "login/ChooseSchoolViewController.h"
#include "login/LoginViewController2.h"
#include "network/BaseRequestManager.h"
#include "login/JurisdictionNoticeView.h"
#include "onboarding/UserGuideAuthorizationTipView.h"
#include "onboarding/UserGuideViewController.h"
#include "common/ui/OMToast.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/graphics/Image.h"
#include "platform/host/HostPrivate.h"
#include "platform/host/HostWindow.h"
#include "platform/host/SidePanel.h"
#include "platform/kits/hud/ProgressHUD.h"
#include "platform/kits/location/LocationManager.h"
#include "platform/kits/photos/PhotoAlbum.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/PhotoGridViewController.h"
#include "platform/kits/scan/ScanKit.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/kits/share/ShareKit.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Screen.h"
#include "portal/OLMiniProgramStyleViewController.h"
#include "portal/OMOutLinkLandscapeViewController.h"
#include "portal/STHomeViewController.h"
#include "services/share/OMShareView.h"
#include "services/scan/WCQRCodeScanningVC.h"
#include "tests/app/AppTestSupport.h"
#include "tools/platform-server/UploadService.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/host/HostTestSupport.h"
#include "tests/platform/web/WebTestSupport.h"

using nlohmann::json;

namespace {

class ClientRoadTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
        net::Reachability::shared().setOverride(net::Reachability::Status::Reachable);
    }
    void TearDown() override {
        if (auto home = homeScreen()) {
            bool cleared = false;
            home->webView()->deleteCookies({"lm", "tlm", "jqlgin"}, [&] { cleared = true; });
            webtest::waitFor([&] { return cleared; });
        }
        host.reset();
        net::Reachability::shared().setOverride(std::nullopt);
        wechat::WechatSimulator::setLinkOpener({});
        wechat::WXApi::reset();
        location::LocationSimulator::shared().reset();
        share::ShareSimulator::shared().reset();
        scan::ScanManager::shared().reset();
        scan::Camera::reset();
        AppTest::TearDown();
    }

    // The program starts: the launch-ad manager, the desktop window, then the launch.
    void startClient() {
        KELVOSplashAdManager::load();
        host = std::make_unique<host::HostWindow>(host::HostOptions{ui::mainScreenProfile(), 1, true});
        // The chat app's simulated answers come back the way the system brings links in.
        wechat::WechatSimulator::setLinkOpener([](const std::string& link, wechat::WechatSimulator::Route route) {
            return route == wechat::WechatSimulator::Route::Url ? ui::handleOpenURL(link) : ui::handleUserActivity(link);
        });
        host->show();
        launch();
        ASSERT_TRUE(webtest::waitFor([&] { return host->frameCount() > 0; }));
    }
    // What a process ends with: the windows, the delegate and every in-memory state. The
    // container (user defaults) and the secure store stay on disk.
    void endProcess() {
        if (auto home = homeScreen()) home->webView()->stopLoading();
        observations.clear();
        delegate.reset();
        host.reset();
        ui::Application::shared().reset();
        launchad::LaunchAd::shared().reset();
        push::PushKit::shared().reset();
        wechat::WXApi::reset();
        forgetSessionInMemory();
        foundation::UserDefaults::resetStandard();
        security::SecureStore::resetShared();
    }

    std::shared_ptr<portal::STHomeViewController> homeScreen() const {
        return delegate ? std::dynamic_pointer_cast<portal::STHomeViewController>(delegate->homeViewController()) : nullptr;
    }
    // A start with a stored session: the launch ad skipped, then the portal.
    std::shared_ptr<portal::STHomeViewController> startToThePortal() {
        startClient();
        answered();
        auto skip = launchad::LaunchAd::shared().skipButton();
        EXPECT_TRUE(skip);
        if (!skip) return nullptr;
        tap(*skip);
        advance(1);
        portalShown();
        return homeScreen();
    }
    std::shared_ptr<LoginViewController2> loginScreen() const {
        return std::dynamic_pointer_cast<LoginViewController2>(delegate->loginVC());
    }

    // Lets layout and drawing catch up with what changed: the frames asked for are drawn
    // (one more, when the screen moves on the manual clock).
    void frame() { ASSERT_TRUE(hosttest::drawn(*host)); }
    // Waits until every request sent so far has been answered and handled (see frame()).
    static void answered() {
        ASSERT_TRUE(hosttest::waitFor([] { return BaseRequestManager::sharedInstance()->connectItems().empty(); }));
    }
    // A finger on the middle of a view (in its window, whatever the window's level).
    void tap(const ui::View& v) {
        frame();
        ui::Point p = hosttest::centreOnScreen(v);
        hosttest::tap(*host, p.x, p.y);
        frame();
    }
    // A finger moved across the screen in small steps, then lifted.
    void swipe(ui::Point from, ui::Point to) {
        frame();
        hosttest::press(*host, from.x, from.y);
        for (int step = 1; step <= 8; ++step) {
            double t = step / 8.0;
            hosttest::moveTo(*host, from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        }
        hosttest::release(*host, to.x, to.y);
        frame();
    }
    // Typing into a field: a tap makes it first responder, then the keyboard's keys (text
    // that no key gives comes as an input method sends it).
    void type(const std::shared_ptr<ui::TextField>& field, const std::string& text, bool keys = true) {
        tap(*field);
        ASSERT_TRUE(hosttest::waitFor([&] { return field->isFirstResponder(); }));
        if (keys) {
            hosttest::typeText(*host, text);
        } else {
            hosttest::typeUnicode(*host, text);
        }
        ASSERT_TRUE(hosttest::waitFor([&] { return field->text() == text; })) << field->text();
    }
    // A press on a button of a page where the window shows it.
    void clickInPage(web::WebView& web, const std::string& id) {
        auto rect = webtest::evaluate(web, "JSON.stringify(document.getElementById(" + json(id).dump() +
                                               ").getBoundingClientRect())");
        ASSERT_TRUE(rect && rect->is_string()) << id;
        json r = json::parse(rect->get<std::string>());
        ui::Rect inWindow = web.convertRectToView(web.bounds(), nullptr);
        frame();
        hosttest::tap(*host, inWindow.x() + r["x"].get<double>() + r["width"].get<double>() / 2,
                      inWindow.y() + r["y"].get<double>() + r["height"].get<double>() / 2);
        frame();
    }
    void clickPortalButton(const std::string& id) { clickInPage(*homeScreen()->webView(), id); }
    // What the portal shows as the latest answer of this name ("" before any).
    std::string portalText(const std::string& name) {
        auto text = webtest::evaluate(*homeScreen()->webView(), "portalText(" + json(name).dump() + ")");
        return text && text->is_string() ? text->get<std::string>() : "";
    }
    // Waits, letting the manual clock run in small steps, until the portal shows an answer
    // of this name that starts with `prefix`; the text shown.
    std::string portalShows(const std::string& name, const std::string& prefix) {
        std::string text;
        bool seen = hosttest::waitFor([&] {
            advance(0.05);
            text = portalText(name);
            return text.rfind(prefix, 0) == 0;
        }, 90);
        EXPECT_TRUE(seen) << name << " shows: " << text << " on "
                          << webtest::evaluate(*homeScreen()->webView(), "location.href + ' ' + document.getElementById('results').textContent").value_or(json()).dump();
        return text;
    }
    // How many codes the portal has been given.
    int qrAnswers() {
        auto n = webtest::evaluate(*homeScreen()->webView(),
                                   "portalLog.filter(function (e) { return e.page === 'onQrResult2H5'; }).length");
        return n && n->is_number() ? n->get<int>() : -1;
    }
    // A picture chosen on the side panel as what the camera sees.
    void showToCamera(const std::string& file) {
        GtkWidget* chooser = host::findNamed(host::panelBox(*host), "camera-image");
        ASSERT_TRUE(chooser);
        ASSERT_TRUE(gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), file.c_str()));
        ASSERT_TRUE(hosttest::waitFor([&] {
            char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            bool same = chosen && file == chosen;
            g_free(chosen);
            return same;
        }));
        g_signal_emit_by_name(chooser, "file-set");
        EXPECT_TRUE(hosttest::waitFor([&] { return panelStatus("camera-status") == "shown to the camera"; }));
    }
    // Lets the manual clock run in small steps until `pred` holds.
    bool until(const std::function<bool()>& pred) {
        return hosttest::waitFor([&] {
            advance(0.05);
            return pred();
        }, 90);
    }
    // A control of the host's side panel pressed where the window shows it; the panel is
    // scrolled to it first, as a person would.
    void pressPanel(const std::string& name) {
        GtkWidget* panel = host::panelBox(*host);
        GtkWidget* w = host::findNamed(panel, name);
        ASSERT_TRUE(w) << name;
        GtkAllocation a;
        gtk_widget_get_allocation(w, &a);
        if (GtkWidget* scroller = gtk_widget_get_ancestor(panel, GTK_TYPE_SCROLLED_WINDOW)) {
            int x = 0, y = 0;
            gtk_widget_translate_coordinates(w, panel, 0, 0, &x, &y);
            gtk_adjustment_clamp_page(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)), y, y + a.height);
        }
        frame();
        int x = 0, y = 0;
        ASSERT_TRUE(gtk_widget_translate_coordinates(w, host::screenArea(*host), a.width / 2, a.height / 2, &x, &y));
        hosttest::tap(*host, x, y);
        frame();
    }
    // A press on a picker cell's picture, clear of its select button (its upper right).
    void pressPicture(const ui::View& cell) {
        frame();
        ui::Point centre = hosttest::centreOnScreen(cell);
        hosttest::tap(*host, centre.x - cell.bounds().width() / 4, centre.y + cell.bounds().height() / 4);
        frame();
    }
    std::string panelStatus(const std::string& name) {
        return gtk_label_get_text(GTK_LABEL(host::findNamed(host::panelBox(*host), name)));
    }
    // The toast's text, when one shows.
    std::optional<std::string> toastText() {
        auto toast = delegate->window()->viewWithTag(OMToast::kToastTag);
        if (!toast) return std::nullopt;
        std::function<std::optional<std::string>(ui::View&)> find = [&](ui::View& v) -> std::optional<std::string> {
            if (auto l = dynamic_cast<ui::Label*>(&v); l && !l->text().empty()) return l->text();
            for (auto& sub : v.subviews()) {
                if (auto t = find(*sub)) return t;
            }
            return std::nullopt;
        };
        return find(*toast);
    }
    static std::shared_ptr<OMShareView> sharePanel() {
        for (auto& w : ui::Application::shared().windows()) {
            for (auto& v : w->subviews()) {
                if (auto p = std::dynamic_pointer_cast<OMShareView>(v)) return p;
            }
        }
        return nullptr;
    }
    // The portal's link share tile: its panel, shown as the client draws it.
    std::shared_ptr<OMShareView> openLinkShare() {
        clickPortalButton("linkShare");
        std::shared_ptr<OMShareView> panel;
        if (!until([&] { return (panel = sharePanel()) != nullptr; })) return nullptr;
        advance(1);
        EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the share panel"));
        return panel;
    }
    template <class T>
    std::shared_ptr<T> presentedOverHome() {
        return std::dynamic_pointer_cast<T>(homeScreen()->presentedViewController());
    }
    static bool sameColour(const std::optional<graphics::Color>& a, const graphics::Color& b) {
        return a && hosttest::near(*a, b, 1.0 / 255);
    }

    void everyTileOfThePortal();
    void pictureHeldAndSaved();
    void landscapeTimetable();
    // The app-info answer the page shows after its #appInfo button (none before).
    std::optional<json> shownAppInfo() {
        auto text = webtest::evaluate(*homeScreen()->webView(), "document.getElementById('answer').textContent");
        if (!text || !text->is_string() || text->get<std::string>().empty()) return std::nullopt;
        return json::parse(text->get<std::string>(), nullptr, false);
    }
    // The portal shown and loaded; the request that loaded it.
    platformserver::ReceivedRequest portalShown() {
        EXPECT_EQ(rootName(), "STHomeViewController");
        auto home = homeScreen();
        if (!home) return {};
        EXPECT_TRUE(webtest::waitForLoad(*home->webView(), server->baseUrl() + "/portal/index.html?site=bjsz"));
        platformserver::ReceivedRequest last;
        for (auto& r : server->requests()) {
            if (r.path == "/portal/index.html") last = r;
        }
        return last;
    }
    static std::set<std::string> cookieNames(const platformserver::ReceivedRequest& r) {
        std::set<std::string> names;
        std::string header = r.header("Cookie").value_or("");
        for (std::size_t at = 0; at < header.size();) {
            std::size_t end = header.find("; ", at);
            if (end == std::string::npos) end = header.size();
            names.insert(header.substr(at, header.find('=', at) - at));
            at = end + 2;
        }
        return names;
    }
    // School already chosen: account, password, the agreement box, the login button;
    // `beforeSwitch` runs once signed in, before the screen switches to the portal.
    void signIn(const std::function<void()>& beforeSwitch = {}) {
        auto login = loginScreen();
        type(login->accountField(), "bjsz2023001");
        type(login->passWordField(), "Kelvo#2023");
        if (!login->userInstructionsBtn()->isSelected()) tap(*login->userInstructionsBtn());
        ASSERT_TRUE(login->userInstructionsBtn()->isSelected());
        tap(*login->loginBtn());
        answered();
        ASSERT_TRUE(LoginModel::sharedInstance().isLogin());
        if (beforeSwitch) beforeSwitch();
        advance(0.25);
        frame();
    }

    std::unique_ptr<host::HostWindow> host;
};

TEST_F(ClientRoadTest, FirstLaunchToThePortalLogOutAndRelaunchStraightBack) {
    startClient();
    auto& defaults = foundation::UserDefaults::standard();
    auto& store = LoginModel::sharedInstance();

    // The launch window shows the launch picture, not a blank page, until the ad comes.
    auto launchPicture = launchad::LaunchAd::shared().launchImageView();
    ASSERT_TRUE(launchPicture);
    ASSERT_TRUE(launchPicture->image());
    const auto& picture = *launchPicture->image();
    EXPECT_FALSE(hosttest::near(picture.pixelAt(picture.pixelWidth() / 2, picture.pixelHeight() * 2 / 5),
                                graphics::Color::white()));

    // The launch ad came in time and is skipped.
    answered();
    auto& ad = launchad::LaunchAd::shared();
    ASSERT_TRUE(ad.skipButton());
    tap(*ad.skipButton());
    advance(1);
    ASSERT_FALSE(ad.window());

    // The consent tip lies over the guide and is agreed to.
    auto window = delegate->window();
    ASSERT_EQ(window->subviews().size(), 2u);
    auto guideView = window->subviews()[1];
    auto tip = std::dynamic_pointer_cast<UserGuideAuthorizationTipView>(guideView->subviews().back());
    ASSERT_TRUE(tip);
    tap(*tip->agreeButton());
    EXPECT_FALSE(tip->superview());
    EXPECT_TRUE(defaults.boolForKey("UserGuideAuthorizationTip"));

    // The guide: two swipes to its last page, then its start button.
    auto guideScroll = std::dynamic_pointer_cast<ui::ScrollView>(guideView->subviews()[0]);
    ASSERT_TRUE(guideScroll);
    for (int page = 1; page <= 2; ++page) {
        swipe({320, 400}, {40, 400});
        advance(1);
        EXPECT_EQ(guideScroll->contentOffset().x, page * 375.0);
    }
    ui::Button* start = nullptr;
    for (auto& v : guideScroll->subviews()) {
        if (auto* b = dynamic_cast<ui::Button*>(v.get())) start = b;
    }
    ASSERT_TRUE(start);
    tap(*start);
    advance(UserGuideViewController::kFadeDuration);
    EXPECT_FALSE(guideView->superview());
    EXPECT_TRUE(defaults.boolForKey("launched"));

    // The login screen's consent sheet, agreed to.
    ASSERT_EQ(rootName(), "nav:LoginViewController2");
    auto login = loginScreen();
    std::shared_ptr<JurisdictionNoticeView> sheet;
    for (auto& v : login->view()->subviews()) {
        if (auto s = std::dynamic_pointer_cast<JurisdictionNoticeView>(v)) sheet = s;
    }
    ASSERT_TRUE(sheet);
    tap(*sheet->checkButton());
    advance(1);
    EXPECT_TRUE(defaults.boolForKey("JurisdictionNotice"));

    // The school chooser, its list from the server, the row of the school.
    tap(*login->chooseSchoolLabel());
    advance(1);
    auto nav = delegate->loginViewController();
    auto chooserNav = std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
    ASSERT_TRUE(chooserNav);
    auto chooser = std::dynamic_pointer_cast<ChooseSchoolViewController>(chooserNav->topViewController());
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(webtest::waitFor([&] { return !chooser->sortedModelArr().empty(); }));
    advance(1);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the school chooser"));
    // The list is long: the school is searched by name.
    type(chooser->searchBar()->searchField(), "第四中学", false);
    std::optional<ui::IndexPath> row;
    ASSERT_TRUE(webtest::waitFor([&] {
        const auto& groups = chooser->resultData();
        for (std::size_t s = 0; s < groups.size(); ++s) {
            for (std::size_t r = 0; r < groups[s].size(); ++r) {
                if (groups[s][r]->aName == json("北京市第四中学")) row = ui::IndexPath{long(s), long(r)};
            }
        }
        return row.has_value();
    }));
    auto table = chooser->tableView();
    chooser->view()->layoutIfNeeded();
    ui::Rect rowRect = table->convertRectToView(table->rectForRowAtIndexPath(*row), nullptr);
    ASSERT_LT(rowRect.maxY(), 667) << "the row is on the screen";
    frame();
    hosttest::tap(*host, rowRect.center().x, rowRect.center().y);
    frame();
    advance(1);
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_EQ(login->chooseSchoolLabel()->text(), "北京市第四中学");

    // Password login; the portal loads with the session cookies.
    signIn();
    auto firstPortal = portalShown();
    EXPECT_EQ(cookieNames(firstPortal), (std::set<std::string>{"lm", "tlm", "jqlgin"}));
    EXPECT_EQ(received("login4H5").size(), 1u);
    EXPECT_EQ(queryOf(received("login4H5")[0])["user_code"], "bjsz2023001");

    // Every tile of the portal, answered through the window and the side panel.
    everyTileOfThePortal();

    // The login page tile: the login screen, marked as a log-out; signed in again.
    clickPortalButton("loginPage");
    ASSERT_TRUE(webtest::waitFor([&] { return !store.isLogin(); }));
    EXPECT_EQ(rootName(), "nav:LoginViewController2");
    EXPECT_TRUE(store.isLoginOut());
    signIn();
    portalShown();

    // A button of the page calls a handler through the bridge; the answer reaches the page.
    clickPortalButton("appInfo");
    ASSERT_TRUE(webtest::waitFor([&] { return shownAppInfo().has_value(); }));
    json info = *shownAppInfo();
    const std::string clientCode = info.value("client_code", "");
    EXPECT_FALSE(clientCode.empty());
    ASSERT_TRUE(store.userModel());
    EXPECT_EQ(info["site_id"], json(store.userModel()->site_id.value_or("")));

    // The page's log-out button: back to the login screen, the session forgotten.
    clickPortalButton("logout");
    ASSERT_TRUE(webtest::waitFor([&] { return !store.isLogin(); }));
    EXPECT_EQ(rootName(), "nav:LoginViewController2");
    EXPECT_TRUE(session::savedSessionCookies().empty());
    EXPECT_TRUE(session::sharedSessionCookies().empty());
    EXPECT_TRUE(store.login_token()) << "the token stays for the next start";

    // Signed in again (the school is remembered), the client is closed on the portal.
    EXPECT_EQ(loginScreen()->chooseSchoolLabel()->text(), "北京市第四中学");
    signIn();
    portalShown();
    endProcess();
    server->clearRequests();

    // The relaunch: the placeholder, the token re-login, the portal; no guide, no login screen.
    startClient();
    EXPECT_EQ(rootName(), "ViewController");
    EXPECT_EQ(delegate->window()->subviews().size(), 1u);
    answered();
    ASSERT_EQ(received("login4H5").size(), 1u);
    auto q = queryOf(received("login4H5")[0]);
    EXPECT_EQ(q["login_token"], "tok-u1001-7f3a");
    EXPECT_EQ(q.count("user_code"), 0u);
    advance(0.25);
    frame();
    EXPECT_EQ(rootName(), "STHomeViewController");
    // The launch ad over it takes every press until it is skipped.
    ASSERT_TRUE(launchad::LaunchAd::shared().skipButton());
    tap(*launchad::LaunchAd::shared().skipButton());
    advance(1);
    auto relaunchedPortal = portalShown();
    EXPECT_EQ(cookieNames(relaunchedPortal), (std::set<std::string>{"lm", "tlm", "jqlgin"}));
    // The device keeps its identifier across starts.
    clickPortalButton("appInfo");
    ASSERT_TRUE(webtest::waitFor([&] { return shownAppInfo().has_value(); }));
    EXPECT_EQ(shownAppInfo()->value("client_code", ""), clientCode);
}


// The portal's tiles, each pressed where the window shows it; what a person would see
// on the page (or over it) after each one.
void ClientRoadTest::everyTileOfThePortal() {
    auto home = homeScreen();
    ASSERT_TRUE(home);
    auto web = home->webView();
    // The school's name, and the picture a long press is for.
    EXPECT_EQ(webtest::evaluate(*web, "document.getElementById('title').textContent"), json("北京市第四中学"));
    EXPECT_TRUE(webtest::waitFor([&] {
        return webtest::evaluate(*web, "document.getElementById('campus').naturalWidth") == json(640);
    }));

    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the portal"));

    // Answers that come back at once.
    clickPortalButton("requestUrl");
    EXPECT_EQ(portalShows("getRequestUrl", "http"), server->hostUrl("vw") + "bjsz");
    clickPortalButton("online");
    EXPECT_EQ(portalShows("detectOnline", "在线"), "在线（1）");
    clickPortalButton("statusColor");
    const auto blue = graphics::Color::rgb255(0x1e, 0x88, 0xe5);
    EXPECT_TRUE(until([&] { return sameColour(home->statusBar()->backgroundColor(), blue); }));
    // The switch is handled once a later call is answered: the bridge answers in order.
    const auto appInfoAnswers = [&] {
        auto n = webtest::evaluate(*web, "portalLog.filter(function (e) { return e.handler === 'getAppInfo'; }).length");
        return n && n->is_number() ? n->get<int>() : -1;
    };
    const int answersBefore = appInfoAnswers();
    clickPortalButton("longPressSave");
    webtest::evaluate(*web, "portalCall('getAppInfo', {}); true");
    ASSERT_TRUE(until([&] { return appInfoAnswers() == answersBefore + 1; }));
    pictureHeldAndSaved();

    // The scanner opens on what the camera sees: the sign-in code chosen on the panel
    // before it opened is read at once and reaches the page.
    const std::string code = (std::filesystem::path(testsupport::sourceDir()) / "tools/platform-server/pictures/checkin-code.png").string();
    showToCamera(code);
    const int qrBefore = qrAnswers();
    clickPortalButton("scan");
    ASSERT_TRUE(until([&] { return qrAnswers() == qrBefore + 1; }));
    EXPECT_EQ(portalShows("onQrResult2H5", "扫码结果："), "扫码结果：KELVO-CHECKIN:bjsz:高一(3)班:2026-09-01");
    EXPECT_TRUE(until([&] { return !home->presentedViewController(); }));

    // The location asked for is given on the panel.
    clickPortalButton("location");
    ASSERT_TRUE(until([&] { return location::LocationSimulator::shared().pendingCount() == 1; }));
    pressPanel("location-fix");
    EXPECT_EQ(panelStatus("location-status"), "delivered");
    EXPECT_EQ(portalShows("onGetBDLocation", "中国"), "中国北京市北京市西城区西什库大街北京市第四中学（39.928900, 116.372900）获取成功");

    // Photos: the choice sheet, then the picker's grid of the album, at the page's limit of
    // two. Two photos pressed cover the rest and a third press is refused; cancel leaves with
    // nothing sent. Opened again, two photos pressed and its done button: they are uploaded
    // to the platform and their records reach the page.
    const auto album = std::filesystem::path(picker::PhotoLibrary::shared().folder());
    std::filesystem::create_directories(album);
    const std::vector<std::string> picks{"notice.png", "campus.jpg"};
    const std::string third = "logo.png";
    std::multiset<std::string> pickedBytes;
    for (const auto& name : {picks[0], picks[1], third}) {
        const auto from = std::filesystem::path(testsupport::sourceDir()) / "tools/platform-server/pictures" / name;
        std::filesystem::copy_file(from, album / name, std::filesystem::copy_options::overwrite_existing);
        if (name != third) pickedBytes.insert(foundation::readFile(from.string()).value_or(""));
    }
    auto uploadCalls = [&] {
        std::size_t n = 0;
        for (const auto& r : server->requests()) {
            if (platformserver::UploadService::handles(r.path)) ++n;
        }
        return n;
    };
    auto slicingAnswers = [&] {
        auto log = webtest::evaluate(*web, "JSON.stringify(portalLog.filter(function (e) { return e.page === 'onSlicingUpload'; }))");
        return log && log->is_string() ? json::parse(log->get<std::string>()) : json();
    };
    std::shared_ptr<picker::ImagePickerController> pick;
    std::shared_ptr<picker::PhotoGridViewController> grid;
    std::shared_ptr<ui::AlertController> sheet;
    auto openPicker = [&] {
        clickPortalButton("uploadPhotos");
        ASSERT_TRUE(until([&] { return (sheet = presentedOverHome<ui::AlertController>()) != nullptr; }));
        EXPECT_EQ(sheet->message(), "请选择上传方式");
        advance(1);
        EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the upload choice sheet"));
        tap(*sheet->buttonForAction(0));
        ASSERT_TRUE(until([&] { return (pick = picker::ImagePickerController::current()) != nullptr; }));
        // The page's limit and theme colour.
        EXPECT_EQ(pick->maxImagesCount, 2);
        EXPECT_TRUE(sameColour(pick->naviBgColor, graphics::Color::rgb255(0x3d, 0xd1, 0x87)));
        ASSERT_TRUE(until([&] {
            grid = pick->gridViewController();
            return grid && grid->isViewLoaded() && grid->isAlbumLoaded() && grid->thumbnailsSettled() &&
                   !pick->isBeingPresented();
        }));
        advance(1);
        EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the picker"));
        EXPECT_TRUE(pick->selectedAssets().empty());
    };
    auto pressPicks = [&] {
        for (const auto& name : picks) {
            SCOPED_TRACE(name);
            auto cell = grid->cellForAsset(name);
            ASSERT_TRUE(cell);
            pressPicture(*cell);
        }
        ASSERT_EQ(pick->selectedAssets().size(), 2u);
        EXPECT_EQ(pick->selectedAssets()[0]->localIdentifier, picks[0]);
        EXPECT_EQ(pick->selectedAssets()[1]->localIdentifier, picks[1]);
    };
    const std::size_t uploadCallsBefore = uploadCalls();
    openPicker();
    if (HasFatalFailure()) return;
    pressPicks();
    if (HasFatalFailure()) return;
    // Every other photo in view is covered; the picked are not.
    std::size_t covered = 0;
    for (const auto& asset : grid->models()) {
        SCOPED_TRACE(asset->localIdentifier);
        auto cell = grid->cellForAsset(asset->localIdentifier);
        if (!cell) continue;
        bool picked = std::find(picks.begin(), picks.end(), asset->localIdentifier) != picks.end();
        EXPECT_EQ(cell->isCovered(), !picked);
        if (cell->isCovered()) ++covered;
    }
    EXPECT_GE(covered, 1u);
    auto thirdCell = grid->cellForAsset(third);
    ASSERT_TRUE(thirdCell);
    pressPicture(*thirdCell);
    EXPECT_EQ(pick->selectedAssets().size(), 2u) << "a third press is refused";
    auto cancel = pick->navigationBar()->rightView();
    ASSERT_TRUE(cancel);
    tap(*cancel);
    EXPECT_TRUE(until([&] { return !home->presentedViewController(); }));
    pick.reset();
    grid.reset();
    ASSERT_TRUE(until([&] { return !picker::ImagePickerController::current(); })) << "the left picker is still held";
    advance(1);
    answered();
    EXPECT_EQ(uploadCalls(), uploadCallsBefore) << "cancel sends nothing";
    auto afterCancel = slicingAnswers();
    EXPECT_TRUE(afterCancel.is_array() && afterCancel.empty()) << "cancel answers the page: " << afterCancel.dump();

    openPicker();
    if (HasFatalFailure()) return;
    pressPicks();
    if (HasFatalFailure()) return;
    tap(*grid->doneButton());
    pick.reset();
    grid.reset();
    portalShows("onSlicingUpload", "已上传 2 个文件");
    auto calls = slicingAnswers();
    ASSERT_TRUE(calls.is_array());
    ASSERT_EQ(calls.size(), 1u);
    auto records = json::parse(calls[0]["data"]["result"].get<std::string>());
    ASSERT_EQ(records.size(), 2u);
    // The platform holds the two pictures picked, as they are in the album.
    std::multiset<std::string> uploadedBytes;
    for (const auto& record : records) {
        SCOPED_TRACE(record.dump());
        auto object = server->upload().object(record.value("filePath", ""));
        ASSERT_TRUE(object);
        uploadedBytes.insert(*object);
    }
    EXPECT_TRUE(uploadedBytes == pickedBytes) << "the uploaded files are not the picked photos";
    EXPECT_TRUE(until([&] { return !home->presentedViewController(); }));

    // Video: the same sheet, left with its cancel action; nothing is uploaded.
    const std::size_t uploadCallsBeforeVideo = uploadCalls();
    clickPortalButton("uploadVideo");
    ASSERT_TRUE(until([&] { return (sheet = presentedOverHome<ui::AlertController>()) != nullptr; }));
    EXPECT_EQ(sheet->message(), "请选择上传方式");
    advance(1);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the video upload sheet"));
    tap(*sheet->buttonForAction(2));
    EXPECT_TRUE(until([&] { return !home->presentedViewController(); }));
    advance(1);
    answered();
    EXPECT_EQ(uploadCalls(), uploadCallsBeforeVideo) << "cancel sends nothing";

    // A link shared to the chat app; the chat app's answer comes from the panel.
    auto& chat = share::ShareSimulator::shared();
    std::shared_ptr<OMShareView> panel = openLinkShare();
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->itemButtons().size(), 3u);
    tap(*panel->itemButtons()[0]);
    ASSERT_TRUE(until([&] { return chat.pendingCount() == 1; }));
    EXPECT_EQ(chat.requests().back().params.title, "开学通知");
    pressPanel("share-success");
    EXPECT_EQ(panelStatus("share-status"), "delivered");
    EXPECT_TRUE(until([&] { return toastText() == std::optional<std::string>("分享成功！"); }));
    advance(0.5);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the toast"));
    advance(5);

    // The campus picture: saved to the album from the image share panel, then shared.
    const auto saved = photos::PhotoAlbum::savedFiles().size();
    clickPortalButton("imageShare");
    ASSERT_TRUE(until([&] { return (panel = sharePanel()) && panel->shareImageView()->image(); }));
    advance(1);
    ASSERT_EQ(panel->itemButtons().size(), 4u);
    tap(*panel->itemButtons()[3]);
    EXPECT_TRUE(until([&] { return photos::PhotoAlbum::savedFiles().size() == saved + 1; }));
    EXPECT_TRUE(until([&] { return toastText() == std::optional<std::string>("保存成功"); }));
    advance(5);
    EXPECT_TRUE(until([&] { return !sharePanel(); }));
    clickPortalButton("imageShare");
    ASSERT_TRUE(until([&] { return (panel = sharePanel()) && panel->shareImageView()->image(); }));
    advance(1);
    tap(*panel->itemButtons()[1]);
    ASSERT_TRUE(until([&] { return chat.pendingCount() == 1; }));
    pressPanel("share-success");
    EXPECT_TRUE(until([&] { return toastText() == std::optional<std::string>("分享成功！"); }));
    advance(5);

    // The library's mini-program style page: its own handlers colour its strip and close it.
    clickPortalButton("miniProgram");
    std::shared_ptr<portal::OLMiniProgramStyleViewController> mini;
    ASSERT_TRUE(until([&] { return (mini = presentedOverHome<portal::OLMiniProgramStyleViewController>()) != nullptr; }));
    advance(1);
    ASSERT_TRUE(webtest::waitForLoad(*mini->webView(), server->baseUrl() + "/portal/mini.html"));
    clickInPage(*mini->webView(), "statusRed");
    EXPECT_TRUE(until([&] { return sameColour(mini->statusBar()->backgroundColor(), graphics::Color::rgb255(0xe5, 0x39, 0x35)); }));
    clickInPage(*mini->webView(), "close");
    EXPECT_TRUE(until([&] { return !home->presentedViewController(); }));
    // The portal's own colour is back on its strip.
    EXPECT_TRUE(until([&] { return sameColour(home->statusBar()->backgroundColor(), blue); }));

    // The timetable turns the screen; the portal comes back upright, its tiles where they were.
    landscapeTimetable();

    // Chat authorisation agreed on the panel: the code reaches the page.
    clickPortalButton("chatAuth");
    ASSERT_TRUE(until([&] { return wechat::WXApi::pendingRequests().size() == 1; }));
    pressPanel("chat-agree");
    EXPECT_EQ(panelStatus("chat-status"), "delivered");
    EXPECT_EQ(portalShows("onWechatResult2H5", "授权码："), "授权码：sim-code");

    // Quick login: a token re-login, then the page it names.
    server->clearRequests();
    clickPortalButton("quickLogin");
    const std::string quick = server->baseUrl() + "/portal/index.html?site=bjsz&from=quick";
    ASSERT_TRUE(until([&] { return web->url() == quick && !web->isLoading(); }));
    EXPECT_EQ(received("login4H5").size(), 1u);
    ASSERT_TRUE(webtest::waitFor([&] {
        auto note = webtest::evaluate(*web, "document.getElementById('quick').textContent");
        return note && note->is_string() && note->get<std::string>().rfind("快速登录成功", 0) == 0;
    }));
}

// Signed out and in again five times, by the login page tile and the page's log-out button
// in turn: each time the window shows the live portal as WebKit itself draws the page.
TEST_F(ClientRoadTest, SigningOutAndInAgainShowsThePortalEachTime) {
    storeSignedIn();
    seenGuide();
    // The login screen's notice was agreed to on an earlier start.
    foundation::UserDefaults::standard().setBool("JurisdictionNotice", true);
    auto home = startToThePortal();
    ASSERT_TRUE(home);
    auto web = home->webView();
    auto bridgeReady = [&] {
        return webtest::evaluate(*web, "!!window.WebViewJavascriptBridge && document.getElementById('campus').complete") ==
               json(true);
    };
    ASSERT_TRUE(until(bridgeReady));
    EXPECT_TRUE(hosttest::pageShowsInWindow(*host, *web, "the portal at the start"));
    // The page's own colour for the status bar, as a person may have left it.
    clickPortalButton("statusColor");
    EXPECT_TRUE(until([&] { return sameColour(home->statusBar()->backgroundColor(), graphics::Color::rgb255(0x1e, 0x88, 0xe5)); }));
    auto& store = LoginModel::sharedInstance();
    // The portal loads again at each sign-in; a desktop's real time lets it finish before
    // the switch to it, while the login screen still shows.
    const std::string loadedAgain =
        "!window.beforeSignOut && !!window.WebViewJavascriptBridge && document.getElementById('campus').complete";
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("sign-in " + std::to_string(round + 1));
        webtest::evaluate(*web, "window.beforeSignOut = true; true");
        clickPortalButton(round % 2 ? "loginPage" : "logout");
        ASSERT_TRUE(until([&] { return !store.isLogin(); }));
        ASSERT_EQ(rootName(), "nav:LoginViewController2");
        advance(1);
        signIn([&] {
            ASSERT_TRUE(hosttest::waitFor([&] { return webtest::evaluate(*web, loadedAgain) == json(true); }));
            // Two animation frames later the web process has drawn the page.
            webtest::evaluate(*web, "window.drawn = false; requestAnimationFrame(function () {"
                                    " requestAnimationFrame(function () { window.drawn = true; }); }); true");
            ASSERT_TRUE(hosttest::waitFor([&] { return webtest::evaluate(*web, "window.drawn") == json(true); }));
        });
        if (HasFatalFailure()) return;
        ASSERT_EQ(rootName(), "STHomeViewController");
        EXPECT_TRUE(hosttest::pageShowsInWindow(*host, *web, "the portal signed in again"));
    }
}

// Each native screen a tile brings over the live portal page shows in the window as the
// client draws it: the pixels the X server has, against the client's own rendering.
TEST_F(ClientRoadTest, EveryScreenOverThePortalShowsInTheWindowAsTheClientDrawsIt) {
    storeSignedIn();
    seenGuide();
    // Agreed to on an earlier start: the chat apps take shares.
    bool consented = false;
    share::ShareConsent::uploadPrivacyPermissionStatus(true, [&](bool) { consented = true; });
    ASSERT_TRUE(until([&] { return consented; }));
    const auto album = std::filesystem::path(picker::PhotoLibrary::shared().folder());
    std::filesystem::create_directories(album);
    std::filesystem::copy_file(std::filesystem::path(testsupport::sourceDir()) / "tools/platform-server/pictures/notice.png",
                               album / "notice.png", std::filesystem::copy_options::overwrite_existing);
    auto home = startToThePortal();
    ASSERT_TRUE(home);
    auto web = home->webView();
    ASSERT_TRUE(hosttest::waitFor([&] {
        return webtest::evaluate(*web, "!!window.WebViewJavascriptBridge && document.getElementById('campus').complete") ==
               json(true);
    }));
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the portal"));

    // The upload choice sheet, then the picker it leads to.
    clickPortalButton("uploadPhotos");
    std::shared_ptr<ui::AlertController> sheet;
    ASSERT_TRUE(until([&] { return (sheet = presentedOverHome<ui::AlertController>()) != nullptr; }));
    advance(1);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the upload choice sheet"));
    tap(*sheet->buttonForAction(0));
    std::shared_ptr<picker::ImagePickerController> pick;
    ASSERT_TRUE(until([&] {
        pick = picker::ImagePickerController::current();
        auto grid = pick ? pick->gridViewController() : nullptr;
        return grid && grid->isViewLoaded() && grid->isAlbumLoaded() && grid->thumbnailsSettled() && !pick->isBeingPresented();
    }));
    advance(1);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the picker"));
    tap(*pick->navigationBar()->rightView());
    pick.reset();
    ASSERT_TRUE(until([&] { return !home->presentedViewController(); }));
    advance(1);

    // The share panel, and the toast of its answer.
    auto& chat = share::ShareSimulator::shared();
    std::shared_ptr<OMShareView> panel = openLinkShare();
    ASSERT_TRUE(panel);
    tap(*panel->itemButtons()[0]);
    ASSERT_TRUE(until([&] { return chat.pendingCount() == 1; }));
    ASSERT_TRUE(chat.answer(share::ResponseStateSuccess));
    ASSERT_TRUE(until([&] { return toastText() == std::optional<std::string>("分享成功！"); }));
    advance(0.5);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "a toast"));
    advance(5);
    ASSERT_TRUE(until([&] { return !sharePanel() && !toastText(); }));

    // The save sheet of a press held on the campus picture.
    webtest::evaluate(*web, "portalCall('setLongClickSaveImg', {able: 1}); portalCall('getAppInfo', {}); true");
    ASSERT_TRUE(hosttest::waitFor([&] {
        return webtest::evaluate(*web, "portalLog.some(function (e) { return e.handler === 'getAppInfo'; })") == json(true);
    }));
    auto box = webtest::evaluate(*web, "(function () { var r = document.getElementById('campus').getBoundingClientRect();"
                                       "return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(box && box->is_array() && box->size() == 2u);
    const ui::Rect inWindow = web->convertRectToView(web->bounds(), nullptr);
    const ui::Point pic{inWindow.x() + (*box)[0].get<double>(), inWindow.y() + (*box)[1].get<double>()};
    frame();
    hosttest::press(*host, pic.x, pic.y);
    const bool offered = until([&] { return (sheet = presentedOverHome<ui::AlertController>()) != nullptr; });
    hosttest::release(*host, pic.x, pic.y);
    ASSERT_TRUE(offered);
    advance(1);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the save sheet"));
    tap(*sheet->buttonForAction(0));
    ASSERT_TRUE(until([&] { return !home->presentedViewController(); }));
    advance(1);

    // The notice HUD over the page: a photo picked with the network off.
    net::Reachability::shared().setOverride(net::Reachability::Status::NotReachable);
    clickPortalButton("uploadPhotos");
    ASSERT_TRUE(until([&] { return (sheet = presentedOverHome<ui::AlertController>()) != nullptr; }));
    advance(1);
    tap(*sheet->buttonForAction(0));
    std::shared_ptr<picker::PhotoGridViewController> grid;
    ASSERT_TRUE(until([&] {
        pick = picker::ImagePickerController::current();
        grid = pick ? pick->gridViewController() : nullptr;
        return grid && grid->isViewLoaded() && grid->isAlbumLoaded() && grid->thumbnailsSettled() && !pick->isBeingPresented();
    }));
    advance(1);
    auto photo = grid->cellForAsset("notice.png");
    ASSERT_TRUE(photo);
    pressPicture(*photo);
    ASSERT_EQ(pick->selectedAssets().size(), 1u);
    tap(*grid->doneButton());
    pick.reset();
    grid.reset();
    std::shared_ptr<hud::ProgressHUD> notice;
    ASSERT_TRUE(until([&] {
        for (auto& w : ui::Application::shared().windows()) {
            if (auto h = hud::ProgressHUD::HUDForView(*w)) notice = h;
        }
        return notice != nullptr;
    }));
    advance(hud::ProgressHUD::kAnimationDuration);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the loading HUD"));
    net::Reachability::shared().setOverride(net::Reachability::Status::Reachable);
    advance(3);
    ASSERT_TRUE(until([&] { return !notice->superview(); }));

    // The scanner over a picture without a code stays open, over the whole screen; the
    // album's picker comes over it and the code of the photo picked there reaches the page.
    showToCamera((std::filesystem::path(testsupport::sourceDir()) / "tools/platform-server/pictures/campus.jpg").string());
    std::filesystem::copy_file(std::filesystem::path(testsupport::sourceDir()) / "tools/platform-server/pictures/checkin-code.png",
                               album / "0-checkin-code.png", std::filesystem::copy_options::overwrite_existing);
    clickPortalButton("scan");
    std::shared_ptr<WCQRCodeScanningVC> scanner;
    ASSERT_TRUE(until([&] { return (scanner = presentedOverHome<WCQRCodeScanningVC>()) != nullptr; }));
    advance(1);
    EXPECT_EQ(scanner->view()->frame(), delegate->window()->bounds());
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the scanner"));
    const int qrBeforeAlbum = qrAnswers();
    tap(*scanner->albumButton());
    ASSERT_TRUE(until([&] { return picker::ImagePickerController::current() && scanner->presentedViewController(); }));
    advance(1);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the album over the scanner"));
    pressPanel("picker-pick");
    ASSERT_TRUE(until([&] { return qrAnswers() == qrBeforeAlbum + 1; }));
    EXPECT_EQ(portalShows("onQrResult2H5", "扫码结果："), "扫码结果：KELVO-CHECKIN:bjsz:高一(3)班:2026-09-01");
    EXPECT_TRUE(until([&] { return !home->presentedViewController(); }));
    scanner.reset();
    advance(1);

    // The scanner, left with its back button.
    clickPortalButton("scan");
    ASSERT_TRUE(until([&] { return (scanner = presentedOverHome<WCQRCodeScanningVC>()) != nullptr; }));
    advance(1);
    tap(*scanner->backButton());
    EXPECT_TRUE(until([&] { return !home->presentedViewController(); }));
    EXPECT_EQ(qrAnswers(), qrBeforeAlbum + 1);
    scanner.reset();
    advance(1);

    // The landscape page, and back upright.
    landscapeTimetable();
    if (HasFatalFailure()) return;

    // The school chooser with its index, after the login page tile.
    clickPortalButton("loginPage");
    ASSERT_TRUE(until([&] { return !LoginModel::sharedInstance().isLogin(); }));
    ASSERT_EQ(rootName(), "nav:LoginViewController2");
    advance(1);
    for (auto& v : loginScreen()->view()->subviews()) {
        if (auto notice = std::dynamic_pointer_cast<JurisdictionNoticeView>(v)) tap(*notice->checkButton());
    }
    advance(1);
    tap(*loginScreen()->chooseSchoolLabel());
    std::shared_ptr<ui::NavigationController> chooserNav;
    ASSERT_TRUE(until([&] {
        return (chooserNav = std::dynamic_pointer_cast<ui::NavigationController>(
                    delegate->loginViewController()->presentedViewController())) != nullptr;
    }));
    advance(1);
    auto chooser = std::dynamic_pointer_cast<ChooseSchoolViewController>(chooserNav->topViewController());
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(until([&] { return !chooser->tableView()->sectionIndexLabels().empty(); }));
    advance(1);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the chooser with its index"));
}

// A press held still on the campus picture: the window's long press offers to save it,
// and the saved file is the whole picture, not the part the banner shows.
void ClientRoadTest::pictureHeldAndSaved() {
    auto home = homeScreen();
    ASSERT_TRUE(home);
    auto web = home->webView();
    auto box = webtest::evaluate(*web, "(function () { var r = document.getElementById('campus').getBoundingClientRect();"
                                       "return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(box && box->is_array() && box->size() == 2u);
    const ui::Rect inWindow = web->convertRectToView(web->bounds(), nullptr);
    const ui::Point pic{inWindow.x() + (*box)[0].get<double>(), inWindow.y() + (*box)[1].get<double>()};
    const auto before = photos::PhotoAlbum::savedFiles().size();
    frame();
    // Held while the clock runs past the recogniser's duration, then lifted.
    hosttest::press(*host, pic.x, pic.y);
    std::shared_ptr<ui::AlertController> sheet;
    const bool offered = until([&] { return (sheet = presentedOverHome<ui::AlertController>()) != nullptr; });
    hosttest::release(*host, pic.x, pic.y);
    ASSERT_TRUE(offered) << "no sheet after a held press";
    ASSERT_EQ(sheet->actions().size(), 2u);
    EXPECT_EQ(sheet->actions()[0]->title(), "取消");
    EXPECT_EQ(sheet->actions()[1]->title(), "保存图片");
    advance(1);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the save sheet"));
    auto save = sheet->buttonForAction(1);
    ASSERT_TRUE(save);
    tap(*save);
    ASSERT_TRUE(until([&] { return photos::PhotoAlbum::savedFiles().size() == before + 1; }));
    EXPECT_TRUE(until([&] { return !home->presentedViewController(); }));
    auto saved = graphics::Image::fromFile(photos::PhotoAlbum::savedFiles().back());
    ASSERT_TRUE(saved);
    auto natural = webtest::evaluate(*web, "[document.getElementById('campus').naturalWidth,"
                                           "document.getElementById('campus').naturalHeight]");
    ASSERT_TRUE(natural && natural->is_array() && natural->size() == 2u);
    EXPECT_EQ(saved->size(), (ui::Size{(*natural)[0].get<double>(), (*natural)[1].get<double>()}));
    EXPECT_TRUE(until([&] { return toastText() == std::optional<std::string>("保存成功"); }));
    advance(5);
}

// The timetable opens in landscape and its own button brings the portal back upright.
void ClientRoadTest::landscapeTimetable() {
    auto home = homeScreen();
    ASSERT_TRUE(home);
    const ui::Rect homeFrame = home->view()->frame();
    const ui::Rect webFrame = home->webView()->frame();
    clickPortalButton("landscape");
    std::shared_ptr<portal::OMOutLinkLandscapeViewController> timetable;
    ASSERT_TRUE(until([&] {
        return (timetable = presentedOverHome<portal::OMOutLinkLandscapeViewController>()) != nullptr;
    }));
    ASSERT_TRUE(until([&] { return host->isLandscape(); }));
    // Turned, the page is laid out again: until it draws, the window shows the page's own
    // background, never the black screen behind it.
    ASSERT_TRUE(hosttest::settle(*host));
    const ui::Point belowTable{homeFrame.height() / 2, homeFrame.width() - 20};
    EXPECT_FALSE(hosttest::near(hosttest::pixelAt(*host, belowTable.x, belowTable.y), graphics::Color::black()));
    ASSERT_TRUE(webtest::waitForLoad(*timetable->webView(), server->baseUrl() + "/portal/landscape.html"));
    advance(1);
    EXPECT_TRUE(hosttest::screenMatchesRendering(*host, "the landscape page"));
    EXPECT_EQ(timetable->webView()->frame(), (ui::Rect{0, 0, homeFrame.height(), homeFrame.width()}));
    clickInPage(*timetable->webView(), "back");
    EXPECT_TRUE(until([&] { return !home->presentedViewController() && !host->isLandscape(); }));
    timetable.reset();
    EXPECT_EQ(home->view()->frame(), homeFrame);
    EXPECT_EQ(home->webView()->frame(), webFrame);
    // The web process lays the page out for the upright width on its own time; its tiles are
    // where they were only once it has.
    EXPECT_TRUE(until([&] {
        auto width = webtest::evaluate(*home->webView(), "window.innerWidth");
        return width && width->is_number() && width->get<double>() == webFrame.width();
    }));
}

}  // namespace

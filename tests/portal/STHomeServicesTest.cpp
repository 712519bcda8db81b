// The native services behind the home screen's bridge handlers, called the way the portal
// calls them: from a page in the home screen's own web view, through its own wiring.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include "common/ui/UIColorExtension.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Canvas.h"
#include "platform/kits/location/LocationManager.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/scan/ScanKit.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/kits/share/ShareKit.h"
#include "platform/net/Reachability.h"
#include "platform/security/SecureStore.h"
#include "platform/settings/Settings.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "portal/STHomeViewController.h"
#include "services/scan/WCQRCodeScanningVC.h"
#include "services/share/OMShareSDKTool.h"
#include "services/share/OMShareView.h"
#include "session/AppShell.h"
#include "session/LoginModel.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/platform-server/PlatformServer.h"
#include "tools/platform-server/UploadService.h"

using namespace webtest;
using nlohmann::json;

namespace {

// Application delegate whose backGroundloginInWithRefresh does not sign in: it keeps each success
// callback so a test decides when the re-login finishes. The other shell calls do nothing, and the
// failure count always reads as zero.
struct Shell : ui::ApplicationDelegate, session::AppShell {
    // Success callbacks in the order the re-logins were asked for. None runs until a test calls
    // it, as the upload test does with the first one.
    std::vector<std::function<void()>> successes;
    int regidFailedCount() const override { return 0; }
    void setRegidFailedCount(int) override {}
    void backGroundloginInWithRefresh(bool, std::function<void()> success) override {
        successes.push_back(std::move(success));
    }
    void bindGeTuiAgain() override {}
};

// A QR code as a camera would see it: black modules on white, with a quiet zone.
std::shared_ptr<graphics::Image> qrImage(const std::string& text) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(10);
    // The image is sized from the matrix's own width and height, not from the requested 300 by
    // 300, so each matrix cell maps to exactly one 1×1 square.
    auto matrix = writer.encode(text, 300, 300);
    const int w = matrix.width(), h = matrix.height();
    return graphics::Image::create({double(w), double(h)}, 1, true, [&](graphics::Canvas& c) {
        // White goes down first, so the quiet zone and every unset module read as white. Only set
        // modules are then painted, as 1×1 black squares.
        c.fillRect({0, 0, double(w), double(h)}, graphics::Color::white());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (matrix.get(x, y)) c.fillRect({double(x), double(y), 1, 1}, graphics::Color::black());
    });
}

// The portal's side: the bridge hand-shake, the three page handlers the app calls, and a
// picture at the top left above 100 points of text.
const char* kPage = R"(<html><body style="margin:0">
<img id="pic" src="/assets/logo.png" style="width:100px;height:100px;display:block">
<p style="margin:0;height:200px">text below the picture</p>
<script>
window.log = [];
function setupWebViewJavascriptBridge(callback) {
  if (window.WebViewJavascriptBridge) { return callback(WebViewJavascriptBridge); }
  if (window.WVJBCallbacks) { return window.WVJBCallbacks.push(callback); }
  window.WVJBCallbacks = [callback];
  var f = document.createElement('iframe'); f.style.display = 'none'; f.src = 'https://__bridge_loaded__';
  document.documentElement.appendChild(f);
  setTimeout(function () { document.documentElement.removeChild(f); }, 0);
}
setupWebViewJavascriptBridge(function (bridge) {
  ['onGetBDLocation', 'onQrResult2H5', 'onSlicingUpload'].forEach(function (name) {
    bridge.registerHandler(name, function (data, reply) {
      window.log.push({page: name, data: data});
      if (reply) { reply({seen: name}); }
    });
  });
  window.call = function (name, data) {
    bridge.callHandler(name, data, function (r) { window.log.push({handler: name, reply: r}); });
  };
  window.ready = true;
});
</script></body></html>)";

// Puts a real STHomeViewController in a window on a manual clock, its web view loaded with kPage
// from a local platform server. Every simulator is reset, so each test starts with no pending
// location, scan or share work.
class STHomeServicesTest : public ::testing::Test {
protected:
    // Runs once for the suite, before the first SetUp.
    static void SetUpTestSuite() { initToolkit(); }

    void SetUp() override {
        // On the manual clock, timers and posted work run only through settle or advance, so a
        // test decides when delayed steps happen.
        foundation::MainLoop::shared().useManualClock();
        ui::Application::shared().reset();
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
        foundation::setAppHome(testsupport::makeTempDir("home"));
        foundation::UserDefaults::resetStandard();
        security::SecureStore::resetShared();
        // Set before the home screen is created, so the flag already reads true when the home
        // screen loads.
        foundation::UserDefaults::standard().setBool("JurisdictionNotice", true);
        shell = std::make_shared<Shell>();
        // The delegate is in place before the home screen exists, so a re-login asked for during
        // any test lands in shell->successes.
        ui::Application::shared().setDelegate(shell);
        pagesDir = testsupport::makeTempDir("pages");
        server.setStaticDir(pagesDir);
        // The fixture goes on only if start gives a positive result.
        ASSERT_GT(server.start(), 0);
        json hosts = server.clientSettings();
        // Each host setting the server hands out is copied into the app settings, so the app's
        // requests go to this server. Every value must be a string, or get<std::string> throws.
        for (auto it = hosts.begin(); it != hosts.end(); ++it)
            settings::Settings::shared().set(it.key(), it.value().get<std::string>());
        // The temporary ofstream flushes and closes at the end of this statement, so the page is
        // on disk before the home screen loads it.
        std::ofstream(std::filesystem::path(pagesDir) / "services.html") << kPage;
        portal = server.baseUrl() + "/static/services.html";
        auto site = std::make_shared<SiteModel>();
        site->redirect_url = portal;
        // The site info points at the page, and waitForLoad below expects that same URL.
        LoginModel::sharedInstance().setSiteInfo(site);

        location::LocationSimulator::shared().reset();
        location::LocationManager::setApiKey("key");
        scan::Camera::reset();
        scan::ScanManager::shared().reset();
        share::ShareSimulator::shared().reset();
        OMShareSDKTool::registerShareSDK();
        // Sharing is registered and its consent recorded before the home screen exists, ahead of
        // any share call.
        share::ShareConsent::uploadPrivacyPermissionStatus(true);

        window = ui::Window::create();
        home = std::make_shared<portal::STHomeViewController>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        // One second of posted work plus a layout lets the web view start its load before the wait
        // below.
        settle();
        ASSERT_TRUE(waitForLoad(*home->webView(), portal));
        // window.ready is set only inside the bridge setup callback. This wait therefore ends only
        // once the hand-shake is done and window.call exists.
        ASSERT_TRUE(waitFor([&] { return evaluate(*home->webView(), "window.ready === true") == json(true); }));
    }

    void TearDown() override {
        while (auto p = panel()) p->removeFromSuperview();
        LoginModel::sharedInstance().setSiteInfo(nullptr);
        // Clears any reachability override a test may have set.
        net::Reachability::shared().setOverride(std::nullopt);
        location::LocationSimulator::shared().reset();
        share::ShareSimulator::shared().reset();
        scan::ScanManager::shared().reset();
        scan::Camera::reset();
        // The home screen and window are released before the application and the main loop are
        // reset. The real clock is restored last, before the server stops.
        home.reset();
        window.reset();
        ui::Application::shared().reset();
        foundation::MainLoop::shared().reset();
        foundation::MainLoop::shared().useRealClock();
        settings::Settings::resetShared();
        server.stop();
    }

    void settle(double seconds = 1) {
        // Advances the manual clock, running timers and posted work that fall due, then lays out
        // so views report their new frames.
        foundation::MainLoop::shared().advance(seconds);
        window->layoutIfNeeded();
    }

    // Calls a native handler from the page.
    void call(const std::string& name, const json& data = json::object()) {
        // The expression ends in ", true", so it yields true once call has returned, whatever call
        // itself returns. The name and data are JSON-encoded, so quotes and non-ASCII text reach
        // the page intact.
        ASSERT_EQ(evaluate(*home->webView(), "call(" + json(name).dump() + ", " + data.dump() + "), true"), json(true));
    }
    json pageLog() {
        auto text = evaluate(*home->webView(), "JSON.stringify(window.log)");
        // A failed or non-string evaluation gives an empty array, not a parse error.
        return text && text->is_string() ? json::parse(text->get<std::string>()) : json::array();
    }
    // The data of every call of the page handler `name`, in order.
    json pageCalls(const std::string& name) {
        json out = json::array();
        for (auto& entry : pageLog())
            if (entry.value("page", "") == name) out.push_back(entry["data"]);
        return out;
    }
    bool waitForPageCalls(const std::string& name, std::size_t n) {
        // Succeeds once at least n calls are logged; more than n also counts.
        return waitFor([&] { return pageCalls(name).size() >= n; });
    }
    // A handler without a reply has run once a later call's reply has come back: the
    // page's calls are handled in order.
    void callAndDrain(const std::string& name, const json& data = json::object()) {
        call(name, data);
        // The size is read after the first call. For a handler that does not reply, only
        // detectOnline's logged reply can then grow the log, for example from 3 entries to 4.
        const auto before = pageLog().size();
        call("detectOnline");
        ASSERT_TRUE(waitFor([&] { return pageLog().size() > before; }));
    }

    std::shared_ptr<OMShareView> panel() {
        // Looks only at each window's direct subviews, so a panel nested deeper is not found.
        for (auto& w : ui::Application::shared().windows())
            for (auto& v : w->subviews())
                if (auto p = std::dynamic_pointer_cast<OMShareView>(v)) return p;
        return nullptr;
    }
    // A long press at a point of the window, in real time.
    void longPress(ui::Point p) {
        // A real clock makes the hold pass as wall time: 0.8 s down, then 0.5 s for a sheet to
        // appear. runUntil with a predicate that never holds simply runs for the full time.
        foundation::MainLoop::shared().useRealClock();
        window->touchDown(p);
        foundation::MainLoop::shared().runUntil([] { return false; }, 0.8);
        window->touchUp(p);
        foundation::MainLoop::shared().runUntil([] { return false; }, 0.5);
        foundation::MainLoop::shared().useManualClock();
    }
    // The web view's top in the window: the picture spans the first 100 points below it.
    double webTop() { return home->webView()->convertPointToView({0, 0}, nullptr).y; }

    // Serves the pages folder, the assets and the upload endpoints. It is started in SetUp and
    // stopped in TearDown.
    platformserver::PlatformServer server;
    std::string pagesDir;
    std::string portal;
    std::shared_ptr<Shell> shell;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<portal::STHomeViewController> home;
};

}  // namespace

// Two location requests stay pending until answered, and the answers reach the page in the order
// asked: first a success with a reverse geocode, then a failure.
TEST_F(STHomeServicesTest, LocationReachesThePageThatAskedForIt) {
    callAndDrain("getBDLocation");
    callAndDrain("getBDLocation");
    // callAndDrain ensures both requests reached the simulator before they are counted.
    ASSERT_EQ(location::LocationSimulator::shared().pendingCount(), 2u);
    // Coordinates go out with six decimals: 30.2741499 becomes "30.274150" and 120.1551 becomes
    // "120.155100". The address is the six geocode parts joined with no separator.
    location::LocationSimulator::shared().answer(location::Coordinate{30.2741499, 120.1551},
                                                 location::ReGeocode{"中国", "浙江省", "杭州市", "西湖区", "文三路", "黄龙"},
                                                 std::nullopt);
    // An answer carrying only an error must yield a result whose code is "-1".
    location::LocationSimulator::shared().answer(std::nullopt, std::nullopt, location::LocationError{2, "定位失败"});
    settle();
    ASSERT_TRUE(waitForPageCalls("onGetBDLocation", 2));
    auto calls = pageCalls("onGetBDLocation");
    // result is JSON text, not an object, so it is parsed before the comparison. The key lontitude
    // is spelled as the page expects.
    ASSERT_TRUE(calls[0]["result"].is_string());
    EXPECT_EQ(json::parse(calls[0]["result"].get<std::string>()),
              (json{{"code", "200"},
                    {"msg", "获取成功"},
                    {"data", {{"latitude", "30.274150"}, {"lontitude", "120.155100"}, {"addr", "中国浙江省杭州市西湖区文三路黄龙"}}}}));
    EXPECT_EQ(json::parse(calls[1]["result"].get<std::string>())["code"], "-1");
}

TEST_F(STHomeServicesTest, AScannedCodeReachesThePage) {
    // With camera access authorised, scanQrCode presents the scanner instead of asking for
    // permission.
    scan::Camera::setAuthorizationStatus(scan::AuthorizationStatus::Authorized);
    callAndDrain("scanQrCode");
    settle();
    auto scanner = std::dynamic_pointer_cast<WCQRCodeScanningVC>(home->presentedViewController());
    ASSERT_TRUE(scanner);
    // The text mixes non-ASCII characters, both quote marks, an ampersand and a closing script
    // tag. Any unescaped passage into the page's script would change or break what the page
    // receives.
    const std::string code = "https://portal.example.cn/通知?id=42&x=\"'</script>";
    scan::ScanManager::shared().showFrame(qrImage(code));
    settle();
    ASSERT_TRUE(waitForPageCalls("onQrResult2H5", 1));
    EXPECT_EQ(pageCalls("onQrResult2H5"), json::array({{{"result", code}}}));
    // A further settle lets the scanner's dismissal finish before nothing is expected to be
    // presented.
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

TEST_F(STHomeServicesTest, ShareAndLinkShareOpenTheirPanelsAndSendTheTappedPlatform) {
    const std::string picture = server.baseUrl() + "/assets/logo.png";
    // share shows a panel of four platform buttons that loads its picture from imgUrl.
    callAndDrain("share", {{"imgUrl", picture}});
    auto p = panel();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->itemButtons().size(), 4u);
    EXPECT_EQ(p->imageUrl(), picture);
    // The download and the decoding answer through posted work, which switching clocks
    // would drop: the wait stays on the manual clock.
    ASSERT_TRUE(waitFor([&] { return p->shareImageView()->image() != nullptr; }));
    // The tap closes the panel and records exactly one share request. settle(2) gives the request
    // two seconds of posted work to complete.
    p->itemButtons()[1]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle(2);
    ASSERT_EQ(share::ShareSimulator::shared().requests().size(), 1u);
    auto req = share::ShareSimulator::shared().requests()[0];
    EXPECT_EQ(req.platformType, 23u);
    EXPECT_EQ(req.params.title, "分享的title");
    EXPECT_EQ(req.params.contentType, 2u);
    ASSERT_EQ(req.params.images.size(), 1u);
    // For share the picture goes as a decoded image, while linkShare below sends the picture's URL
    // as text.
    EXPECT_TRUE(std::get<std::shared_ptr<graphics::Image>>(req.params.images[0]));
    EXPECT_EQ(panel(), nullptr);

    callAndDrain("linkShare",
                 {{"url", "https://x.cn/page"}, {"title", "标题"}, {"content", "内容"}, {"imageUrl", picture}});
    p = panel();
    ASSERT_TRUE(p);
    // linkShare's panel has three buttons; the third is tapped.
    EXPECT_EQ(p->itemButtons().size(), 3u);
    p->itemButtons()[2]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle(2);
    ASSERT_EQ(share::ShareSimulator::shared().requests().size(), 2u);
    req = share::ShareSimulator::shared().requests()[1];
    EXPECT_EQ(req.platformType, 24u);
    EXPECT_EQ(req.params.title, "标题");
    EXPECT_EQ(req.params.text, "内容");
    EXPECT_EQ(req.params.url, "https://x.cn/page");
    EXPECT_EQ(req.params.contentType, 3u);
    ASSERT_EQ(req.params.images.size(), 1u);
    EXPECT_EQ(std::get<std::string>(req.params.images[0]), picture);
}

// Each round sets the page's switch, then long-presses text and then the picture. Text never
// offers a sheet. The picture offers one for 1 or "1" and none for 0.
TEST_F(STHomeServicesTest, LongPressSavingFollowsThePagesSwitch) {
    // The picture must have loaded, or a long press on it would find no image.
    ASSERT_TRUE(waitFor([&] { return evaluate(*home->webView(), "document.images[0].complete") == json(true); }));
    // 50 points below the web view's top lies inside the 100-point picture; 150 lies in the text
    // paragraph.
    const ui::Point onPicture{50, webTop() + 50}, onText{50, webTop() + 150};
    for (const auto& [able, offered] : {std::pair{json(1), true}, std::pair{json(0), false}, std::pair{json("1"), true}}) {
        SCOPED_TRACE(able.dump());
        callAndDrain("setLongClickSaveImg", {{"able", able}});
        longPress(onText);
        EXPECT_EQ(home->presentedViewController(), nullptr);
        longPress(onPicture);
        auto sheet = std::dynamic_pointer_cast<ui::AlertController>(home->presentedViewController());
        EXPECT_EQ(sheet != nullptr, offered);
        if (sheet) {
            // Closing the sheet through its 取消 action leaves nothing presented for the next round.
            EXPECT_TRUE(sheet->tapActionTitled("取消"));
            settle();
        }
        EXPECT_EQ(home->presentedViewController(), nullptr);
    }
}

// The upload opens a sheet, then a picker set from the page's data. After picking it waits for a
// re-login, which this test completes by hand. It then calls onSlicingUpload, whose reply is
// logged.
TEST_F(STHomeServicesTest, AnUploadEndsInTheUploadPageHandlerWhoseReplyIsLogged) {
    const std::string library = testsupport::makeTempDir("album");
    picker::PhotoLibrary::shared().setFolder(library);
    // An 8×8 PNG in a temporary album that the picker reads from.
    std::ofstream(library + "/a.png", std::ios::binary)
        << graphics::Image::create({8, 8}, 1, true, [](graphics::Canvas&) {})->encodePNG();
    // Drops objects stored by earlier tests.
    server.upload().reset();
    // Collects log lines from here on; the page's reply is looked for among them.
    LogCapture log;

    callAndDrain("slicingUpload", {{"siteURl", server.baseUrl() + "/slicing/"},
                                   {"checkFile_server", "checkFile"},
                                   {"checkChunk_server", "checkChunk"},
                                   {"upload_server", "finishChunk"},
                                   {"complete_upload_server", "completeUpload"},
                                   {"fileNumLimit", 3},
                                   {"isVideoSelect", true},
                                   {"themeColor", "#ff8800"}});
    auto sheet = std::dynamic_pointer_cast<ui::AlertController>(home->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->message(), "请选择上传方式");
    ASSERT_TRUE(sheet->tapActionTitled("拍照/相册"));
    settle();
    auto picker = std::dynamic_pointer_cast<picker::ImagePickerController>(home->presentedViewController());
    ASSERT_TRUE(picker);
    // fileNumLimit, isVideoSelect and themeColor appear as the picker's limit, video taking and
    // bar colour. Picture taking stays off because isCameraSelect was not sent.
    EXPECT_EQ(picker->maxImagesCount, 3);
    EXPECT_TRUE(picker->allowTakeVideo);
    EXPECT_FALSE(picker->allowTakePicture);
    EXPECT_EQ(picker->naviBgColor, colorWithHexString("#ff8800"));
    ASSERT_TRUE(picker->pickAndFinish({picker::PhotoLibrary::shared().assetNamed("a.png")}));
    settle();
    // One re-login has been asked for, and the upload goes no further until its success runs.
    ASSERT_EQ(shell->successes.size(), 1u);
    shell->successes[0]();
    ASSERT_TRUE(waitFor([&] {
        // Each poll advances the clock 0.05 s, so upload work queued on the main loop gets to run.
        settle(0.05);
        return !pageCalls("onSlicingUpload").empty();
    }));
    auto calls = pageCalls("onSlicingUpload");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0]["result"].is_string());
    auto records = json::parse(calls[0]["result"].get<std::string>());
    ASSERT_EQ(records.size(), 1u);
    // The page's reply comes back and is written to the log.
    const std::string reply = foundation::redactedDescription(json{{"seen", "onSlicingUpload"}});
    EXPECT_TRUE(waitFor([&] {
        auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), reply) != lines.end();
    })) << reply;
}

// Under a comma-decimal locale, numbers must still go out with a point: in the coordinates, their
// log line, a colour sent as a number, and the coordinates the long-press script passes.
TEST_F(STHomeServicesTest, NumbersKeepTheirDecimalPointUnderACommaLocale) {
    // The picture has loaded before the locale is switched.
    ASSERT_TRUE(waitFor([&] { return evaluate(*home->webView(), "document.images[0].complete") == json(true); }));
    testsupport::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale can be made here (localedef or de_DE sources missing)";
    LogCapture log;

    // The location answer and its log line.
    callAndDrain("getBDLocation");
    // No geocode and no error, so the answer carries only the coordinates.
    location::LocationSimulator::shared().answer(location::Coordinate{30.2741499, 120.1551}, std::nullopt, std::nullopt);
    settle();
    ASSERT_TRUE(waitForPageCalls("onGetBDLocation", 1));
    auto answer = json::parse(pageCalls("onGetBDLocation")[0]["result"].get<std::string>());
    EXPECT_EQ(answer["data"]["latitude"], "30.274150");
    EXPECT_EQ(answer["data"]["lontitude"], "120.155100");
    auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "当前位置信息：经纬度：30.274150,120.155100"), lines.end());

    // A colour sent as a fraction is kept as its decimal text.
    callAndDrain("changeStatusColor", {{"color", 1.5}});
    // 1.5 must come out as "1.5", not "1,5".
    EXPECT_EQ(home->statusColor(), "1.5");

    // The long-press script asks for the element under the finger: text here, not the
    // picture at the top (a comma would split each coordinate in two).
    callAndDrain("setLongClickSaveImg", {{"able", 1}});
    longPress({50, webTop() + 150});
    // Nothing presented shows the script hit the text. A hit on the picture would present the save
    // sheet, as in LongPressSavingFollowsThePagesSwitch.
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

// Tests the code scanner end to end with real codes that ZXing draws in QR, EAN-13, EAN-8 and Code
// 128. The codes are given straight to the decoder, to the camera through ScanManager::showFrame,
// and to the album picker as photos. Before each test, ScanFlow resets the camera, scan manager
// and album manager and builds a fresh STHomeScan over the home container, so what is sent to the
// page lands in pageCalls. Tests check that each read reaches the page once as onQrResult2H5, with
// its text unchanged, and that the scanner then closes. Other tests cover permission alerts, the
// torch, the scan line, layout per width, the result screen and memory held while a picked photo
// is read.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/graphics/Canvas.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Queue.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/scan/ScanKit.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Render.h"
#include "portal/STHomeScan.h"
#include "services/scan/ScanSuccessJumpVC.h"
#include "services/scan/WCQRCodeScanningVC.h"
#include "tests/services/ServicesTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using scan::MetadataType;

// Maps each scanner type to the ZXing format that writes it. A value outside the four cases falls
// out of the switch to BarcodeFormat::None.
ZXing::BarcodeFormat zx(MetadataType t) {
    switch (t) {
    case MetadataType::QRCode: return ZXing::BarcodeFormat::QRCode;
    case MetadataType::EAN13: return ZXing::BarcodeFormat::EAN13;
    case MetadataType::EAN8: return ZXing::BarcodeFormat::EAN8;
    case MetadataType::Code128: return ZXing::BarcodeFormat::Code128;
    }
    return ZXing::BarcodeFormat::None;
}

// A code as a camera would see it: black modules on white, with a quiet zone.
std::shared_ptr<graphics::Image> codeImage(MetadataType type, const std::string& text) {
    // QR codes are drawn on a 300x300 target and linear codes on a 400x120 strip.
    const bool square = type == MetadataType::QRCode;
    ZXing::MultiFormatWriter writer(zx(type));
    // UTF-8 encoding lets the Chinese text in the cases come back byte for byte, and the margin of
    // 10 gives the quiet zone.
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(10);
    auto matrix = writer.encode(text, square ? 300 : 400, square ? 300 : 120);
    // The image takes the matrix's own size, so each module is exactly one pixel whatever size
    // encode returned. Every set module becomes a black 1x1 rect on the white fill.
    const int w = matrix.width(), h = matrix.height();
    return graphics::Image::create({double(w), double(h)}, 1, true, [&](graphics::Canvas& c) {
        c.fillRect({0, 0, double(w), double(h)}, graphics::Color::white());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (matrix.get(x, y)) c.fillRect({double(x), double(y), 1, 1}, graphics::Color::black());
    });
}

// A plain white 50x50 picture with no code. It turns the camera away from a code and serves as a
// photo that must not read.
std::shared_ptr<graphics::Image> blankImage() {
    return graphics::Image::create({50, 50}, 1, true, [](graphics::Canvas& cv) {
        cv.fillRect({0, 0, 50, 50}, graphics::Color::white());
    });
}

// Quotes, a closing script tag, an escaped line separator, backslashes, template syntax and
// Chinese. A result that is escaped or altered on its way into the page's JSON fails the
// comparison.
const std::string kHostile = "\"'</script><script>alert(1)</script>\\u2028\\\\ ${x} `y` 中文";

struct Case {
    MetadataType type;
    std::string text;
};
// One case per type and two for QR. The decoder and camera tests loop over all five and expect
// each text back exactly.
const std::vector<Case> kCases = {
    {MetadataType::QRCode, "https://portal.example.cn/学校/通知?id=42&名字=张三"},
    {MetadataType::QRCode, kHostile},
    {MetadataType::EAN13, "6901234567892"},
    {MetadataType::EAN8, "96385074"},
    {MetadataType::Code128, "KELVO-2026-128"},
};

class ScanFlow : public servicestest::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        scan::Camera::reset();
        scan::ScanManager::shared().reset();
        scan::AlbumManager::shared().reset();
        scanner = std::make_unique<portal::STHomeScan>(access());
    }
    void TearDown() override {
        scanner.reset();
        HomeFixture::TearDown();
    }
    // The presented controller cast to the scanner. It is null when nothing is presented or
    // something else is.
    std::shared_ptr<WCQRCodeScanningVC> presentedScanner() {
        return std::dynamic_pointer_cast<WCQRCodeScanningVC>(home->presentedViewController());
    }
    std::shared_ptr<ui::AlertController> presentedAlert() {
        return std::dynamic_pointer_cast<ui::AlertController>(home->presentedViewController());
    }
    static scan::ScanManager& manager() { return scan::ScanManager::shared(); }
    // Searches answer from another thread: the wait is for their answer, on the manual clock.
    static bool waitFor(const std::function<bool()>& pred) { return foundation::MainLoop::shared().runUntil(pred, 60); }
    std::unique_ptr<portal::STHomeScan> scanner;
};

// The process's peak resident memory, in KiB, since it was last set back.
long peakKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}
// Writing 5 to clear_refs resets the kernel's peak resident size, so the next VmHWM reading starts
// from current use.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

TEST(ScanDecode, EveryCodeTypeReadsBackItsTextFromAFrameAndFromTheAlbum) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(scan::metadataTypeName(c.type) + " " + c.text);
        auto image = codeImage(c.type, c.text);
        // All four types are asked for, so each image must give exactly one code of the type it
        // was drawn as.
        auto codes = scan::decodeImage(*image, {MetadataType::QRCode, MetadataType::EAN13, MetadataType::EAN8,
                                                MetadataType::Code128});
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].type, c.type);
        EXPECT_EQ(codes[0].stringValue, c.text);
    }
    // Types not asked for are not reported.
    auto qr = codeImage(MetadataType::QRCode, "x");
    EXPECT_TRUE(scan::decodeImage(*qr, {MetadataType::EAN13}).empty());
}

TEST_F(ScanFlow, CameraCodesReachThePageAsTheyStandAndCloseTheScanner) {
    scan::Camera::setAuthorizationStatus(scan::AuthorizationStatus::Authorized);
    // Each case opens a fresh scanner on the same shared ScanManager, so a frame left showing by
    // one case would still be current in the next.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        pageCalls.clear();
        // The camera turns away from the last case's code.
        scan::ScanManager::shared().showFrame(blankImage());
        // The scanner reads whatever frame is current when it opens, as
        // TheScannerSeesAndReadsWhatTheCameraSawBeforeItOpened shows. Without the blank frame
        // above, the previous code would be read at once.
        scanner->scanQrCode();
        settle();
        auto vc = presentedScanner();
        ASSERT_TRUE(vc);
        // A frame without a code keeps the scanner open.
        scan::ScanManager::shared().showFrame(blankImage());
        EXPECT_TRUE(pageCalls.empty());
        scan::ScanManager::shared().showFrame(codeImage(c.type, c.text));
        // The read is answered off the main thread, so the result is waited for rather than
        // expected after one settle.
        ASSERT_TRUE(waitFor([&] { return !pageCalls.empty(); }));
        settle();
        ASSERT_EQ(pageCalls.size(), 1u);
        EXPECT_EQ(pageCalls[0].first, "onQrResult2H5");
        EXPECT_EQ(pageCalls[0].second, (nlohmann::json{{"result", c.text}}));
        // A read stops the session, removes the preview and dismisses the scanner: all three are
        // checked per case.
        EXPECT_FALSE(scan::ScanManager::shared().isRunning());
        EXPECT_EQ(scan::ScanManager::shared().previewView(), nullptr);
        EXPECT_EQ(home->presentedViewController(), nullptr);
    }
    // One sound per successful read, so five cases give five sounds.
    EXPECT_EQ(scan::ScanManager::shared().playedSounds().size(), kCases.size());
}

TEST_F(ScanFlow, AlbumCodesReachThePageLikeCameraCodes) {
    scan::Camera::setAuthorizationStatus(scan::AuthorizationStatus::Authorized);
    scanner->scanQrCode();
    settle();
    auto vc = presentedScanner();
    ASSERT_TRUE(vc);
    // Tapping the album button pauses the scan line and presents the album picker over the
    // scanner.
    vc->albumButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_FALSE(vc->scanningView()->isAnimating());
    // The album's picker comes over the whole scanner.
    auto albumPicker = scan::AlbumManager::shared().picker();
    ASSERT_TRUE(albumPicker);
    EXPECT_EQ(vc->presentedViewController(), albumPicker);
    EXPECT_EQ(albumPicker->view()->frame(), window->bounds());
    ASSERT_TRUE(scan::AlbumManager::shared().pickPhoto(graphics::Image::create({80, 80}, 1, true, [](graphics::Canvas& c) {
        c.fillRect({0, 0, 80, 80}, graphics::Color::white());
    })));  // no code
    // The picker closes as soon as a photo is picked, but its read continues until isPicking turns
    // false. Only then is an empty pageCalls proof that nothing was sent.
    EXPECT_EQ(vc->presentedViewController(), nullptr);
    ASSERT_TRUE(waitFor([] { return !scan::AlbumManager::shared().isPicking(); }));
    EXPECT_TRUE(pageCalls.empty());
    vc->albumButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(scan::AlbumManager::shared().cancelPick());
    // After a cancelled pick, the scanning view must be back on top of the scanner's subviews.
    EXPECT_EQ(vc->view()->subviews().back(), vc->scanningView());
    vc->albumButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    // A linear code read from a photo reaches the page the same way as a QR code from the camera.
    ASSERT_TRUE(scan::AlbumManager::shared().pickPhoto(codeImage(MetadataType::EAN13, "6901234567892")));
    ASSERT_TRUE(waitFor([&] { return !pageCalls.empty(); }));
    settle();
    ASSERT_EQ(pageCalls.size(), 1u);
    EXPECT_EQ(pageCalls[0].second, (nlohmann::json{{"result", "6901234567892"}}));
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

// The camera shows what is in front of it when the scanner opens, and reads a code there
// without waiting for the picture to change; the picture seen stays after it closes.
TEST_F(ScanFlow, TheScannerSeesAndReadsWhatTheCameraSawBeforeItOpened) {
    scan::Camera::setAuthorizationStatus(scan::AuthorizationStatus::Authorized);
    auto& manager = scan::ScanManager::shared();
    auto code = codeImage(MetadataType::QRCode, "https://portal.example.cn/checkin?id=7");
    // The code is in front of the camera before any scanner exists, and nothing is read while none
    // is open.
    manager.showFrame(code);
    EXPECT_TRUE(pageCalls.empty());
    // Two rounds: after the first read closes the scanner, the same frame is still current, and a
    // second scanner reads it again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pageCalls.clear();
        scanner->scanQrCode();
        auto vc = presentedScanner();
        ASSERT_TRUE(vc);
        ASSERT_TRUE(manager.previewView());
        auto preview = std::dynamic_pointer_cast<ui::ImageView>(manager.previewView());
        ASSERT_TRUE(preview);
        // The preview shows the very image object already in front of the camera, not a copy made
        // later.
        EXPECT_EQ(preview->image(), code);
        settle();
        ASSERT_TRUE(waitFor([&] { return !pageCalls.empty(); }));
        settle();
        ASSERT_EQ(pageCalls.size(), 1u);
        EXPECT_EQ(pageCalls[0].second, (nlohmann::json{{"result", "https://portal.example.cn/checkin?id=7"}}));
        EXPECT_EQ(home->presentedViewController(), nullptr);
        EXPECT_EQ(manager.cameraFrame(), code);
    }
}

// Through the album's own picker: the photo picked there is read and goes to the page; a
// photo without a code and a cancel leave the scanner open.
TEST_F(ScanFlow, ACodeInAPhotoPickedFromTheAlbumReachesThePage) {
    const std::string album = testsupport::makeTempDir("scan-album");
    ASSERT_TRUE(blankImage()->writePNG(album + "/a-blank.png"));
    ASSERT_TRUE(codeImage(MetadataType::QRCode, "KELVO-签到-42")->writePNG(album + "/b-code.png"));
    // 1.5 GB named as a photo, taking no disk (a sparse file): past the picker's bound.
    { std::ofstream(album + "/a-huge.png").flush(); }
    std::filesystem::resize_file(album + "/a-huge.png", 1536ull << 20);
    picker::PhotoLibrary::shared().setFolder(album);
    scan::Camera::setAuthorizationStatus(scan::AuthorizationStatus::Authorized);
    manager().showFrame(blankImage());
    scanner->scanQrCode();
    settle();
    auto vc = presentedScanner();
    ASSERT_TRUE(vc);
    struct Row {
        const char* name;
        const char* pick;  // null: cancel
        bool read;
    };
    // The rows run in order on one open scanner. A cancel, a photo with no code and the oversized
    // file must each leave it open with no page call. Only the last row reads.
    const Row rows[] = {{"cancel", nullptr, false},
                        {"no code", "a-blank.png", false},
                        {"over the bound", "a-huge.png", false},
                        {"code", "b-code.png", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        vc->albumButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        settle();
        auto p = picker::ImagePickerController::current();
        ASSERT_TRUE(p);
        ASSERT_EQ(vc->presentedViewController(), p);
        // One photo, no videos and no camera.
        EXPECT_EQ(p->maxImagesCount, 1);
        // Every asset the picker offers must be an image, so videos are never listed.
        for (const auto& a : p->pickableAssets()) EXPECT_EQ(a->mediaType, picker::MediaType::Image);
        if (!r.pick) {
            p->cancelButtonClick();
            settle();
            EXPECT_FALSE(scan::AlbumManager::shared().isPicking());
        } else {
            // The peak is reset just before the pick, so the difference measures only this pick.
            // The bound of 128 * 1024 KiB = 128 MiB is far below the 1.5 GiB file.
            resetPeak();
            const long peakBefore = peakKiB();
            ASSERT_TRUE(p->pickAndFinish({picker::PhotoLibrary::shared().assetNamed(r.pick)}));
            settle();
            // Waiting until isPicking drops means the read has ended, so the checks below on the
            // page and the scanner are not racing it.
            ASSERT_TRUE(foundation::MainLoop::shared().runUntil(
                [] { return !scan::AlbumManager::shared().isPicking(); }, 30));
            // Nothing of the file is held in the client: its pixels are made in the helper.
            EXPECT_LT(peakKiB() - peakBefore, 128 * 1024);
        }
        EXPECT_EQ(vc->presentedViewController(), nullptr);
        if (r.read) {
            ASSERT_EQ(pageCalls.size(), 1u);
            EXPECT_EQ(pageCalls[0], (std::pair<std::string, nlohmann::json>{"onQrResult2H5", {{"result", "KELVO-签到-42"}}}));
            settle();
            EXPECT_EQ(home->presentedViewController(), nullptr);
        } else {
            EXPECT_TRUE(pageCalls.empty());
            EXPECT_EQ(home->presentedViewController(), vc);
        }
    }
    // The photo library's folder is shared state. Setting it back keeps later tests on the default
    // album directory.
    picker::PhotoLibrary::shared().setFolder(foundation::photoAlbumDir());
}

TEST_F(ScanFlow, PermissionAndCameraChecks) {
    struct Row {
        const char* name;
        bool hasCamera;
        scan::AuthorizationStatus status;
        bool grant;
        const char* alertMessage;  // null: no alert
        bool scannerShown;
    };
    // Each row resets the camera, then sets whether there is a device, the authorisation status
    // and how a first request is answered. Only a granted first request or an already authorised
    // camera shows the scanner. Only the no-camera and denied rows show an alert.
    const Row rows[] = {
        {"no camera", false, scan::AuthorizationStatus::Authorized, true, "未检测到您的摄像头", false},
        {"denied", true, scan::AuthorizationStatus::Denied, true, "请去-> [设置 - 隐私 - 相机 - Vantrel] 打开访问开关", false},
        {"restricted", true, scan::AuthorizationStatus::Restricted, true, nullptr, false},
        {"first request refused", true, scan::AuthorizationStatus::NotDetermined, false, nullptr, false},
        {"first request granted", true, scan::AuthorizationStatus::NotDetermined, true, nullptr, true},
        {"authorised", true, scan::AuthorizationStatus::Authorized, true, nullptr, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        scan::Camera::reset();
        scan::Camera::setHasDefaultDevice(r.hasCamera);
        scan::Camera::setAuthorizationStatus(r.status);
        scan::Camera::setRequestAnswer(r.grant);
        scanner->scanQrCode();
        // The first request answers on a background thread, then hands over to the main loop.
        foundation::GlobalQueue::shared().waitIdle();
        settle();
        if (r.alertMessage) {
            auto alert = presentedAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alertTitle(), "温馨提示");
            EXPECT_EQ(alert->message(), r.alertMessage);
            ASSERT_EQ(alert->actions().size(), 1u);
            EXPECT_EQ(alert->actions()[0]->title(), "确定");
        }
        EXPECT_EQ(presentedScanner() != nullptr, r.scannerShown);
        // Whatever was presented is dismissed, so the next row starts from the bare home
        // controller.
        if (auto p = home->presentedViewController()) {
            home->dismissViewController(false);
            settle();
        }
        // No row, shown or refused, sends anything to the page.
        EXPECT_TRUE(pageCalls.empty());
    }
}

TEST_F(ScanFlow, TorchFollowsTheSceneAndTheBackButtonSendsNothing) {
    scan::Camera::setAuthorizationStatus(scan::AuthorizationStatus::Authorized);
    scanner->scanQrCode();
    settle();
    auto vc = presentedScanner();
    ASSERT_TRUE(vc);
    auto& manager = scan::ScanManager::shared();
    // While the scanner is shown, the session runs at 1920x1080 and samples brightness.
    EXPECT_EQ(manager.sessionPreset(), "1920x1080");
    EXPECT_TRUE(manager.isSampling());
    // A negative brightness puts the flashlight button onto the scanner's view, as the next assert
    // checks.
    manager.reportBrightness(-2);
    ASSERT_EQ(vc->flashlightBtn()->superview(), vc->view().get());
    vc->flashlightBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(scan::TorchTool::isTorchOn());
    manager.reportBrightness(3);  // brighter, but the torch is on: it stays
    settle();
    EXPECT_EQ(vc->flashlightBtn()->superview(), vc->view().get());
    // Turning the torch off takes effect after more than 0.1 s and by 0.3 s. With the scene
    // reported bright, the button is then taken off the view.
    vc->flashlightBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle(0.1);
    EXPECT_TRUE(scan::TorchTool::isTorchOn());
    settle(0.2);
    EXPECT_FALSE(scan::TorchTool::isTorchOn());
    EXPECT_EQ(vc->flashlightBtn()->superview(), nullptr);

    // The back button closes the scanner and stops sampling, and sends nothing to the page.
    vc->backButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_FALSE(manager.isSampling());
    EXPECT_TRUE(pageCalls.empty());
}

TEST_F(ScanFlow, ScanLineSweepsPassAfterPassUntilStopped) {
    // Built on its own, without a scanner, so that only the line's animation is watched.
    auto view = std::make_shared<scan::ScanningView>(ui::Rect{0, 0, 300, 400});
    window->addSubview(view);
    view->addTimer();
    ASSERT_EQ(view->subviews().size(), 1u);
    auto line = view->subviews()[0];
    const auto r = view->scanRect();
    // The line counts as midway when its on-screen y is more than 1 below the scan rect's top and
    // more than 3 above its bottom.
    auto midway = [&] {
        const double y = line->presentationFrame().y();
        return y > r.y() + 1 && y < r.maxY() - 3;
    };
    // Each pass checks at 1.1 s and then moves on 0.9 s, so the checks fall 2 s apart. Three
    // passes show the sweep repeating.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        settle(1.1);
        EXPECT_TRUE(midway()) << line->presentationFrame().y();
        settle(0.9);
    }
    // After removeTimer and 1.1 s more, the animation has stopped and the line is hidden and no
    // longer midway.
    view->removeTimer();
    settle(1.1);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_TRUE(line->isHidden());
    EXPECT_FALSE(midway());
    view->removeFromSuperview();
}

TEST_F(ScanFlow, ScannerLayoutAndRenderAtEachWidth) {
    scan::Camera::setAuthorizationStatus(scan::AuthorizationStatus::Authorized);
    const std::string dir = testsupport::makeTempDir("scan-render");
    for (double w : {320.0, 375.0, 414.0}) {
        SCOPED_TRACE(w);
        // useWidth replaces the home controller and window, so a new STHomeScan is built over the
        // new access each time.
        useWidth(w);
        scanner = std::make_unique<portal::STHomeScan>(access());
        scanner->scanQrCode();
        settle();
        auto vc = presentedScanner();
        ASSERT_TRUE(vc);
        // Laid out from the view's frame when it loaded: the whole screen, which it covers.
        const ui::Rect b{0, 0, w, ui::mainScreenProfile().height};
        EXPECT_EQ(vc->view()->frame(), b);
        // At width 375 with screen height H, the scanning view is 0.9 H high, the album button
        // sits at x 305 (375 - 70), and the prompt sits at 0.73 H.
        EXPECT_EQ(vc->scanningView()->frame(), ui::Rect(0, 0, b.size.width, 0.9 * b.size.height));
        EXPECT_EQ(vc->albumButton()->frame(), ui::Rect(b.size.width - 70, 25, 50, 30));
        EXPECT_EQ(vc->promptLabel()->frame(), ui::Rect(0, 0.73 * b.size.height, b.size.width, 25));
        EXPECT_NEAR(vc->bottomView()->frame().maxY(), b.size.height, 1e-9);
        auto path = dir + "/scanner-" + std::to_string(int(w)) + ".png";
        ASSERT_TRUE(ui::renderWindowToPNG(*window, path, 2));
        auto img = graphics::Image::fromFile(path, 2);
        ASSERT_TRUE(img);
        // The dimmed bottom strip over the black preview is dark.
        auto px = img->colorAtPoint(w / 2, b.size.height - 5);
        // A channel sum under 0.3, out of 3.0 for white, means nearly black.
        EXPECT_LT(px.red + px.green + px.blue, 0.3);
        home->dismissViewController(false);
        settle();
    }
}

TEST(ScanResultScreen, BarCodeShowsTwoLabelsAddressShowsNone) {
    auto bar = std::make_shared<ScanSuccessJumpVC>();
    bar->jump_bar_code = "6901234567892";
    // A bar code result lays out two subviews, the second a label holding the code's text. A URL
    // result lays out none.
    bar->loadViewIfNeeded();
    ASSERT_EQ(bar->view()->subviews().size(), 2u);
    auto second = std::dynamic_pointer_cast<ui::Label>(bar->view()->subviews()[1]);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text(), "6901234567892");
    auto url = std::make_shared<ScanSuccessJumpVC>();
    url->jump_URL = "https://example.cn";
    url->loadViewIfNeeded();
    EXPECT_TRUE(url->view()->subviews().empty());
}

// While a frame keeps the reader busy, the scanner's line goes on sweeping and its back
// button closes it; its search ends with it instead of running to its deadline.
TEST_F(ScanFlow, TheScannerStaysLiveWhileAFrameIsSearchedAndLeavingEndsTheSearch) {
    picker::MediaHelper::Limits limits;
    limits.program = KELVO_HELPER_STUB;  // never answers for a picture whose first pixel is black
    // A 600 s deadline is far past the test's length, so the search can only end because the
    // scanner closed.
    limits.searchSeconds = 600;
    scan::setCodeSearchLimits(limits);
    scan::Camera::setAuthorizationStatus(scan::AuthorizationStatus::Authorized);
    manager().showFrame(graphics::Image::create({64, 64}, 1, true, [](graphics::Canvas&) {}));
    scanner->scanQrCode();
    settle();
    auto vc = presentedScanner();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(manager().isSearching());
    auto line = vc->scanningView()->subviews().at(0);
    const auto r = vc->scanningView()->scanRect();
    const double before = line->presentationFrame().y();
    settle(1.1);
    // The line has moved more than 1 point while the search is still running, so the reader does
    // not block the main loop.
    EXPECT_GT(line->presentationFrame().y(), before + 1) << "the scan line moves";
    EXPECT_TRUE(manager().isSearching());
    EXPECT_LT(line->presentationFrame().y(), r.maxY());
    vc->backButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
    // The test drops its own reference to the scanner before waiting, so nothing here keeps the
    // closed scanner alive.
    vc.reset();
    EXPECT_TRUE(waitFor([] { return !manager().isSearching(); }));
    EXPECT_TRUE(pageCalls.empty());
    // Empty limits put the search defaults back for later tests.
    scan::setCodeSearchLimits({});
}

/*
 * Drives portal::STHomeUpload directly, without a web view. HomeAccess gives it a plain view
 * controller to present on, plus two callbacks that record each page call and answer any reply at
 * once. Each test calls slicingUpload with page-style settings, chooses in the sheet and picks
 * files from a temporary album. It then runs the manual clock until the page is called or the
 * upload stops. The checks cover the local server's checkFile requests and stored objects, toasts,
 * the loading overlay and the HUD, while the shell counts each re-login.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/ui/OMToast.h"
#include "common/ui/UIColorExtension.h"
#include "common/ui/UIImageExtend.h"
#include "platform/kits/hud/ProgressHUD.h"
#include "platform/ui/Label.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "portal/STHomeUpload.h"
#include "session/AppShell.h"
#include "tests/platform/graphics/HeifSample.h"
#include "tests/platform/kits/picker/MediaSamples.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/platform-server/ServerSuite.h"
#include "tools/platform-server/UploadService.h"

namespace {

// Signs in again at once: each call counts a login, expects no refresh and runs success before
// returning.
struct Shell : ui::ApplicationDelegate, session::AppShell {
    int logins = 0;
    int regidFailedCount() const override { return 0; }
    void setRegidFailedCount(int) override {}
    void backGroundloginInWithRefresh(bool refresh, std::function<void()> success) override {
        ++logins;
        EXPECT_FALSE(refresh);
        // success runs synchronously, so the upload goes straight on inside this call.
        success();
    }
    void bindGeTuiAgain() override {}
};

class STHomeUploadTest : public PlatformServerSuite {
protected:
    void SetUp() override {
        PlatformServerSuite::SetUp();
        // After the base SetUp the server exists; its stored uploads are cleared for this test.
        server->upload().reset();
        foundation::MainLoop::shared().useManualClock();
        ui::Application::shared().reset();
        foundation::setAppHome(testsupport::makeTempDir("home"));
        library = testsupport::makeTempDir("album");
        picker::PhotoLibrary::shared().setFolder(library);
        write("a.png", graphics::Image::create({8, 8}, 1, true, [](graphics::Canvas&) {})->encodePNG());
        // A 32×32 HEIC whose centre the first test expects to decode with a green of about
        // 200/255.
        write("b.heic", makeHeicSample(32, 32, 10, 200, 30));
        // A real clip: the export re-encodes it, and refuses bytes that are no video.
        ASSERT_TRUE(pickertest::makeClip(library + "/c.mp4", 1280, 720, "qtmux", true));
        window = ui::Window::create();
        // The upload presents its sheet and picker on this controller.
        home = std::make_shared<ui::ViewController>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        shell = std::make_shared<Shell>();
        ui::Application::shared().setDelegate(shell);
        portal::HomeAccess access;
        access.home = home;
        access.callPage = [this](const std::string& name, const nlohmann::json& data) {
            pageCalls.push_back({name, data});
        };
        // Records the call and snapshots the loading overlay texts at that moment, then answers
        // synchronously if a reply was asked for.
        access.callPageWithReply = [this](const std::string& name, const nlohmann::json& data,
                                          std::function<void(const nlohmann::json&)> reply) {
            pageCalls.push_back({name, data});
            // The overlay is still up when the page is called; its dismissal is queued.
            loadingAtPageCall = loadingTexts();
            if (reply) reply(nlohmann::json{{"page", "ok"}});
        };
        // Created last, so it receives the fully filled access.
        upload = std::make_unique<portal::STHomeUpload>(access);
    }
    void TearDown() override {
        // The upload is released before the window, and the delegate is cleared before the
        // application reset.
        upload.reset();
        window.reset();
        ui::Application::shared().setDelegate(nullptr);
        ui::Application::shared().reset();
        foundation::MainLoop::shared().reset();
        foundation::MainLoop::shared().useRealClock();
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(library + "/" + name, std::ios::binary) << bytes;
    }
    // limit becomes maxFileSingleSizeLimit; the default 1e9 exceeds every sample file.
    nlohmann::json settings(double limit = 1e9) const {
        return {{"siteURl", server->baseUrl() + "/slicing/"}, {"checkFile_server", "checkFile"},
                {"checkChunk_server", "checkChunk"},         {"upload_server", "finishChunk"},
                {"complete_upload_server", "completeUpload"}, {"fileNumLimit", 9},
                {"maxFileSingleSizeLimit", limit},            {"column_key", "k"}};
    }
    // Chooses in the sheet, then picks the named items in the picker.
    std::shared_ptr<picker::ImagePickerController> choose(const std::string& action) {
        // With no sheet presented, this records a failure and returns null. After the tap, one
        // second lets a picker appear, so a choice that presents none, such as 取消, gives null.
        auto sheet = std::dynamic_pointer_cast<ui::AlertController>(home->presentedViewController());
        EXPECT_TRUE(sheet);
        if (!sheet) return nullptr;
        EXPECT_EQ(sheet->message(), "请选择上传方式");
        EXPECT_TRUE(sheet->tapActionTitled(action));
        foundation::MainLoop::shared().advance(1);
        return std::dynamic_pointer_cast<picker::ImagePickerController>(home->presentedViewController());
    }
    void pick(const std::shared_ptr<picker::ImagePickerController>& p, const std::vector<std::string>& names) {
        std::vector<std::shared_ptr<picker::Asset>> assets;
        for (const auto& n : names) assets.push_back(picker::PhotoLibrary::shared().assetNamed(n));
        // A failed ASSERT here returns from pick only, not from the test, so the caller goes on.
        ASSERT_TRUE(p->pickAndFinish(assets));
        foundation::MainLoop::shared().advance(1);
    }
    // Runs until the page was called or `done` holds.
    void settle(const std::function<bool()>& done) {
        // The expectation fails if done has not held within 30 seconds. The extra second lets
        // queued end steps, such as the overlay's dismissal, run.
        EXPECT_TRUE(foundation::MainLoop::shared().runUntil(done, 30));
        foundation::MainLoop::shared().advance(1);
    }
    // Texts of the toasts on the window, oldest first.
    std::vector<std::string> toastTexts() const {
        std::vector<std::string> out;
        for (auto& v : window->subviews())
            if (auto l = std::dynamic_pointer_cast<ui::Label>(v); l && v->tag() == OMToast::kToastTag)
                out.push_back(l->text());
        return out;
    }
    // Texts of the loading overlays on the window.
    std::vector<std::string> loadingTexts() const {
        std::vector<std::string> out;
        // Overlays tagged kLoadingTag are searched recursively, since their text label sits
        // somewhere inside them.
        std::function<void(ui::View&)> collect = [&](ui::View& v) {
            if (auto l = dynamic_cast<ui::Label*>(&v)) out.push_back(l->text());
            for (auto& s : v.subviews()) collect(*s);
        };
        for (auto& v : window->subviews())
            if (v->tag() == OMToast::kLoadingTag) collect(*v);
        return out;
    }
    std::optional<std::string> hudText() const {
        auto h = hud::ProgressHUD::HUDForView(*window);
        // No HUD on the window gives nullopt.
        if (!h) return std::nullopt;
        return h->label()->text();
    }
    std::vector<platformserver::ReceivedRequest> checkFiles() const {
        std::vector<platformserver::ReceivedRequest> out;
        for (auto& r : server->requests()) {
            // One checkFile request goes out per uploaded file, so their count and ext parameters
            // show how many files went and in which form.
            if (r.path == "/slicing/checkFile") out.push_back(r);
        }
        return out;
    }

    std::string library;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<Shell> shell;
    std::unique_ptr<portal::STHomeUpload> upload;
    std::vector<std::pair<std::string, nlohmann::json>> pageCalls;
    // Loading texts seen at the latest call with a reply; each such call overwrites them.
    std::vector<std::string> loadingAtPageCall;
};

TEST_F(STHomeUploadTest, PhotosGoOneAfterAnotherAndThePageGetsTheirRecordsAsText) {
    upload->slicingUpload(settings());
    auto p = choose("拍照/相册");
    ASSERT_TRUE(p);
    // Without isVideoSelect or themeColor, the picker takes images only, up to fileNumLimit, in
    // the default theme #2ca6fb.
    EXPECT_EQ(p->maxImagesCount, 9);
    EXPECT_EQ(p->columnNumber, 4);
    EXPECT_TRUE(p->allowPickingImage);
    EXPECT_FALSE(p->allowPickingVideo);
    EXPECT_EQ(p->naviBgColor, colorWithHexString("#2ca6fb"));
    pick(p, {"a.png", "b.heic"});
    settle([&] { return !pageCalls.empty(); });
    // One re-login serves the whole picking, not one per file.
    EXPECT_EQ(shell->logins, 1);
    ASSERT_EQ(pageCalls.size(), 1u);
    EXPECT_EQ(pageCalls[0].first, "onSlicingUpload");
    // At the page call the overlay still shows its uploading text; it is gone once settle has run.
    EXPECT_EQ(loadingAtPageCall, std::vector<std::string>{"上传中..."});
    EXPECT_TRUE(loadingTexts().empty()) << "the overlay is dismissed at the end";
    EXPECT_TRUE(toastTexts().empty());
    ASSERT_TRUE(pageCalls[0].second["result"].is_string());
    auto records = nlohmann::json::parse(pageCalls[0].second["result"].get<std::string>());
    ASSERT_EQ(records.size(), 2u);
    auto calls = checkFiles();
    ASSERT_EQ(calls.size(), 2u);
    // Files go in picking order: the PNG keeps its extension and the HEIC goes as jpeg.
    EXPECT_EQ(calls[0].param("ext"), "png");
    EXPECT_EQ(calls[1].param("ext"), "jpeg");
    // The HEIC picture went as JPEG, made in the media helper: the client never loaded the
    // HEIF decoder.
    auto object = server->upload().object(records[1]["filePath"].get<std::string>());
    ASSERT_TRUE(object);
    EXPECT_EQ(graphics::detectImageFormat(*object), graphics::ImageFormat::JPEG);
    const auto jpeg = graphics::Image::fromData(*object);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->pixelWidth(), 32);
    // A tolerance of 0.1 allows for JPEG loss.
    EXPECT_NEAR(jpeg->pixelAt(16, 16).green, 200 / 255.0, 0.1);
    std::ifstream maps("/proc/self/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
    // The process's memory map must not name the HEIF decoder library.
    EXPECT_EQ(mapped.find("kelvo_heif"), std::string::npos);
}

// A HEIC photo the media helper cannot decode is skipped; the others of the picking go on.
TEST_F(STHomeUploadTest, AHeicPhotoTheHelperRefusesIsSkipped) {
    const std::string heic = makeHeicSample(32, 32, 10, 200, 30);
    // Half a valid HEIC, picked first, so the skip must not stop the PNG after it.
    write("0-broken.heic", heic.substr(0, heic.size() / 2));
    upload->slicingUpload(settings());
    auto p = choose("拍照/相册");
    ASSERT_TRUE(p);
    pick(p, {"0-broken.heic", "a.png"});
    settle([&] { return !pageCalls.empty(); });
    ASSERT_EQ(pageCalls.size(), 1u);
    const auto records = nlohmann::json::parse(pageCalls[0].second["result"].get<std::string>());
    EXPECT_EQ(records.size(), 1u);
    const auto calls = checkFiles();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].param("ext"), "png");
}

TEST_F(STHomeUploadTest, VideosBySizeLimit) {
    struct Case {
        const char* name;
        double limit;
        bool exportFails;
        bool pageCalled;
        bool sizeFlag;
        std::vector<std::string> toasts;
    };
    // NaN behaves like the 1000 limit: the clip is refused with the size toast and flag. A failed
    // export shows only the plain failure toast and sets no flag.
    const Case cases[] = {
        {"within the limit", 1e9, false, true, false, {}},
        {"only video over the limit", 1000, false, false, true, {"上传失败：单个文件大小超过最大限制"}},
        {"a limit that is not a number reads as none given", std::nan(""), false, false, true,
         {"上传失败：单个文件大小超过最大限制"}},
        {"export fails", 1e9, true, false, false, {"上传失败"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all four cases, so page calls, stored objects and received
        // requests are cleared each round.
        pageCalls.clear();
        server->upload().reset();
        server->clearRequests();
        // A process-wide switch, turned off again after each case.
        picker::ImageManager::setExportFails(c.exportFails);
        // The end step logs the list; a refused only video sets the flag instead.
        // The scratch folder is asked for where the file is written and hashed: never on the main loop.
        std::atomic<bool> ended{false}, scratchAsked{false}, scratchOnMain{false};
        foundation::setLogSink([&](const std::string& line) {
            // A line beginning with 1111 marks the end step.
            if (line.rfind("1111", 0) == 0) ended = true;
            // A line beginning with 存储路径 marks the scratch folder being asked for.
            if (line.rfind("存储路径", 0) == 0) {
                scratchAsked = true;
                if (foundation::isMainThread()) scratchOnMain = true;
            }
        });
        upload->slicingUpload(settings(c.limit));
        auto p = choose("录像/视频");
        ASSERT_TRUE(p);
        // Video mode allows one item only.
        EXPECT_EQ(p->maxImagesCount, 1);
        pick(p, {"c.mp4"});
        // Stops at the end step, or at the size flag for a refused only video.
        settle([&] { return ended || upload->upMaxFileSingleSizeLimit(); });
        // A toast fades after a delay in real time, which a loaded machine may pass before the
        // look below: each toast shown by now or after the end step counts once.
        std::vector<std::shared_ptr<ui::View>> toasts;
        auto collectToasts = [&] {
            for (auto& v : window->subviews())
                if (v->tag() == OMToast::kToastTag && std::find(toasts.begin(), toasts.end(), v) == toasts.end())
                    toasts.push_back(v);
        };
        collectToasts();
        // Removing the sink before the expectations keeps it from touching this round's atomics
        // after they go out of scope.
        foundation::setLogSink({});
        picker::ImageManager::setExportFails(false);
        EXPECT_EQ(!pageCalls.empty(), c.pageCalled);
        EXPECT_EQ(upload->upMaxFileSingleSizeLimit(), c.sizeFlag);
        // Only an upload that starts writes a scratch copy; where one does, it is written off
        // the main loop.
        EXPECT_EQ(bool(scratchAsked), c.pageCalled);
        if (c.pageCalled) {
            EXPECT_FALSE(scratchOnMain);
        }
        // Let the end step run, then look: the overlay is gone and only the case's toast shows.
        foundation::MainLoop::shared().advance(0.5);
        EXPECT_TRUE(loadingTexts().empty());
        collectToasts();
        std::vector<std::string> shown;
        for (auto& v : toasts)
            if (auto l = std::dynamic_pointer_cast<ui::Label>(v)) shown.push_back(l->text());
        EXPECT_EQ(shown, c.toasts);
        // Removing the counted toasts means the next case sees only its own.
        for (auto& v : toasts) v->removeFromSuperview();
        if (c.pageCalled) {
            auto records = nlohmann::json::parse(pageCalls[0].second["result"].get<std::string>());
            ASSERT_EQ(records.size(), 1u);
            // What is uploaded is the export, an MP4 of its own, not the picked file.
            std::ifstream in(library + "/c.mp4", std::ios::binary);
            const std::string picked(std::istreambuf_iterator<char>(in), {});
            auto stored = server->upload().object(records[0]["filePath"].get<std::string>());
            ASSERT_TRUE(stored);
            ASSERT_GT(stored->size(), 8u);
            // An MP4 carries ftyp at byte 4; differing from the picked bytes shows the export was
            // sent.
            EXPECT_EQ(stored->substr(4, 4), "ftyp");
            EXPECT_NE(*stored, picked);
        } else {
            // A refused or failed video never reaches checkFile.
            EXPECT_TRUE(checkFiles().empty());
        }
    }
}

TEST_F(STHomeUploadTest, PickerSettingsFollowThePageInEachMode) {
    struct Row {
        const char* name;
        bool video;
        bool isVideoSelect;
        bool isCameraSelect;
        std::optional<std::string> themeColor;
    };
    // Each row sets a mode and the two take flags, with or without a theme. The picker's fixed
    // settings must hold in every row, while limit, taking, picking and theme colour follow the
    // row.
    const Row rows[] = {
        {"photos, recording only, own theme", false, true, false, "#ff8800"},
        {"photos, camera only, default theme", false, false, true, std::nullopt},
        {"video, camera only, own theme", true, false, true, "#123456"},
        {"video, recording only, default theme", true, true, false, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        nlohmann::json config = settings();
        config["fileNumLimit"] = 5;
        config["isVideoSelect"] = r.isVideoSelect;
        config["isCameraSelect"] = r.isCameraSelect;
        if (r.themeColor) config["themeColor"] = *r.themeColor;
        upload->slicingUpload(config);
        auto p = choose(r.video ? "录像/视频" : "拍照/相册");
        ASSERT_TRUE(p);
        // Without themeColor, the theme falls back to #2ca6fb.
        const ui::Color t = colorWithHexString(r.themeColor.value_or("#2ca6fb"));
        // The bar tint stays this green whatever the theme.
        const ui::Color green = colorWithHexString("#3dd187");
        EXPECT_EQ(p->maxImagesCount, r.video ? 1 : 5);
        EXPECT_EQ(p->columnNumber, 4);
        EXPECT_TRUE(p->pushPhotoPickerVc);
        EXPECT_EQ(p->allowTakeVideo, r.isVideoSelect);
        EXPECT_EQ(p->allowTakePicture, r.isCameraSelect);
        EXPECT_FALSE(p->autoSelectCurrentWhenDone);
        EXPECT_EQ(p->videoQuality, "high");
        EXPECT_EQ(p->barItemTextColor, ui::Color::white());
        EXPECT_EQ(p->iconThemeColor, t);
        EXPECT_EQ(p->naviBgColor, t);
        EXPECT_EQ(p->oKButtonTitleColorNormal, t);
        EXPECT_EQ(p->oKButtonTitleColorDisabled, t);
        EXPECT_FALSE(p->navigationBarTranslucent);
        EXPECT_EQ(p->navigationBarBarTintColor, green);
        EXPECT_EQ(p->navigationBarTintColor, ui::Color::white());
        EXPECT_EQ(p->naviTitleColor, ui::Color::white());
        EXPECT_TRUE(p->showPhotoCannotSelectLayer);
        EXPECT_EQ(p->cannotSelectLayerColor, ui::Color::white().withAlpha(0.8));
        ASSERT_TRUE(p->photoOriginSelImage);
        EXPECT_EQ(p->photoOriginSelImage->size(), ui::Size(24, 24));
        // The original-selection mark is 24×24, filled with the theme colour at its centre and
        // transparent at its corner.
        const auto centre = p->photoOriginSelImage->colorAtPoint(12, 12);
        EXPECT_NEAR(centre.red, t.red, 0.01);
        EXPECT_NEAR(centre.green, t.green, 0.01);
        EXPECT_NEAR(centre.blue, t.blue, 0.01);
        EXPECT_LT(p->photoOriginSelImage->colorAtPoint(0.5, 0.5).alpha, 0.1) << "the corners are rounded off";
        EXPECT_EQ(p->allowPickingImage, !r.video);
        EXPECT_EQ(p->allowPickingVideo, r.video);
        EXPECT_FALSE(p->allowPickingOriginalPhoto);
        EXPECT_TRUE(p->allowPickingMultipleVideo);
        EXPECT_TRUE(p->showSelectBtn);
        EXPECT_TRUE(p->showSelectedIndex);
        EXPECT_EQ(p->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
        // Dismissed without animation, so the next row's sheet is presented on a free controller.
        home->dismissViewController(false);
        foundation::MainLoop::shared().advance(1);
    }
}

// Three rounds (a cancelled choice, no delegate, no network); none may call the page or reach the
// server.
TEST_F(STHomeUploadTest, NothingGoesOutWithoutLoginNetworkOrAChoice) {
    upload->slicingUpload(settings());
    // Cancel presents no picker, so choose gives null.
    EXPECT_EQ(choose("取消"), nullptr);
    EXPECT_EQ(shell->logins, 0) << "a cancelled choice signs nobody in again";

    // Without a delegate no re-login can happen, so the picked file goes nowhere. Half a second
    // runs so that any stray work would show in the final checks.
    ui::Application::shared().setDelegate(nullptr);
    upload->slicingUpload(settings());
    pick(choose("拍照/相册"), {"a.png"});
    foundation::MainLoop::shared().runUntil([] { return false; }, 0.5);

    ui::Application::shared().setDelegate(shell);
    // Reachability is forced to NotReachable for the third round.
    net::Reachability::shared().setOverride(net::Reachability::Status::NotReachable);
    upload->slicingUpload(settings());
    auto p = choose("拍照/相册");
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->pickAndFinish({picker::PhotoLibrary::shared().assetNamed("a.png")}));
    // The HUD's error shows for a moment once the picker has gone.
    std::optional<std::string> hud;
    // Polls in 0.05 s steps for up to 2 s until the HUD appears.
    for (int i = 0; i < 40 && !hud; ++i) {
        foundation::MainLoop::shared().advance(0.05);
        hud = hudText();
    }
    EXPECT_EQ(hud, "没有网络连接...");
    EXPECT_TRUE(loadingTexts().empty());
    EXPECT_TRUE(toastTexts().empty());
    EXPECT_EQ(shell->logins, 0) << "offline, the picked files are refused before any re-login";
    foundation::MainLoop::shared().runUntil([] { return false; }, 0.5);
    // The override is cleared after another half second, so later tests see the real reachability.
    net::Reachability::shared().setOverride(std::nullopt);

    EXPECT_TRUE(pageCalls.empty());
    EXPECT_TRUE(checkFiles().empty());
}

}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/ui/UIColorExtension.h"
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
#include "tests/support/TestSupport.h"
#include "tests/tools/platform-server/ServerSuite.h"
#include "tools/platform-server/UploadService.h"

namespace {

struct Shell : ui::ApplicationDelegate, session::AppShell {
    int logins = 0;
    int regidFailedCount() const override { return 0; }
    void setRegidFailedCount(int) override {}
    void backGroundloginInWithRefresh(bool refresh, std::function<void()> success) override {
        ++logins;
        EXPECT_FALSE(refresh);
        success();
    }
    void bindGeTuiAgain() override {}
};

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

class STHomeUploadTest : public PlatformServerSuite {
protected:
    void SetUp() override {
        PlatformServerSuite::SetUp();
        server->upload().reset();
        foundation::MainLoop::shared().useManualClock();
        ui::Application::shared().reset();
        foundation::setAppHome(testsupport::makeTempDir("home"));
        library = testsupport::makeTempDir("album");
        picker::PhotoLibrary::shared().setFolder(library);
        write("a.png", graphics::Image::create({8, 8}, 1, true, [](graphics::Canvas&) {})->encodePNG());
        write("b.heic", makeHeicSample(32, 32, 10, 200, 30));
        write("c.mp4", randomBytes(600000, 4));
        window = ui::Window::create();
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
        upload = std::make_unique<portal::STHomeUpload>(access);
    }
    void TearDown() override {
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
    nlohmann::json settings(double limit = 1e9) const {
        return {{"siteURl", server->baseUrl() + "/slicing/"}, {"checkFile_server", "checkFile"},
                {"checkChunk_server", "checkChunk"},         {"upload_server", "finishChunk"},
                {"complete_upload_server", "completeUpload"}, {"fileNumLimit", 9},
                {"maxFileSingleSizeLimit", limit},            {"column_key", "k"}};
    }
    // Chooses in the sheet, then picks the named items in the picker.
    std::shared_ptr<picker::ImagePickerController> choose(const std::string& action) {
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
        ASSERT_TRUE(p->pickAndFinish(assets));
        foundation::MainLoop::shared().advance(1);
    }
    // Runs until the page was called or `done` holds.
    void settle(const std::function<bool()>& done) {
        EXPECT_TRUE(foundation::MainLoop::shared().runUntil(done, 30));
        foundation::MainLoop::shared().advance(1);
    }
    std::vector<platformserver::ReceivedRequest> checkFiles() const {
        std::vector<platformserver::ReceivedRequest> out;
        for (auto& r : server->requests()) {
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
};

TEST_F(STHomeUploadTest, PhotosGoOneAfterAnotherAndThePageGetsTheirRecordsAsText) {
    upload->slicingUpload(settings());
    auto p = choose("拍照/相册");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->maxImagesCount, 9);
    EXPECT_EQ(p->columnNumber, 4);
    EXPECT_TRUE(p->allowPickingImage);
    EXPECT_FALSE(p->allowPickingVideo);
    EXPECT_EQ(p->naviBgColor, colorWithHexString("#2ca6fb"));
    pick(p, {"a.png", "b.heic"});
    settle([&] { return !pageCalls.empty(); });
    EXPECT_EQ(shell->logins, 1);
    ASSERT_EQ(pageCalls.size(), 1u);
    EXPECT_EQ(pageCalls[0].first, "onSlicingUpload");
    ASSERT_TRUE(pageCalls[0].second["result"].is_string());
    auto records = nlohmann::json::parse(pageCalls[0].second["result"].get<std::string>());
    ASSERT_EQ(records.size(), 2u);
    auto calls = checkFiles();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].param("ext"), "png");
    EXPECT_EQ(calls[1].param("ext"), "jpeg");
    // The HEIC picture went as JPEG.
    auto object = server->upload().object(records[1]["filePath"].get<std::string>());
    ASSERT_TRUE(object);
    EXPECT_EQ(graphics::detectImageFormat(*object), graphics::ImageFormat::JPEG);
}

TEST_F(STHomeUploadTest, VideosBySizeLimit) {
    struct Case {
        const char* name;
        double limit;
        bool exportFails;
        bool pageCalled;
        bool sizeFlag;
    };
    const Case cases[] = {
        {"within the limit", 1e9, false, true, false},
        {"only video over the limit", 1000, false, false, true},
        {"export fails", 1e9, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pageCalls.clear();
        server->upload().reset();
        server->clearRequests();
        picker::ImageManager::setExportFails(c.exportFails);
        // The end step logs the list; a refused only video sets the flag instead.
        // The scratch folder is asked for where the file is written and hashed: never on the main loop.
        std::atomic<bool> ended{false}, scratchOnMain{false};
        foundation::setLogSink([&](const std::string& line) {
            if (line.rfind("1111", 0) == 0) ended = true;
            if (line.rfind("存储路径", 0) == 0 && foundation::isMainThread()) scratchOnMain = true;
        });
        upload->slicingUpload(settings(c.limit));
        auto p = choose("录像/视频");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->maxImagesCount, 1);
        pick(p, {"c.mp4"});
        settle([&] { return ended || upload->upMaxFileSingleSizeLimit(); });
        foundation::setLogSink({});
        picker::ImageManager::setExportFails(false);
        EXPECT_EQ(!pageCalls.empty(), c.pageCalled);
        EXPECT_EQ(upload->upMaxFileSingleSizeLimit(), c.sizeFlag);
        EXPECT_FALSE(scratchOnMain);
        if (c.pageCalled) {
            auto records = nlohmann::json::parse(pageCalls[0].second["result"].get<std::string>());
            ASSERT_EQ(records.size(), 1u);
            std::ifstream in(library + "/c.mp4", std::ios::binary);
            EXPECT_EQ(server->upload().object(records[0]["filePath"].get<std::string>()),
                      std::string(std::istreambuf_iterator<char>(in), {}));
        } else {
            EXPECT_TRUE(checkFiles().empty());
        }
    }
}

TEST_F(STHomeUploadTest, NothingGoesOutWithoutLoginNetworkOrAChoice) {
    upload->slicingUpload(settings());
    EXPECT_EQ(choose("取消"), nullptr);

    ui::Application::shared().setDelegate(nullptr);
    upload->slicingUpload(settings());
    pick(choose("拍照/相册"), {"a.png"});
    foundation::MainLoop::shared().runUntil([] { return false; }, 0.5);

    ui::Application::shared().setDelegate(shell);
    net::Reachability::shared().setOverride(net::Reachability::Status::NotReachable);
    upload->slicingUpload(settings());
    pick(choose("拍照/相册"), {"a.png"});
    foundation::MainLoop::shared().runUntil([] { return false; }, 0.5);
    net::Reachability::shared().setOverride(std::nullopt);

    EXPECT_EQ(shell->logins, 0);
    EXPECT_TRUE(pageCalls.empty());
    EXPECT_TRUE(checkFiles().empty());
}

}  // namespace

#include <gtest/gtest.h>

#include <cairo.h>
#include <signal.h>
#include <unistd.h>

#include <ZXing/MultiFormatWriter.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageImpl.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/scan/CodeReader.h"
#include "platform/kits/scan/ScanKit.h"
#include "platform/ui/ViewController.h"

namespace {

using scan::MetadataType;

const std::vector<MetadataType> kAllTypes = {MetadataType::QRCode, MetadataType::EAN13, MetadataType::EAN8,
                                             MetadataType::Code128};

ZXing::BitMatrix code(ZXing::BarcodeFormat format, const std::string& text, int width, int height) {
    ZXing::MultiFormatWriter writer(format);
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(10);
    return writer.encode(text, width, height);
}

// A width x height white picture with the code's modules drawn `scale` pixels wide at (x, y),
// turned on its side when `turned`.
void draw(graphics::Canvas& c, const ZXing::BitMatrix& m, double x, double y, double scale, bool turned) {
    for (int my = 0; my < m.height(); ++my)
        for (int mx = 0; mx < m.width(); ++mx) {
            if (!m.get(mx, my)) continue;
            if (turned)
                c.fillRect({x + my * scale, y + mx * scale, scale, scale}, graphics::Color::black());
            else
                c.fillRect({x + mx * scale, y + my * scale, scale, scale}, graphics::Color::black());
        }
}

// The same Code 128 twice: lying across the picture and turned on its side. Debian's ZXing
// finds it in both passes of its search and fails an assertion comparing the two finds
// (Result::operator==, "lineCount() == 1"), which aborts the process it runs in.
std::shared_ptr<graphics::Image> codeBothWays(const std::string& text) {
    const auto m = code(ZXing::BarcodeFormat::Code128, text, 400, 40);
    const double side = m.width() + 20;
    return graphics::Image::create({side, side}, 1, true, [&](graphics::Canvas& c) {
        c.fillRect({0, 0, side, side}, graphics::Color::white());
        draw(c, m, 5, 5, 1, false);
        draw(c, m, side - m.height() - 5, 5, 1, true);
    });
}

std::shared_ptr<graphics::Image> codeAcross(const std::string& text) {
    const auto m = code(ZXing::BarcodeFormat::Code128, text, 400, 40);
    return graphics::Image::create({double(m.width()), double(m.height())}, 1, true, [&](graphics::Canvas& c) {
        c.fillRect({0, 0, double(m.width()), double(m.height())}, graphics::Color::white());
        draw(c, m, 0, 0, 1, false);
    });
}

std::string luminance(const graphics::Image& image) {
    std::string out;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) out += char(image.pixelAt(x, y).red * 255);
    return out;
}

class Delegate : public scan::AlbumManagerDelegate, public scan::ScanManagerDelegate {
public:
    void albumManagerDidCancel() override {}
    void albumManagerDidReadQRCode(const std::string& result) override { read.push_back(result); }
    void albumManagerDidFailToRead() override { ++failed; }
    void scanManagerDidOutputMetadataObjects(const std::vector<scan::MetadataObject>& objects) override {
        frames.push_back(objects);
    }
    void scanManagerBrightnessValue(double) override {}
    std::vector<std::string> read;
    int failed = 0;
    std::vector<std::vector<scan::MetadataObject>> frames;
};

bool waitFor(const std::function<bool()>& pred) { return foundation::MainLoop::shared().runUntil(pred, 60); }

TEST(ScanSearch, APictureThatAbortsTheCodeReaderHasNoCodeAndTheNextPictureIsRead) {
    const std::string text = "KELVO-2026-128";
    const auto crasher = codeBothWays(text);
    const auto good = codeAcross(text);
    {
        // The reader really ends the process it runs in: here, the helper.
        picker::MediaHelper helper;
        const std::string lum = luminance(*good);
        auto found = helper.searchCodes(lum, good->pixelWidth(), good->pixelHeight(), scan::barcode::kCode128, 1024);
        ASSERT_TRUE(found.ok) << found.error;
        ASSERT_EQ(found.codes.size(), 1u);
        EXPECT_EQ(found.codes[0].text, text);
        const int pid = helper.processId();
        auto crashed = helper.searchCodes(luminance(*crasher), crasher->pixelWidth(), crasher->pixelHeight(),
                                          scan::barcode::kCode128 | scan::barcode::kQRCode, 1024);
        EXPECT_FALSE(crashed.ok);
        EXPECT_TRUE(crashed.codes.empty());
        EXPECT_EQ(helper.processId(), 0);
        EXPECT_NE(::kill(pid, 0), 0) << "the helper is gone";
        EXPECT_TRUE(helper.searchCodes(lum, good->pixelWidth(), good->pixelHeight(), scan::barcode::kCode128, 1024).ok);
    }

    // Through the kit, as the scanner asks: the picture has no code, and the next one reads.
    EXPECT_TRUE(scan::decodeImage(*crasher, kAllTypes).empty());
    auto codes = scan::decodeImage(*good, kAllTypes);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].type, MetadataType::Code128);
    EXPECT_EQ(codes[0].stringValue, text);

    // Chosen from the album: it fails to read and the scanner goes on.
    auto delegate = std::make_shared<Delegate>();
    auto& album = scan::AlbumManager::shared();
    album.reset();
    album.readQRCodeFromAlbum(nullptr, delegate);
    ASSERT_TRUE(album.pickPhoto(crasher));
    ASSERT_TRUE(waitFor([&] { return delegate->failed == 1; }));
    album.readQRCodeFromAlbum(nullptr, delegate);
    ASSERT_TRUE(album.pickPhoto(good));
    ASSERT_TRUE(waitFor([&] { return !album.isPicking(); }));
    EXPECT_EQ(delegate->read, std::vector<std::string>{text});
    album.reset();

    // Shown to the camera: a frame without codes, then the code.
    auto& camera = scan::ScanManager::shared();
    camera.reset();
    camera.setupSessionPreset("AVCaptureSessionPresetHigh", kAllTypes, nullptr);
    camera.setDelegate(delegate);
    camera.showFrame(crasher);
    camera.showFrame(good);
    ASSERT_TRUE(waitFor([&] { return delegate->frames.size() == 2; }));
    EXPECT_TRUE(delegate->frames[0].empty());
    ASSERT_EQ(delegate->frames[1].size(), 1u);
    EXPECT_EQ(delegate->frames[1][0].stringValue, text);
    camera.reset();
}

TEST(ScanSearch, APictureOverTheWiresBoundIsScaledDownAndStillRead) {
    const std::string text = "https://portal.example.cn/scan";
    const auto m = code(ZXing::BarcodeFormat::QRCode, text, 0, 0);
    // 21 million pixels, over the 16 Mi the helper takes; the code is 12 pixels a module.
    const auto big = graphics::Image::create({6000, 3500}, 1, true, [&](graphics::Canvas& c) {
        c.fillRect({0, 0, 6000, 3500}, graphics::Color::white());
        draw(c, m, 1000, 500, 12, false);
    });
    ASSERT_GT(std::size_t(big->pixelWidth()) * std::size_t(big->pixelHeight()), std::size_t(16u << 20));
    auto codes = scan::decodeImage(*big, {MetadataType::QRCode});
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].stringValue, text);
    // The helper itself is never sent more.
    picker::MediaHelper helper;
    auto refused = helper.searchCodes(std::string(6000 * 3500, '\xff'), 6000, 3500, scan::barcode::kQRCode, 1024);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(helper.processId(), 0);
}

// A picture file is decoded and searched in the helper; the client only measures it.
TEST(ScanSearch, APictureFileIsSearchedInTheHelperWithinItsBound) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("kelvo-scan-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string text = "KELVO-FILE-128";
    const auto picture = (dir / "code.png").string(), huge = (dir / "huge.png").string(), words = (dir / "words.png").string();
    ASSERT_TRUE(codeAcross(text)->writePNG(picture));
    // 1.5 GB that take no disk: a sparse file.
    { std::ofstream(huge).flush(); }
    std::filesystem::resize_file(huge, 1536ull << 20);
    { std::ofstream(words) << "not a picture"; }
    struct Row {
        const char* name;
        std::string path;
        std::size_t maxBytes;
        bool helperAsked;
        const char* why;  // null: read
    };
    const Row rows[] = {
        {"over the bound: refused before the helper is asked", huge, picker::kMaxPhotoFileBytes, false, "over its bound"},
        // Its size reads 0 but it holds more: the helper holds it to the bound as it reads.
        {"past the bound while read", "/proc/self/status", 16, true, "over its bound"},
        {"no picture", words, picker::kMaxPhotoFileBytes, true, "not a picture"},
        {"no file", (dir / "none.png").string(), picker::kMaxPhotoFileBytes, false, "no readable file"},
        {"a picture", picture, picker::kMaxPhotoFileBytes, true, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        picker::MediaHelper helper;
        auto found = helper.searchCodesInFile(r.path, scan::barcode::kCode128 | scan::barcode::kQRCode, 1024, r.maxBytes);
        EXPECT_EQ(helper.processId() != 0, r.helperAsked);
        if (r.why) {
            EXPECT_FALSE(found.ok);
            EXPECT_NE(found.error.find(r.why), std::string::npos) << found.error;
        } else {
            ASSERT_TRUE(found.ok) << found.error;
            ASSERT_EQ(found.codes.size(), 1u);
            EXPECT_EQ(found.codes[0].text, text);
        }
    }
    std::filesystem::remove_all(dir);
}

// The camera's and the album's searches against a helper whose searches of a picture with
// a black first pixel never end (any other picture has one code: its size).
class CameraSearch : public ::testing::Test {
protected:
    void SetUp() override { useDeadline(600); }
    void TearDown() override {
        camera().reset();
        album().reset();
        // Stopped searches answer once their helper is gone.
        EXPECT_TRUE(waitFor([] { return !camera().isSearching(); }));
        scan::setCodeSearchLimits({});
        auto& loop = foundation::MainLoop::shared();
        if (loop.clock().isManual()) loop.useRealClock();
    }
    static void useDeadline(double seconds) {
        picker::MediaHelper::Limits limits;
        limits.program = KELVO_HELPER_STUB;
        limits.searchSeconds = seconds;
        scan::setCodeSearchLimits(limits);
    }
    static scan::ScanManager& camera() { return scan::ScanManager::shared(); }
    static scan::AlbumManager& album() { return scan::AlbumManager::shared(); }
    void startCamera(const std::shared_ptr<ui::ViewController>& screen = nullptr) {
        camera().reset();
        camera().setupSessionPreset("AVCaptureSessionPresetHigh", kAllTypes, screen);
        camera().setDelegate(delegate);
    }
    static std::shared_ptr<graphics::Image> busyFrame() {
        return graphics::Image::create({64, 64}, 1, true, [](graphics::Canvas&) {});
    }
    static std::shared_ptr<graphics::Image> frame(int side) {
        return graphics::Image::create({double(side), double(side)}, 1, true, [&](graphics::Canvas& c) {
            c.fillRect({0, 0, double(side), double(side)}, graphics::Color::white());
        });
    }
    static std::string textOf(const std::vector<scan::MetadataObject>& codes) {
        return codes.empty() ? "" : codes[0].stringValue;
    }
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

// Responsiveness, not speed: the loop is measured between its own turns while it waits
// for the frame's answer, which comes once the helper misses its deadline.
TEST_F(CameraSearch, AFrameThatKeepsTheReaderBusyLeavesTheMainLoopFree) {
    useDeadline(3);
    startCamera();
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double longest = 0;
    auto turn = [&] {
        const auto t = Clock::now();
        longest = std::max(longest, std::chrono::duration<double>(t - last).count());
        last = t;
    };
    camera().showFrame(busyFrame());
    turn();
    EXPECT_TRUE(camera().isSearching());
    ASSERT_TRUE(waitFor([&] {
        turn();
        return delegate->frames.size() == 1;
    }));
    EXPECT_TRUE(delegate->frames[0].empty()) << "past its deadline the frame has no code";
    EXPECT_LT(longest, 1.0) << "the main loop stood still for " << longest << " s";
}

TEST_F(CameraSearch, ANewerFrameReplacesOneStillWaiting) {
    useDeadline(2);
    startCamera();
    camera().showFrame(busyFrame());
    for (int side : {20, 30, 40}) camera().showFrame(frame(side));
    ASSERT_TRUE(waitFor([&] { return delegate->frames.size() == 2; }));
    EXPECT_EQ(textOf(delegate->frames[0]), "");
    EXPECT_EQ(textOf(delegate->frames[1]), "40x40") << "the frames seen meanwhile are not searched";
    EXPECT_EQ(camera().cameraFrame()->pixelWidth(), 40);
}

// The queues search copies: the picture the preview shows (or the album photo) is only read
// on the main loop. cairo drops what is attached to a surface when anyone flushes it, and
// the shown picture's attachment stays through its search.
TEST_F(CameraSearch, APictureSearchedOnAQueueIsAPrivateCopy) {
    static const unsigned char kMark[] = "shown";
    const char* const type = "application/x-kelvo-shown";
    auto marked = [&](std::shared_ptr<graphics::Image> image) {
        EXPECT_EQ(cairo_surface_set_mime_data(image->impl().surface, type, kMark, sizeof kMark, nullptr, nullptr),
                  CAIRO_STATUS_SUCCESS);
        return image;
    };
    auto untouched = [&](const graphics::Image& image) {
        const unsigned char* data = nullptr;
        unsigned long length = 0;
        cairo_surface_get_mime_data(image.impl().surface, type, &data, &length);
        return data == kMark;
    };
    startCamera();
    const auto shown = marked(frame(20));
    camera().showFrame(shown);
    ASSERT_TRUE(waitFor([&] { return delegate->frames.size() == 1; }));
    EXPECT_EQ(textOf(delegate->frames[0]), "20x20");
    EXPECT_TRUE(untouched(*shown));
    const auto photo = marked(frame(30));
    album().readQRCodeFromAlbum(nullptr, delegate);
    ASSERT_TRUE(album().pickPhoto(photo));
    ASSERT_TRUE(waitFor([&] { return !album().isPicking(); }));
    EXPECT_EQ(delegate->read, std::vector<std::string>{"30x30"});
    EXPECT_TRUE(untouched(*photo));
}

// A poster seen before the code: a frame tiled with the QR code's finder patterns keeps the
// real reader busy for minutes. The code shown after it is read once it has waited a second
// of the loop's clock, not when the busy frame's search reaches its deadline.
TEST_F(CameraSearch, AFrameThatKeepsTheReaderBusyIsLeftForANewerFrameAfterASecond) {
    picker::MediaHelper::Limits limits;
    limits.searchSeconds = 600;
    scan::setCodeSearchLimits(limits);
    auto& loop = foundation::MainLoop::shared();
    loop.useManualClock();
    startCamera();
    const int w = 1920, h = 1080;
    const double m = 3;  // pixels a module; each pattern is 7 modules with one between
    camera().showFrame(graphics::Image::create({double(w), double(h)}, 1, true, [&](graphics::Canvas& c) {
        c.fillRect({0, 0, double(w), double(h)}, graphics::Color::white());
        for (double y = 0; y + 7 * m <= h; y += 8 * m)
            for (double x = 0; x + 7 * m <= w; x += 8 * m) {
                c.fillRect({x, y, 7 * m, 7 * m}, graphics::Color::black());
                c.fillRect({x + m, y + m, 5 * m, 5 * m}, graphics::Color::white());
                c.fillRect({x + 2 * m, y + 2 * m, 3 * m, 3 * m}, graphics::Color::black());
            }
    }));
    const std::string text = "https://portal.example.cn/after-the-poster";
    const auto qr = code(ZXing::BarcodeFormat::QRCode, text, 0, 0);
    camera().showFrame(graphics::Image::create({640, 480}, 1, true, [&](graphics::Canvas& c) {
        c.fillRect({0, 0, 640, 480}, graphics::Color::white());
        draw(c, qr, 100, 60, 6, false);
    }));
    ASSERT_TRUE(camera().isSearching());
    loop.advance(scan::ScanManager::kNewerFrameWait);
    ASSERT_TRUE(waitFor([&] { return delegate->frames.size() == 2; }));
    EXPECT_TRUE(delegate->frames[0].empty()) << "the busy frame has no code";
    EXPECT_EQ(textOf(delegate->frames[1]), text);
}

TEST_F(CameraSearch, ACameraFrameDoesNotWaitBehindAnAlbumSearch) {
    album().readQRCodeFromAlbum(nullptr, delegate);
    ASSERT_TRUE(album().pickPhoto(busyFrame()));
    startCamera();
    camera().showFrame(frame(20));
    ASSERT_TRUE(waitFor([&] { return delegate->frames.size() == 1; }));
    EXPECT_EQ(textOf(delegate->frames[0]), "20x20");
    EXPECT_TRUE(album().isPicking()) << "the album's search still runs";
}

// The screen that asked goes away, or the session stops, while its frame is searched: the
// search ends there, long before its deadline.
TEST_F(CameraSearch, ASearchWhoseScreenHasGoneIsStopped) {
    struct Row {
        const char* name;
        bool releaseScreen;
    };
    for (const Row& r : {Row{"the screen is released", true}, Row{"the session stops", false}}) {
        SCOPED_TRACE(r.name);
        auto screen = std::make_shared<ui::ViewController>();
        startCamera(screen);
        camera().showFrame(busyFrame());
        ASSERT_TRUE(camera().isSearching());
        if (r.releaseScreen)
            screen.reset();
        else
            camera().stopRunning();
        EXPECT_TRUE(waitFor([] { return !camera().isSearching(); }));
        EXPECT_TRUE(delegate->frames.empty()) << "a session without its screen reports nothing";
    }
    // An album photo's search ends with the screen that asked for it as well.
    auto screen = std::make_shared<Delegate>();
    album().readQRCodeFromAlbum(nullptr, screen);
    ASSERT_TRUE(album().pickPhoto(busyFrame()));
    screen.reset();
    EXPECT_TRUE(waitFor([] { return !album().isPicking(); }));
}

}  // namespace

/*
 * Checks picture decoding done in a separate helper process. Results from
 * MediaHelper::decodePicture are compared with the in-process Image decoders. A helper that
 * crashes or runs past a time or memory budget is killed, and the next request starts a new one. A
 * stub program stands in for the helper so its answers can be checked against the request, and its
 * memory use can be driven by the picture. The tests also cover the two lanes behind
 * installOutsidePictureDecoder, HEIC-to-JPEG conversion, and the answer that decodeOutsidePicture
 * delivers on the main loop.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/OutsidePicture.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/picker/OutsidePictures.h"
#include "tests/platform/graphics/HeifSample.h"
#include "tests/support/PictureFiles.h"

namespace {

using graphics::Image;
using picker::MediaHelper;

// kill with signal 0 only tests whether the process exists. A pid of 0 or less, which is what
// processId() reports before a helper starts, counts as not alive.
bool alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Paints three quadrants: opaque red at the top left, half-transparent blue at the top right and
// green at the bottom left. The bottom right is left undrawn. The translucent quadrant checks that
// alpha survives when `opaque` is false.
std::shared_ptr<Image> colourful(int w, int h, bool opaque) {
    return Image::create({double(w), double(h)}, 1, opaque, [&](graphics::Canvas& c) {
        c.fillRect({0, 0, w / 2.0, h / 2.0}, graphics::Color(1, 0, 0, 1));
        c.fillRect({w / 2.0, 0, w / 2.0, h / 2.0}, graphics::Color(0, 0.5, 1, 0.5));
        c.fillRect({0, h / 2.0, w / 2.0, h / 2.0}, graphics::Color(0, 1, 0, 1));
    });
}

// Checks size, scale and opacity, then checks every 7th pixel in each direction for exact channel
// equality. For a 400 x 300 picture that is 58 x 43 points.
void expectSamePixels(const Image& a, const Image& b) {
    ASSERT_EQ(a.pixelWidth(), b.pixelWidth());
    ASSERT_EQ(a.pixelHeight(), b.pixelHeight());
    EXPECT_DOUBLE_EQ(a.scale(), b.scale());
    EXPECT_EQ(a.isOpaque(), b.isOpaque());
    for (int y = 0; y < a.pixelHeight(); y += 7) {
        for (int x = 0; x < a.pixelWidth(); x += 7) {
            const auto p = a.pixelAt(x, y), q = b.pixelAt(x, y);
            ASSERT_TRUE(p.red == q.red && p.green == q.green && p.blue == q.blue && p.alpha == q.alpha) << x << "," << y;
        }
    }
}

// The helper decodes each request, and the Image function that the request maps to decodes it
// again in-process. Frame counts, delays and pixels must agree.
TEST(OutsidePicture, TheHelperAnswersWhatTheClientWouldDecodeNoLargerThanShown) {
    const std::string png = colourful(400, 300, false)->encodePNG();
    const std::string jpeg = colourful(640, 480, true)->encodeJPEG(90);
    const std::string animation = testsupport::gif(
        40, 20, {{0, 0, 40, 20, 1, 10, 1}, {10, 5, 20, 10, 2, 20, 2}, {0, 0, 20, 20, 1, 0, 3}});
    struct Case {
        const char* name;
        const std::string* bytes;
        graphics::OutsidePictureRequest request;
    };
    // The requests read {box, cover, scale, animated, maxPixels}. The fifth case allows one pixel
    // fewer than the 400 x 300 PNG holds, so both sides meet the same limit.
    const Case cases[] = {
        {"a PNG at its own size", &png, {{}, false, 2, false}},
        {"a PNG fitted into a smaller box", &png, {{100, 100}, false, 2, false}},
        {"a PNG covering a box turned the other way", &png, {{60, 200}, true, 3, false}},
        {"a JPEG covering a box", &jpeg, {{160, 90}, true, 1, false}},
        {"a PNG no larger than its header allows", &png, {{}, false, 1, false, 400 * 300 - 1}},
        {"not a picture", &jpeg, {{}, false, 1, false}},
        {"an animation's frames and delays", &animation, {{}, false, 1, true}},
        {"an animation's frames in a smaller box", &animation, {{10, 10}, false, 1, true}},
    };
    MediaHelper helper;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For this case, dropping the JPEG's first 100 bytes removes its header. Both sides should
        // then give no frames.
        const std::string bytes = std::string(c.name) == "not a picture" ? c.bytes->substr(100) : *c.bytes;
        const auto got = helper.decodePicture(bytes, c.request);
        std::vector<Image::Frame> want;
        if (c.request.animated) {
            // With a box, a still picture goes through fromDataWithin; without one, through
            // fromData. A null result leaves `want` empty, which stands for a refusal.
            want = Image::framesFromData(bytes, c.request.scale, c.request.maxPixels);
        } else if (auto image = c.request.box.width > 0
                                    ? Image::fromDataWithin(bytes, c.request.box, c.request.cover, c.request.scale,
                                                            c.request.maxPixels)
                                    : Image::fromData(bytes, c.request.scale, c.request.maxPixels)) {
            want.push_back({image, 0});
        }
        ASSERT_EQ(got.frames.size(), want.size()) << got.error;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_DOUBLE_EQ(got.frames[i].delay, want[i].delay);
            // The 40 x 20 animation fitted into a 10 x 10 box comes back 10 x 5 pixels. Only its
            // point size is compared with the client's, because the two scales differ, so the
            // pixels are not compared.
            if (c.request.animated && c.request.box.width > 0) {
                // Scaled down to the box, keeping the frame's point size.
                EXPECT_EQ(got.frames[i].image->pixelWidth(), 10);
                EXPECT_EQ(got.frames[i].image->pixelHeight(), 5);
                EXPECT_DOUBLE_EQ(got.frames[i].image->size().width, want[i].image->size().width);
            } else {
                expectSamePixels(*got.frames[i].image, *want[i].image);
            }
        }
    }
}

// The command name in /proc/<pid>/stat may hold spaces or parentheses, so parsing starts after the
// last ')'. From there, index 0 is the state, and indexes 11 and 12 are utime and stime, which are
// summed in clock ticks. The result is 0 when the file cannot be read, for example once the
// process is gone.
double cpuSecondsOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    long long ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i) {
        if (i >= 11) ticks += std::atoll(field.c_str());
    }
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

TEST(OutsidePicture, AHelperThatCrashesCostsOnlyThatPictureAndTheNextStartsANewHelper) {
    const std::string good = colourful(30, 20, true)->encodePNG();
    const std::string slow = testsupport::gifOfManyLargeFrames();
    MediaHelper helper;
    // A frame past the screen's edge (gdk-pixbuf would clear it with a negative length) is
    // refused before it is decoded.
    EXPECT_TRUE(helper.decodePicture(testsupport::gifFrameOutsideTheScreen(), {{}, false, 1, true}).frames.empty());
    // One kept there only draws nothing; one larger than the bound is refused all the same.
    EXPECT_EQ(helper.decodePicture(testsupport::gifFramesOutOfBounds(), {{}, false, 1, true}).frames.size(), 4u);
    // A frame larger than its logical screen is refused, and the error is the generic decode
    // message.
    const auto larger = helper.decodePicture(testsupport::gifFrameLargerThanItsScreen(), {{}, false, 1, true});
    EXPECT_TRUE(larger.frames.empty());
    EXPECT_EQ(larger.error, "the picture does not decode");
    ASSERT_EQ(helper.decodePicture(good, {}).frames.size(), 1u);
    // The good PNG has started the helper, so its pid can be compared after the crash.
    const int first = helper.processId();
    ASSERT_TRUE(alive(first));
    // The decoder crashes while it works on a picture.
    MediaHelper::Picture crashed;
    // The decode runs on its own thread because decodePicture blocks until the helper answers or
    // ends.
    std::thread decoding([&] { crashed = helper.decodePicture(slow, {{}, false, 1, true, 4096LL * 4096}); });
    // The test waits until the helper has used another 0.3 s of CPU. That way SIGSEGV lands while
    // the helper is decoding, not while it is idle between requests.
    const double busy = cpuSecondsOf(first) + 0.3;
    EXPECT_TRUE(foundation::MainLoop::shared().runUntil([&] { return cpuSecondsOf(first) > busy; }, 60));
    ::kill(first, SIGSEGV);
    decoding.join();
    EXPECT_TRUE(crashed.frames.empty());
    EXPECT_NE(crashed.error.find("ended"), std::string::npos) << crashed.error;
    EXPECT_FALSE(alive(first));
    // After the crash, this request must be served by a new helper with a different pid.
    const auto next = helper.decodePicture(good, {});
    ASSERT_EQ(next.frames.size(), 1u) << next.error;
    EXPECT_EQ(next.frames[0].image->pixelWidth(), 30);
    EXPECT_NE(helper.processId(), first);
    EXPECT_TRUE(alive(helper.processId()));
}

TEST(OutsidePicture, PicturesPastTheirBudgetsAreRefusedAndTheirWorkStops) {
    const std::string good = colourful(30, 20, true)->encodePNG();
    struct Case {
        const char* name;
        std::string bytes;
        graphics::OutsidePictureRequest request;
        const char* budget;  // the one it runs past
        std::uint64_t room = 0;  // memory over the helper's own for a picture; 0: the default budget
        double seconds = 0;      // the time budget; 0: the default
    };
    // Each case sets one budget tight. The GIF gets 3 seconds against minutes of work. The SVG
    // gets 256 MB over the helper's own baseline. The blur case only looks for "budget" because
    // which budget trips first depends on the machine.
    const Case cases[] = {
        // Minutes of decoding: a short budget shows the same.
        {"300 frames of 4096 x 4096", testsupport::gifOfManyLargeFrames(), {{}, false, 1, true, 4096LL * 4096},
         "time budget", 0, 3},
        // Its blur takes some 400 MB: past the memory budget, or the time budget first on a
        // slow machine.
        {"an SVG named .png that asks for a huge blur", testsupport::svgWithAHugeBlur(),
         {{}, false, 1, false, 4096LL * 4096}, "budget", 256ULL << 20},
    };
    // Decoding a small PNG makes residentPeak report the helper's resident memory at baseline.
    // Each budget is measured from that figure.
    MediaHelper measure;
    ASSERT_EQ(measure.decodePicture(good, {}).frames.size(), 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaHelper::Limits limits;
        // A room or seconds value of 0 keeps the default budget.
        if (c.room) limits.pictureResidentBytes = measure.residentPeak() + c.room;
        if (c.seconds > 0) limits.pictureSeconds = c.seconds;
        MediaHelper helper(limits);
        // The helper is started with a good picture first, so the one over budget meets a running
        // helper whose pid can be checked afterwards.
        ASSERT_EQ(helper.decodePicture(good, {}).frames.size(), 1u);
        const int first = helper.processId();
        const auto started = std::chrono::steady_clock::now();
        const auto refused = helper.decodePicture(c.bytes, c.request);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_TRUE(refused.frames.empty());
        EXPECT_NE(refused.error.find(c.budget), std::string::npos) << refused.error << " after " << took << " s";
        EXPECT_FALSE(alive(first)) << "the decode goes on no longer";
        // Once the killed helper is gone, a new one serves the good picture.
        EXPECT_EQ(helper.decodePicture(good, {}).frames.size(), 1u);
    }
}

TEST(OutsidePicture, AHelperThatGrowsPastTheMemoryBudgetIsKilled) {
    const std::string small = colourful(30, 20, true)->encodePNG();
    // One frame of 4096 x 4096: the decoder's pixels, the picture's and the answer's, 64 MB each.
    const std::string large = testsupport::gif(4096, 4096, {{0, 0, 4096, 4096, 1, 0, 1}});
    MediaHelper probe;
    ASSERT_EQ(probe.decodePicture(small, {}).frames.size(), 1u);
    MediaHelper::Limits limits;
    // The budget is the baseline plus 96 MB. The 4096 x 4096 frame needs three copies of 64 MB
    // each (4096 × 4096 × 4 bytes), which is about 192 MB, so the budget is exceeded.
    limits.pictureResidentBytes = probe.residentPeak() + (96ULL << 20);
    MediaHelper helper(limits);
    ASSERT_EQ(helper.decodePicture(small, {}).frames.size(), 1u);
    const int first = helper.processId();
    const auto refused = helper.decodePicture(large, {});
    EXPECT_TRUE(refused.frames.empty());
    EXPECT_NE(refused.error.find("memory budget"), std::string::npos) << refused.error;
    EXPECT_FALSE(alive(first));
    EXPECT_EQ(helper.decodePicture(small, {}).frames.size(), 1u);
}

// The helper's peak memory is set back as each picture begins and read again once it
// answered: a picture is judged on its own peak, however briefly it lasted, and never on
// one that came before it.
TEST(OutsidePicture, EachPictureIsHeldToItsOwnPeakMemory) {
    MediaHelper::Limits limits;
    limits.program = KELVO_HELPER_STUB;  // takes and gives back memory when asked
    const std::string dir = ::testing::TempDir();
    const std::string busyFile = dir + "/outside-picture-memory.spike";
    std::ofstream(busyFile) << "";
    // This is the stub's answer format. `plain` asks for one opaque 4 x 4 frame with no delay.
    const nlohmann::json frame{{"width", 4}, {"height", 4}, {"delay", 0}, {"opaque", true}};
    const std::string plain = nlohmann::json{{"frames", {frame}}}.dump();
    MediaHelper measure(limits);
    ASSERT_EQ(measure.decodePicture(plain, {}).frames.size(), 1u);
    // The budget is the baseline plus 128 MB. A 256 MB spike exceeds it even though the memory is
    // given back before the answer, because the peak is what gets read.
    limits.pictureResidentBytes = measure.residentPeak() + (128ULL << 20);
    struct Row {
        const char* name;
        std::function<void(MediaHelper&)> before;  // in the same helper
        std::string picture;
        bool taken;
    };
    const Row rows[] = {
        {"a plain picture", [](MediaHelper&) {}, plain, true},
        {"one that takes 256 MB for a moment and gives it back before it answers", [](MediaHelper&) {},
         nlohmann::json{{"frames", {frame}}, {"spike", 256}}.dump(), false},
        {"a plain picture after a code search that took 256 MB for a moment",
         [&](MediaHelper& h) { ASSERT_TRUE(h.searchCodesInFile(busyFile, 1, 100, 1024).ok); }, plain, true},
        {"a plain picture after one that took 256 MB and was refused",
         [&](MediaHelper& h) {
             // The spike is refused and its helper killed. The plain picture in the row then meets
             // a new helper that has no trace of that peak.
             ASSERT_TRUE(h.decodePicture(nlohmann::json{{"frames", {frame}}, {"spike", 256}}.dump(), {}).frames.empty());
         },
         plain, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own helper, so only its `before` step comes ahead of the picture.
        MediaHelper helper(limits);
        row.before(helper);
        const auto got = helper.decodePicture(row.picture, {});
        EXPECT_EQ(!got.frames.empty(), row.taken) << got.error;
        if (!row.taken) {
            EXPECT_NE(got.error.find("memory budget"), std::string::npos) << got.error;
            // A processId of 0 means that no helper is left running after the kill.
            EXPECT_EQ(helper.processId(), 0) << "the helper is killed";
        }
    }
}

// The stub answers with the JSON it is sent. This lets each frame size, count, delay and shrink
// factor be checked by the client against the request.
TEST(OutsidePicture, TheHelpersAnswerIsCheckedAgainstTheRequest) {
    MediaHelper::Limits limits;
    limits.program = KELVO_HELPER_STUB;
    struct Case {
        const char* name;
        nlohmann::json told;  // what the stub answers
        graphics::OutsidePictureRequest request;
        bool taken;
    };
    auto frame = [](int w, int h, double delay = 0, bool opaque = true) {
        return nlohmann::json{{"width", w}, {"height", h}, {"delay", delay}, {"opaque", opaque}};
    };
    const graphics::OutsidePictureRequest box{{100, 80}, false, 2, false};
    const graphics::OutsidePictureRequest coverBox{{100, 80}, true, 2, false};
    const graphics::OutsidePictureRequest animated{{100, 80}, false, 2, true};
    // In the pixel case, 50 x 50 is 2500 pixels, one more than the 2499 the request allows. In the
    // shrink cases, a shrink of 0.01 makes 100 x 50 stand for 10000 x 5000, which is taken, while
    // 0.001 makes it 100000 x 50000, which is refused.
    const Case cases[] = {
        {"a frame that fits the box", {{"frames", {frame(100, 50)}}}, box, true},
        {"one that fits it turned", {{"frames", {frame(80, 100)}}}, box, true},
        {"wider than the box", {{"frames", {frame(400, 50)}}}, box, false},
        {"covering with its shorter side over the box", {{"frames", {frame(400, 300)}}}, coverBox, false},
        {"covering a box", {{"frames", {frame(800, 100)}}}, coverBox, true},
        {"more pixels than the request allows", {{"frames", {frame(50, 50)}}}, {{}, false, 1, false, 2499}, false},
        {"two frames for a still picture", {{"frames", {frame(10, 10), frame(10, 10)}}}, box, false},
        {"two frames of an animation", {{"frames", {frame(10, 10, 0.1), frame(10, 10, 0.2)}}}, animated, true},
        {"a negative delay", {{"frames", {frame(10, 10, -1), frame(10, 10, 0.2)}}}, animated, false},
        {"a picture said to be larger than its own", {{"frames", {frame(10, 10)}}, {"shrink", 2}}, box, false},
        // A frame stands for its picture before it was shrunk: one no decoder would take, or
        // 4e300 points wide, is not laid out.
        {"shrunk from a picture within the bounds", {{"frames", {frame(100, 50)}}, {"shrink", 0.01}}, box, true},
        {"shrunk from one over the side bound", {{"frames", {frame(100, 50)}}, {"shrink", 0.001}}, box, false},
        {"a 4 x 4 frame shrunk 1e-300 times", {{"frames", {frame(4, 4)}}, {"shrink", 1e-300}}, box, false},
    };
    // One stub serves every case, including those whose answer is refused.
    MediaHelper stub(limits);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = stub.decodePicture(c.told.dump(), c.request);
        EXPECT_EQ(!got.frames.empty(), c.taken) << got.error;
    }
    // Premultiplied colour above its alpha is brought down to it, in whole blocks of pixels
    // and in the short one at the end.
    const auto got = stub.decodePicture(
        nlohmann::json{{"frames", {frame(100, 30, 0, false)}}, {"pixel", 0x80FFFFFFu}}.dump(), box);
    // The stub fills a 100 x 30 frame that is not opaque with a pixel whose top byte, the alpha,
    // is 128 and whose colour bytes are 255. Once the colour is brought down to 128, red reads
    // back as 1.0 and alpha as 128/255.
    ASSERT_EQ(got.frames.size(), 1u) << got.error;
    // Pixel (99, 29) is the frame's last pixel, so it falls in the short block at the end.
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{99, 29}}) {
        const auto colour = got.frames[0].image->pixelAt(x, y);
        EXPECT_DOUBLE_EQ(colour.red, 1.0) << x << "," << y;
        EXPECT_NEAR(colour.alpha, 128 / 255.0, 1e-9);
    }
}

// A picture that uses up its time budget holds back only its own lane: the one asked for
// after it is answered first. The helpers of both lanes share one memory budget.
TEST(OutsidePicture, APictureThatTakesItsWholeTimeBudgetDoesNotHoldBackTheNext) {
    auto& loop = foundation::MainLoop::shared();
    loop.useRealClock();
    MediaHelper::Limits limits;
    limits.program = KELVO_HELPER_STUB;  // waits for a file when asked, holding memory meanwhile
    // The time budget is 600 seconds, so the first picture's wait never runs into it during the
    // test.
    limits.pictureSeconds = 600;
    const nlohmann::json frame{{"width", 4}, {"height", 4}, {"delay", 0}, {"opaque", true}};
    const std::string plain = nlohmann::json{{"frames", {frame}}}.dump();
    MediaHelper measure(limits);
    ASSERT_EQ(measure.decodePicture(plain, {}).frames.size(), 1u);
    // Both lanes' helpers share a budget of twice the baseline plus 256 MB. In the second row, the
    // first picture holds 200 MB and the next one spikes 128 MB. The 328 MB together exceed the
    // 256 MB, so the next one is refused.
    limits.pictureResidentBytes = 2 * measure.residentPeak() + (256ULL << 20);
    struct Row {
        const char* name;
        int held;          // megabytes the first picture holds while it waits
        nlohmann::json next;
        bool taken;
    };
    const Row rows[] = {
        {"a plain picture", 0, nlohmann::json{{"frames", {frame}}}, true},
        {"one that takes 128 MB while the first holds 200 MB", 200, nlohmann::json{{"frames", {frame}}, {"spike", 128}},
         false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        picker::installOutsidePictureDecoder(limits);
        // The pid and row number keep each run and row on its own release file. The file and its
        // ".waiting" companion are removed before and after the row.
        const std::string release = ::testing::TempDir() + "/outside-picture-release-" + std::to_string(::getpid()) +
                                    "-" + std::to_string(n++);
        std::filesystem::remove(release);
        std::filesystem::remove(release + ".waiting");
        const auto first = std::make_shared<const std::string>(
            nlohmann::json{{"frames", {frame}}, {"waitFor", release}, {"hold", row.held}}.dump());
        std::vector<std::string> answered;
        // The first picture's answer only comes once the release file exists.
        graphics::decodeOutsidePicture(first, {}, [&](std::vector<Image::Frame>) { answered.push_back("first"); });
        // The first picture holds its memory and waits.
        ASSERT_TRUE(loop.runUntil([&] { return std::filesystem::exists(release + ".waiting"); }, 120));
        graphics::decodeOutsidePicture(std::make_shared<const std::string>(row.next.dump()), {},
                                       [&](std::vector<Image::Frame> frames) {
                                           answered.push_back(frames.empty() ? "next refused" : "next");
                                       });
        // The next picture must be answered while the first is still waiting, which shows its lane
        // is not held back.
        ASSERT_TRUE(loop.runUntil([&] { return !answered.empty(); }, 120));
        EXPECT_EQ(answered.front(), row.taken ? "next" : "next refused");
        // Creating the release file lets the first picture finish, so the second answer arrives.
        std::ofstream(release) << "";
        ASSERT_TRUE(loop.runUntil([&] { return answered.size() == 2; }, 120));
        std::filesystem::remove(release);
        std::filesystem::remove(release + ".waiting");
    }
    // The decoder is cleared so later tests do not use the one installed here.
    graphics::setOutsidePictureDecoder(nullptr);
}

// A HEIC photo for an upload is decoded and encoded again as JPEG in the helper; what the
// helper answers counts only as a whole JPEG.
TEST(OutsidePicture, AHeicPhotoBecomesAJpegInTheHelper) {
    const std::string heic = makeHeicSample(64, 48, 10, 200, 30);
    ASSERT_FALSE(heic.empty());
    MediaHelper helper;
    const auto converted = helper.jpegFromHeif(heic);
    ASSERT_EQ(graphics::detectImageFormat(converted.jpeg), graphics::ImageFormat::JPEG) << converted.error;
    const auto image = Image::fromData(converted.jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 64);
    EXPECT_EQ(image->pixelHeight(), 48);
    // The sample is 64 x 48, and its centre is expected to come back with green close to 200/255.
    EXPECT_NEAR(image->pixelAt(32, 24).green, 200 / 255.0, 0.1);
    const int pid = helper.processId();
    // The two inputs are half a HEIC and a PNG. Both are refused with the decode error, and the
    // helper is kept.
    for (const std::string& bad : {heic.substr(0, heic.size() / 2), colourful(8, 8, true)->encodePNG()}) {
        const auto refused = helper.jpegFromHeif(bad);
        EXPECT_TRUE(refused.jpeg.empty());
        EXPECT_EQ(refused.error, "the photo does not decode");
    }
    EXPECT_EQ(helper.processId(), pid) << "a photo that does not decode costs no helper";
    // Under the picture budgets: past one, the helper is killed and the photo refused.
    for (const bool memory : {true, false}) {
        MediaHelper::Limits tight;
        if (memory)
            tight.pictureResidentBytes = 1;
        else
            tight.pictureSeconds = 1e-9;
        MediaHelper budgeted(tight);
        const auto refused = budgeted.jpegFromHeif(heic);
        EXPECT_TRUE(refused.jpeg.empty());
        EXPECT_EQ(refused.error, memory ? "the photo ran past its memory budget" : "the photo ran past its time budget");
        EXPECT_EQ(budgeted.processId(), 0);
    }

    MediaHelper::Limits limits;
    limits.program = KELVO_HELPER_STUB;
    MediaHelper stub(limits);
    // The stub echoes the photo back, so a whole JPEG comes back unchanged.
    EXPECT_EQ(stub.jpegFromHeif(converted.jpeg).jpeg, converted.jpeg);
    // The two lies are a JPEG cut short by its last two bytes, and a GIF header that ends in the
    // JPEG end marker. Each is refused as no JPEG.
    for (const std::string& lie : {converted.jpeg.substr(0, converted.jpeg.size() - 2), std::string("GIF89a\xFF\xD9")}) {
        const auto refused = stub.jpegFromHeif(lie);
        EXPECT_TRUE(refused.jpeg.empty());
        EXPECT_EQ(refused.error, "the media helper's answer is no JPEG");
    }
}

TEST(OutsidePicture, TheGraphicsEntryAnswersOnTheMainLoopWithoutWaiting) {
    auto& loop = foundation::MainLoop::shared();
    loop.useRealClock();
    const auto bytes = std::make_shared<const std::string>(colourful(40, 40, true)->encodePNG());
    // The callback must not have run by the time decodeOutsidePicture returns, and it must run on
    // the main thread. runUntil turns the loop for up to 60 seconds while it waits.
    auto decode = [&](graphics::OutsidePictureRequest request) {
        std::optional<std::vector<Image::Frame>> got;
        graphics::decodeOutsidePicture(bytes, request, [&](std::vector<Image::Frame> frames) {
            EXPECT_TRUE(loop.isMainThread());
            got = std::move(frames);
        });
        EXPECT_FALSE(got) << "answered later, on the loop";
        EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }, 60));
        return got.value_or(std::vector<Image::Frame>{});
    };
    graphics::setOutsidePictureDecoder(nullptr);
    EXPECT_TRUE(decode({}).empty()) << "no decoder: refused, never decoded here";
    picker::installOutsidePictureDecoder();
    // The 40 x 40 PNG asked for in a 20 x 20 box at scale 2 comes back 20 pixels wide at scale 1.
    const auto frames = decode({{20, 20}, false, 2, false});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].image->pixelWidth(), 20);
    EXPECT_DOUBLE_EQ(frames[0].image->scale(), 1);
    graphics::setOutsidePictureDecoder(nullptr);
}

}  // namespace

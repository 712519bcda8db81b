/*
 * Tests the picker's video export on clips made by the test helpers, many of them deliberately
 * broken or oversized, and reads each result back with GStreamer's discoverer or by decoding its
 * first frame rather than through the exporter. Each test gets a fresh temporary folder, and
 * madeOutput creates the output file before the export so the tests can check that a failed export
 * removes it. The cases cover fitting into 960 x 540, rotation set by the track header, uneven and
 * frozen frame times, truncated and non-video files, bounds on size and stream count, the kit's
 * asynchronous call on the main loop, and the size-fitting function on its own.
 */
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/picker/Mp4Check.h"
#include "platform/kits/picker/VideoExport.h"
#include "tests/platform/kits/picker/HostileVideos.h"
#include "tests/platform/kits/picker/MediaSamples.h"
#include "tests/support/TestSupport.h"

namespace {

using pickertest::makeClip;

// What GStreamer's discoverer, not our code, reads from a file.
struct Discovered {
    // It is set only when discovery reports success; otherwise every field keeps its default. The
    // pixel-aspect defaults of 1 and 1 compare equal when the file has no video stream.
    bool ok = false;
    std::string container;
    std::string videoCodec;
    std::string audioCodec;
    int width = 0;
    int height = 0;
    double parN = 1, parD = 1;
    double seconds = 0;
};

// Returns the first structure's name plus its mpegversion and variant when present, such as
// "video/quicktime,variant=iso" or "audio/mpeg,mpegversion=4". A null or empty caps gives "", so a
// file without sound compares equal to the empty expectation.
std::string capsName(GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) == 0) return {};
    GstStructure* s = gst_caps_get_structure(caps, 0);
    std::string name = gst_structure_get_name(s);
    int mpegversion = 0;
    if (gst_structure_get_int(s, "mpegversion", &mpegversion)) name += ",mpegversion=" + std::to_string(mpegversion);
    if (const char* variant = gst_structure_get_string(s, "variant")) name += std::string(",variant=") + variant;
    return name;
}

// Runs a synchronous discovery with a 30-second timeout, then releases each object it obtained,
// including the stream lists, before returning.
Discovered discover(const std::string& path) {
    Discovered d;
    GError* err = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(30 * GST_SECOND, &err);
    if (!discoverer) {
        if (err) g_error_free(err);
        return d;
    }
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &err);
    g_free(uri);
    if (err) g_error_free(err);
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        d.ok = true;
        // The duration is in nanoseconds; dividing by GST_SECOND gives seconds as a double.
        d.seconds = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
        if (top) {
            GstCaps* caps = gst_discoverer_stream_info_get_caps(top);
            d.container = capsName(caps);
            if (caps) gst_caps_unref(caps);
            gst_discoverer_stream_info_unref(top);
        }
        GList* videos = gst_discoverer_info_get_video_streams(info);
        if (videos) {
            // Only the first video stream is read; the stream-count cases check their limit
            // through the exporter's error instead.
            auto* v = GST_DISCOVERER_VIDEO_INFO(videos->data);
            d.width = int(gst_discoverer_video_info_get_width(v));
            d.height = int(gst_discoverer_video_info_get_height(v));
            d.parN = gst_discoverer_video_info_get_par_num(v);
            d.parD = gst_discoverer_video_info_get_par_denom(v);
            GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(v));
            d.videoCodec = capsName(caps);
            if (caps) gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_list_free(videos);
        GList* audios = gst_discoverer_info_get_audio_streams(info);
        if (audios) {
            GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(audios->data));
            d.audioCodec = capsName(caps);
            if (caps) gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_list_free(audios);
    }
    if (info) g_object_unref(info);
    g_object_unref(discoverer);
    return d;
}

using hostile::firstFrame;
using hostile::Frame;

class VideoExportTest : public ::testing::Test {
protected:
    // Checked once for the whole suite, before the first test.
    static void SetUpTestSuite() { ASSERT_TRUE(picker::VideoExporter::isAvailable()); }
    void SetUp() override {
        dir = testsupport::makeTempDir("video");
        foundation::MainLoop::shared().useRealClock();
    }
    // The output file as the picker hands it over: made before the export starts.
    std::string madeOutput(const std::string& name) {
        const std::string path = dir + "/" + name;
        // The file is left empty, as the picker would create it.
        std::ofstream(path) << "";
        return path;
    }
    std::string dir;
    // Default limits; the stall test builds its own helper with a shorter guard.
    picker::MediaHelper helper;
};

TEST_F(VideoExportTest, ClipsOfEveryAlbumContainerBecomeAnH264AacMp4Within960x540) {
    struct Case {
        const char* name;
        const char* file;
        int width, height;
        const char* muxer;
        bool audio;
        const char* encoder;
        int wantWidth, wantHeight;
    };
    // Wanted sizes worked out by hand: the longer side at most 960, the shorter at most 540.
    const Case cases[] = {
        {"MOV 1280x720 with sound", "wide.mov", 1280, 720, "qtmux", true, "x264enc", 960, 540},
        {"MP4 640x480 (MPEG-4 part 2) is not enlarged", "small.mp4", 640, 480, "mp4mux", false, "avenc_mpeg4", 640,
         480},
        {"portrait M4V 720x1280 fills the upright box", "tall.m4v", 720, 1280, "mp4mux", true, "x264enc", 540, 960},
        {"portrait MOV 600x1600 is bound by its height", "thin.mov", 600, 1600, "qtmux", false, "x264enc", 360, 960},
        {"square MOV 1000x1000", "square.MOV", 1000, 1000, "qtmux", false, "x264enc", 540, 540},
    };
    // For example, 600 x 1600 is bound by its longer side: 960 / 1600 = 0.6 gives 360 x 960. For
    // the square clip, 540 / 1000 = 0.54 gives 540 x 540.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/" + c.file;
        // The small clip is MPEG-4 part 2, so an H.264 output proves it was re-encoded rather than
        // copied.
        ASSERT_TRUE(makeClip(input, c.width, c.height, c.muxer, c.audio, c.encoder));
        const std::string output = madeOutput("out-" + std::string(c.file) + ".mp4");
        auto result = helper.exportFile(input, output, 960, 540);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.width, c.wantWidth);
        EXPECT_EQ(result.height, c.wantHeight);
        auto d = discover(output);
        ASSERT_TRUE(d.ok);
        // The discoverer names an MP4 container as QuickTime with the iso variant.
        EXPECT_EQ(d.container, "video/quicktime,variant=iso");
        EXPECT_EQ(d.videoCodec, "video/x-h264");
        EXPECT_EQ(d.audioCodec, c.audio ? "audio/mpeg,mpegversion=4" : "");
        EXPECT_EQ(d.width, c.wantWidth);
        EXPECT_EQ(d.height, c.wantHeight);
        // The output's pixels are square.
        EXPECT_EQ(d.parN, d.parD);
        // The shape is kept to within the rounding to even sides.
        EXPECT_NEAR(double(d.width) / d.height, double(c.width) / c.height, 0.02);
    }
}

TEST_F(VideoExportTest, AClipTurnedByItsTrackHeaderComesOutUprightInTheTurnedBox) {
    // Stored 1280 x 720, top half red, bottom half blue; the matrix turns it clockwise.
    struct Case {
        int degrees;
        int wantWidth, wantHeight;
        char top, bottom, left, right;  // colours of the upright picture
    };
    // At 90 degrees clockwise the red top ends up on the right and the blue bottom on the left; at
    // 270 degrees they swap. A '?' marks the pair of sides not checked for that turn.
    const Case cases[] = {
        {0, 960, 540, 'r', 'b', '?', '?'},
        {90, 540, 960, '?', '?', 'b', 'r'},
        {180, 960, 540, 'b', 'r', '?', '?'},
        {270, 540, 960, '?', '?', 'r', 'b'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + " degrees");
        const std::string input = dir + "/turned-" + std::to_string(c.degrees) + ".mp4";
        ASSERT_TRUE(hostile::turned(input, 1280, 720, 6, c.degrees, true));
        // Each case reuses the same output name; madeOutput recreates the file before each export.
        const std::string output = madeOutput("turned.mp4");
        auto result = helper.exportFile(input, output, 960, 540);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.width, c.wantWidth);
        EXPECT_EQ(result.height, c.wantHeight);
        const Frame f = firstFrame(output);
        ASSERT_EQ(f.width, c.wantWidth);
        ASSERT_EQ(f.height, c.wantHeight);
        if (c.top != '?') {
            EXPECT_EQ(f.colourAt(0.5, 0.2), c.top);
            EXPECT_EQ(f.colourAt(0.5, 0.8), c.bottom);
        } else {
            EXPECT_EQ(f.colourAt(0.2, 0.5), c.left);
            EXPECT_EQ(f.colourAt(0.8, 0.5), c.right);
        }
        // The grid's picture of it stands the same way.
        auto probe = helper.probe(input, 64);
        ASSERT_TRUE(probe.frame);
        // Only the shape is compared: landscape or portrait must match the export's box.
        EXPECT_EQ(probe.frame->size().width > probe.frame->size().height, c.wantWidth > c.wantHeight);
    }
}

TEST_F(VideoExportTest, AClipWithFramesAtUnevenTimesExportsWholeAndKeepsItsLength) {
    struct Case {
        const char* name;
        int frames;
        int fps;  // on average
        bool audio;
    };
    const Case cases[] = {
        {"pictures only", 120, 20, false},
        {"with sound", 120, 20, true},
        {"with sound, few pictures a second", 48, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/uneven.mp4";
        ASSERT_TRUE(hostile::unevenTimes(input, c.frames, c.fps, c.audio));
        // For example, 48 frames at 4 a second give 12 s. The input is checked against this first,
        // so the expected length is the file's own.
        const double seconds = double(c.frames) / c.fps;
        ASSERT_NEAR(discover(input).seconds, seconds, 0.06);
        const std::string output = madeOutput("uneven-out.mp4");
        auto result = helper.exportFile(input, output, 960, 540);
        ASSERT_TRUE(result.ok) << result.error;
        auto d = discover(output);
        ASSERT_TRUE(d.ok);
        EXPECT_NEAR(d.seconds, seconds, 0.1);
    }
}

TEST_F(VideoExportTest, AClipCutShortAfterItsIndexExportsThePicturesItHoldsAtTheirTimes) {
    // Five seconds declared, about half of the pictures' bytes there: the export holds the
    // pictures that are whole, each at its own time, and its length is theirs.
    const std::string input = dir + "/cut.mp4";
    ASSERT_TRUE(hostile::cutWithin(input, 100, 0.5));
    EXPECT_NEAR(discover(input).seconds, 5.0, 0.06);
    const std::string output = madeOutput("cut-out.mp4");
    auto result = helper.exportFile(input, output, 960, 540);
    ASSERT_TRUE(result.ok) << result.error;
    const auto d = discover(output);
    ASSERT_TRUE(d.ok);
    // A file holding about half of its five declared seconds should come out between 1.5 and 3.5
    // s, not at the declared length.
    EXPECT_GT(d.seconds, 1.5);
    EXPECT_LT(d.seconds, 3.5);
    EXPECT_EQ(firstFrame(output).width, 320);
}

TEST_F(VideoExportTest, WhatIsNotAVideoFailsAndLeavesNoFile) {
    std::ofstream(dir + "/text.mp4") << "this is not a video";
    ASSERT_TRUE(hostile::cutBeforeIndex(dir + "/cut-before.mp4"));
    ASSERT_TRUE(hostile::cutAfterIndex(dir + "/cut-after.mp4"));
    ASSERT_TRUE(hostile::record("audiotestsrc num-buffers=20 ! audioconvert ! avenc_aac ! mp4mux ! filesink name=out",
                                dir + "/sound.mp4"));
    struct Case {
        const char* name;
        std::string input;
        const char* why;  // part of the reason given
    };
    const Case cases[] = {
        {"text named .mp4", dir + "/text.mp4", ""},
        {"cut before its index", dir + "/cut-before.mp4", ""},
        {"cut after its index: no frame to encode", dir + "/cut-after.mp4", "no video frame"},
        {"sound only", dir + "/sound.mp4", "no video stream"},
        {"missing file", dir + "/none.mov", "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = madeOutput("failed.mp4");
        auto result = helper.exportFile(c.input, output, 960, 540);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
        EXPECT_NE(result.error.find(c.why), std::string::npos) << result.error;
        // Not the stall guard: a broken file fails on what the demuxer finds.
        EXPECT_EQ(result.error.find("time stopped"), std::string::npos) << result.error;
        // madeOutput created this file, so its absence shows the failed export removed it.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST_F(VideoExportTest, VideosOverTheBoundsAreRefusedBeforeAnyDecoding) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* why;  // part of the reason; empty: the export succeeds
    };
    // The sizes probe the bounds shown by the expected errors: 8194 is over 8192 on one side, and
    // 8192 × 5128 = 42,008,576 pixels is just over 40 Mi (41,943,040). Eight streams pass while
    // nine are refused.
    const Case cases[] = {
        {"PNG frames declaring 30000 x 30000",
         [](const std::string& p) { return hostile::declaredSize(p, "pngenc", 30000, 30000); }, "30000 x 30000"},
        {"Motion-JPEG declaring 30000 x 30000",
         [](const std::string& p) { return hostile::declaredSize(p, "jpegenc", 30000, 30000); }, "30000 x 30000"},
        {"Motion-JPEG declaring 65535 x 65535",
         [](const std::string& p) { return hostile::declaredSize(p, "jpegenc", 65535, 65535); }, "65535 x 65535"},
        {"one side over 8192", [](const std::string& p) { return hostile::declaredSize(p, "jpegenc", 8194, 16); },
         "8194 x 16"},
        {"8192 x 5128: over 40 Mi pixels",
         [](const std::string& p) { return hostile::declaredSize(p, "jpegenc", 8192, 5128); }, "8192 x 5128"},
        {"1,000 streams", [](const std::string& p) { return hostile::manyStreams(p, 1000); }, "more than 8 streams"},
        {"9 streams", [](const std::string& p) { return hostile::manyStreams(p, 9); }, "more than 8 streams"},
        {"8 streams are within the bound", [](const std::string& p) { return hostile::manyStreams(p, 8); }, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/hostile-" + std::to_string(n++) + ".mov";
        ASSERT_TRUE(c.make(input));
        const std::string output = madeOutput("hostile.mp4");
        auto result = helper.exportFile(input, output, 960, 540);
        // An empty reason means this case must export and leave its file behind.
        if (!*c.why) {
            EXPECT_TRUE(result.ok) << result.error;
            EXPECT_TRUE(std::filesystem::exists(output));
            continue;
        }
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.why), std::string::npos) << result.error;
        EXPECT_FALSE(std::filesystem::exists(output));
        // The grid's probe refuses the same file.
        auto probe = helper.probe(input, 64);
        EXPECT_FALSE(probe.frame);
    }
}

TEST_F(VideoExportTest, FramesThatLeaveTheVideosTimeStillAreNoProgress) {
    // Each clip keeps frames coming while its time stands still. Unguarded, its 100,000
    // frames take tens of seconds to export even on a fast machine, many times the guard
    // set here, so only a guard on the video's time ends it.
    constexpr int kFrozen = 100000;
    struct Case {
        const char* name;
        int moving;  // frames at 20 a second before the time stops
    };
    const Case cases[] = {
        {"every frame at time 0", 0},
        {"a second of pictures, then every frame at one time", 20},
    };
    picker::MediaHelper::Limits limits;
    // One second is far shorter than the tens of seconds an unguarded export of 100,000 frames
    // takes, so the stall guard must be what ends the export.
    limits.stallSeconds = 1;
    picker::MediaHelper guarded(limits);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/frozen-" + std::to_string(n++) + ".mp4";
        ASSERT_TRUE(hostile::frozenTime(input, c.moving, kFrozen));
        // A video that decodes (and a helper already running when the export starts).
        ASSERT_TRUE(guarded.probe(input, 32).frame);
        const std::string output = madeOutput("frozen.mp4");
        auto result = guarded.exportFile(input, output, 960, 540);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("time stopped advancing"), std::string::npos) << result.error;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST_F(VideoExportTest, TheKitsExportAnswersOnTheMainLoopWithAFileOfItsOwn) {
    ASSERT_TRUE(makeClip(dir + "/clip.mov", 1280, 720, "qtmux", true));
    std::ofstream(dir + "/broken.mov") << "not a movie";
    auto asset = std::make_shared<picker::Asset>();
    asset->mediaType = picker::MediaType::Video;
    // The copy is made before `asset` gets its path, so both are video assets that differ only in
    // path.
    auto broken = std::make_shared<picker::Asset>(*asset);
    asset->path = dir + "/clip.mov";
    broken->path = dir + "/broken.mov";

    struct Answer {
        bool done = false;
        bool ok = false;
        bool onMain = false;
        std::string path;
    };
    // The callbacks write into `answer` by reference; runUntil drives the main loop until one of
    // them has run.
    auto run = [](const std::shared_ptr<picker::Asset>& a, const std::string& preset) {
        Answer answer;
        picker::ImageManager::getVideoOutputPath(
            a, preset,
            [&answer](const std::string& path) {
                answer = {true, true, foundation::isMainThread(), path};
            },
            [&answer](const std::string&) { answer = {true, false, foundation::isMainThread(), {}}; });
        // Nothing is answered inside the call: the work is elsewhere.
        EXPECT_FALSE(answer.done);
        EXPECT_TRUE(foundation::MainLoop::shared().runUntil([&] { return answer.done; }, 120));
        return answer;
    };

    auto good = run(asset, "AVAssetExportPreset960x540");
    EXPECT_TRUE(good.ok);
    EXPECT_TRUE(good.onMain);
    // The export is a new file, not the source clip, and it is removed after the check.
    EXPECT_NE(good.path, asset->path);
    auto d = discover(good.path);
    EXPECT_EQ(d.container, "video/quicktime,variant=iso");
    EXPECT_EQ(d.width, 960);
    EXPECT_EQ(d.height, 540);
    std::filesystem::remove(good.path);

    // A portrait clip keeps its orientation: it fills 540 x 960.
    ASSERT_TRUE(makeClip(dir + "/tall.mp4", 720, 1280, "mp4mux", false));
    // Copied after `asset` got its path; the path is then replaced.
    auto tall = std::make_shared<picker::Asset>(*asset);
    tall->path = dir + "/tall.mp4";
    auto upright = run(tall, "AVAssetExportPreset960x540");
    ASSERT_TRUE(upright.ok);
    auto u = discover(upright.path);
    EXPECT_EQ(u.width, 540);
    EXPECT_EQ(u.height, 960);
    std::filesystem::remove(upright.path);

    auto bad = run(broken, "AVAssetExportPreset960x540");
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.onMain);
    // An unknown preset fails even on a good clip.
    auto unknown = run(asset, "AVAssetExportPresetPassthrough");
    EXPECT_FALSE(unknown.ok);
}

// The table pins the rounding. 1080 x 1920 scales by 540 / 1920 = 0.28125 to 303.75 x 540, which
// becomes 304 x 540. 4000 x 500 scales by 0.24 to 960 x 120. 101 x 51 is not enlarged and drops to
// the even 100 x 50, while 1 x 1 comes out 2 x 2.
TEST(VideoExportSizes, FittingKeepsTheShapeNeverEnlargesAndGivesEvenSides) {
    struct Case {
        double w, h;
        std::pair<int, int> want;
    };
    const Case cases[] = {
        {1920, 1080, {960, 540}}, {1280, 720, {960, 540}}, {640, 480, {640, 480}},  {1080, 1920, {304, 540}},
        {4000, 500, {960, 120}},  {101, 51, {100, 50}},    {1280, 960, {720, 540}}, {1, 1, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(picker::VideoExporter::fittedSize(c.w, c.h, 960, 540), c.want);
    }
}

}  // namespace

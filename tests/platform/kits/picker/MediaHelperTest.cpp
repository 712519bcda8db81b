#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/foundation/Hex.h"
#include "platform/kits/picker/MediaHelperWire.h"
#include "platform/kits/picker/Mp4Check.h"
#include "tests/platform/kits/picker/HostileVideos.h"
#include "tests/support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif

namespace {

using picker::MediaHelper;

// Whether a process of ours still exists (reaped or not).
bool alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

class MediaHelperTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(MediaHelper::executablePath().empty()); }
    void SetUp() override {
        foundation::MainLoop::shared().useRealClock();
        dir = testsupport::makeTempDir("helper");
        ASSERT_TRUE(hostile::clip(dir + "/clip.mp4", 320, 240, 20, true));
    }
    std::string output() {
        const std::string path = dir + "/out.mp4";
        std::ofstream(path) << "";
        return path;
    }
    std::string dir;
};

TEST_F(MediaHelperTest, OneHelperServesRequestAfterRequestAndEndsWithItsOwner) {
    int pid = 0;
    {
        MediaHelper helper;
        EXPECT_EQ(helper.processId(), 0) << "started only when first needed";
        auto probe = helper.probe(dir + "/clip.mp4", 64);
        ASSERT_TRUE(probe.frame);
        EXPECT_EQ(probe.frame->pixelHeight(), 64);
        EXPECT_EQ(probe.frame->pixelWidth(), 85);
        ASSERT_TRUE(probe.duration);
        EXPECT_NEAR(*probe.duration, 1.0, 0.1);
        pid = helper.processId();
        EXPECT_TRUE(alive(pid));
        EXPECT_NE(pid, ::getpid());
        auto result = helper.exportFile(dir + "/clip.mp4", output(), 960, 540);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.width, 320);
        EXPECT_EQ(helper.processId(), pid) << "kept for the next request";
    }
    EXPECT_FALSE(alive(pid));
}

TEST_F(MediaHelperTest, AHelperThatDiesOrHangsFailsOnlyItsRequestAndANewOneServesTheNext) {
    struct Case {
        const char* name;
        int signal;              // sent to the helper after a first probe
        MediaHelper::Limits limits;
        const char* why;         // part of the reason the export fails
    };
    MediaHelper::Limits stall;
    stall.stallSeconds = 5;
    MediaHelper::Limits deadline;
    deadline.exportSeconds = 1;
    const Case cases[] = {
        {"killed between requests: a new helper takes the export", SIGKILL, {}, ""},
        {"crashed between requests", SIGSEGV, {}, ""},
        {"stopped: no answer within the grace", SIGSTOP, stall, "stopped answering"},
        {"stopped: past the export's deadline", SIGSTOP, deadline, "deadline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaHelper helper(c.limits);
        ASSERT_TRUE(helper.probe(dir + "/clip.mp4", 32).frame);
        const int first = helper.processId();
        ASSERT_EQ(::kill(first, c.signal), 0);
        if (c.signal != SIGSTOP) {
            ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return !alive(first); }, 30));
        }
        const std::string out = output();
        auto result = helper.exportFile(dir + "/clip.mp4", out, 960, 540);
        if (*c.why) {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.error.find(c.why), std::string::npos) << result.error;
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_FALSE(alive(first)) << "the hung helper is killed";
            // The next request (a probe: the export's tight limits are the case's own) gets a new helper.
            EXPECT_TRUE(helper.probe(dir + "/clip.mp4", 32).frame);
        } else {
            EXPECT_TRUE(result.ok) << result.error;
        }
        EXPECT_NE(helper.processId(), first);
        EXPECT_TRUE(alive(helper.processId()));
    }
}

TEST_F(MediaHelperTest, TheHelpersAddressSpaceIsLimited) {
#ifdef SANITIZED_BUILD
    GTEST_SKIP() << "an AddressSanitizer helper runs without the address-space limit";
#else
    // Too little room to load the decoders: the request fails, the client goes on.
    MediaHelper::Limits tight;
    tight.addressSpaceBytes = 32ULL << 20;
    tight.stallSeconds = 2;
    tight.probeSeconds = 3;
    MediaHelper cramped(tight);
    const std::string out = output();
    auto result = cramped.exportFile(dir + "/clip.mp4", out, 960, 540);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(cramped.probe(dir + "/clip.mp4", 32).frame);
    MediaHelper roomy;
    EXPECT_TRUE(roomy.exportFile(dir + "/clip.mp4", output(), 960, 540).ok);
#endif
}

TEST(Mp4ReadBack, OnlyAFileWithAVideoTrackAndSamplesReadsBack) {
    const std::string dir = testsupport::makeTempDir("readback");
    ASSERT_TRUE(hostile::clip(dir + "/clip.mp4", 96, 64, 6, true));
    const std::string whole = hostile::readFile(dir + "/clip.mp4");
    ASSERT_TRUE(hostile::record("audiotestsrc num-buffers=10 ! audioconvert ! avenc_aac ! mp4mux ! filesink name=out",
                                dir + "/sound.mp4"));
    // The sample description's entry count set to 0, as in a file no player opens.
    std::string noEntries = whole;
    const auto stsd = noEntries.find("stsd");
    ASSERT_NE(stsd, std::string::npos);
    noEntries.replace(stsd + 8, 4, std::string(4, '\0'));
    const auto moov = whole.find("moov") - 4;
    struct Case {
        const char* name;
        std::string bytes;
        bool reads;
    };
    const Case cases[] = {
        {"a whole clip", whole, true},
        {"cut before its index", whole.substr(0, moov), false},
        {"its index cut in half", whole.substr(0, moov + (whole.size() - moov) / 2), false},
        {"no sample entry", noEntries, false},
        {"sound only", hostile::readFile(dir + "/sound.mp4"), false},
        {"no file type first", whole.substr(0, 4) + "free" + whole.substr(8), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(hostile::writeFile(dir + "/case.mp4", c.bytes));
        auto track = picker::readMp4VideoTrack(dir + "/case.mp4");
        EXPECT_EQ(bool(track), c.reads);
        EXPECT_EQ(bool(picker::readMp4VideoTrackFromBytes(c.bytes)), c.reads);
        if (track) {
            EXPECT_EQ(track->codec, "avc1");
            EXPECT_EQ(track->width, 96);
            EXPECT_EQ(track->height, 64);
            EXPECT_EQ(track->samples, 6u);
        }
    }
}

TEST(MediaHelperWire, AMessageIsRefusedOverItsBoundBeforeItIsReadAndAPeerThatLeavesIsSeen) {
    struct Case {
        const char* name;
        std::string bytes;  // what the peer writes before it hangs up
        std::size_t limit;
        picker::wire::Read want;
        std::string message;
    };
    const std::string big("\x40\x00\x00\x00", 4);  // announces 1 GiB
    const Case cases[] = {
        {"a message within its bound", std::string("\0\0\0\5hello", 9), 16, picker::wire::Read::Ok, "hello"},
        {"an empty message", std::string("\0\0\0\0", 4), 16, picker::wire::Read::Ok, ""},
        {"one byte over the bound", std::string("\0\0\0\x11", 4) + std::string(17, 'x'), 16,
         picker::wire::Read::TooLarge, ""},
        {"a gigabyte announced", big, 4096, picker::wire::Read::TooLarge, ""},
        {"cut in its length", std::string("\0\0", 2), 16, picker::wire::Read::Closed, ""},
        {"cut in its body", std::string("\0\0\0\x08" "abc", 7), 16, picker::wire::Read::Closed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        ASSERT_EQ(::write(pair[1], c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        ::close(pair[1]);
        std::string got;
        EXPECT_EQ(picker::wire::receive(pair[0], got, c.limit), c.want);
        if (c.want == picker::wire::Read::Ok) {
            EXPECT_EQ(got, c.message);
        }
        EXPECT_LE(got.size(), c.limit);
        // Writing to a peer that left fails instead of raising a signal.
        EXPECT_FALSE(picker::wire::send(pair[0], "after"));
        ::close(pair[0]);
    }
    EXPECT_EQ(foundation::fromHex(foundation::toHex(std::string("a\nb\xff\0/", 5))), std::string("a\nb\xff\0/", 5));
    EXPECT_FALSE(foundation::fromHex("0g"));
    EXPECT_FALSE(foundation::fromHex("abc"));
}

}  // namespace

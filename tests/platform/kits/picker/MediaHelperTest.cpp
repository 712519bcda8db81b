#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/foundation/Hex.h"
#include "platform/kits/picker/MediaHelperWire.h"
#include "platform/kits/picker/Mp4Check.h"
#include "tests/platform/kits/picker/HostileVideos.h"
#include "tests/support/ProcessReach.h"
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

// Whether a process has ended, all its threads, reaped or not yet.
bool ended(int pid) {
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return true;
    pollfd gone{pidfd, POLLIN, 0};
    const bool done = ::poll(&gone, 1, 0) == 1;
    ::close(pidfd);
    return done;
}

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
    // Killed and reaped before the owner is gone: not even a zombie is left.
    EXPECT_FALSE(alive(pid)) << "the helper outlives its owner";
}

// A client's teardown may take a while (its windows, its web views, a sanitizer's checks):
// its helpers do not wait for its last thread. This client waits at the end of its exit for
// the helper it started, and tells whether the helper had ended by then.
TEST(MediaHelperProgram, EndsAsItsClientBeginsToExit) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // A client of its own, in which no helper started before this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static int helperPid = 0;
            // Registered before any helper starts, so it runs after what the helper's start arranged.
            std::atexit([] {
                const int pidfd = int(::syscall(SYS_pidfd_open, helperPid, 0));
                pollfd gone{pidfd, POLLIN, 0};
                const bool done = pidfd < 0 || ::poll(&gone, 1, 60000) == 1;
                ::_exit(done ? 0 : 1);
            });
            // Kept to the end, as the client keeps its helpers: its queues may still use them.
            auto* helper = new MediaHelper;
            if (helper->decodePicture(graphics::Image::create({8, 8}, 1, true, nullptr)->encodePNG(), {}).frames.empty())
                ::_exit(2);
            helperPid = helper->processId();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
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
            ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return ended(first); }, 30));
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

struct Crafted {
    const char* name;
    std::string bytes;
    bool reads;
    int width = 96, height = 64;  // what a file that reads back says
};

std::uint32_t be32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char(v >> (24 - 8 * i));
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

// Written files as a helper might hand them over: a clean 96 x 64 H.264 clip (one track,
// its index last), and the same with one thing wrong that the box layout alone does not show.
std::vector<Crafted> craftedFiles(const std::string& dir) {
    std::vector<Crafted> out;
    EXPECT_TRUE(hostile::clip(dir + "/clip.mp4", 96, 64, 6, false));
    const std::string whole = hostile::readFile(dir + "/clip.mp4");
    EXPECT_TRUE(hostile::clip(dir + "/large.mp4", 1280, 720, 2, false));
    const std::string large = hostile::readFile(dir + "/large.mp4");
    EXPECT_TRUE(hostile::record("audiotestsrc num-buffers=10 ! audioconvert ! avenc_aac ! mp4mux ! filesink name=out",
                                dir + "/sound.mp4"));
    // Where a box's type sits (its body starts 4 bytes on), looked for after the movie box
    // begins so no brand or picture byte is taken for one.
    auto at = [](const std::string& b, const char* type) { return b.find(type, b.find("moov")); };
    const std::size_t stco = at(whole, "stco"), stsz = at(whole, "stsz"), avcC = at(whole, "avcC");
    const std::size_t entry = at(whole, "avc1") + 4;  // the sample entry's body
    const std::size_t firstSample = be32(whole, stco + 12), firstSize = be32(whole, stsz + 16);
    EXPECT_EQ(be32(whole, stsz + 8), 0u) << "sizes listed one by one";
    auto changed = [&](const std::function<void(std::string&)>& change) {
        std::string b = whole;
        change(b);
        return b;
    };
    std::string noEntries = whole;
    noEntries.replace(at(whole, "stsd") + 8, 4, std::string(4, '\0'));
    const auto moov = whole.find("moov") - 4;
    std::string claims = large;
    put16(claims, at(large, "avc1") + 4 + 24, 960);
    put16(claims, at(large, "avc1") + 4 + 26, 540);
    out = {
        {"a whole clip", whole, true},
        {"cut before its index", whole.substr(0, moov), false},
        {"its index cut in half", whole.substr(0, moov + (whole.size() - moov) / 2), false},
        {"no sample entry", noEntries, false},
        {"sound only", hostile::readFile(dir + "/sound.mp4"), false},
        {"no file type first", whole.substr(0, 4) + "free" + whole.substr(8), false},
        {"empty", "", false},
        {"the first chunk placed in the index", changed([&](std::string& b) { put32(b, stco + 12, std::uint32_t(moov)); }),
         false},
        {"a sample larger than the media data", changed([&](std::string& b) { put32(b, stsz + 16, 1u << 20); }), false},
        {"no media data box", changed([&](std::string& b) { b.replace(b.find("mdat"), 4, "free"); }), false},
        {"more samples counted than listed", changed([&](std::string& b) { put32(b, stsz + 12, be32(b, stsz + 12) + 1); }),
         false},
        {"no sequence parameter set", changed([&](std::string& b) { b[avcC + 4 + 5] = char(0xe0); }), false},
        {"the entry's size is not the stream's", changed([&](std::string& b) {
             put16(b, entry + 24, 48);
             put16(b, entry + 26, 32);
         }),
         false},
        {"a stream of 1280 x 720 that claims 960 x 540", claims, false},
        {"the first picture's unit runs past it", changed([&](std::string& b) { put32(b, firstSample, 0x7fffffff); }),
         false},
        {"the first picture holds no key slice", changed([&](std::string& b) {
             // One access unit delimiter filling the sample.
             put32(b, firstSample, firstSize - 4);
             b[firstSample + 4] = 0x09;
             std::fill_n(b.begin() + std::ptrdiff_t(firstSample + 5), firstSize - 5, char(0x10));
         }),
         false},
    };
    return out;
}

TEST(Mp4ReadBack, OnlyAFileWithAVideoTrackWhoseSamplesAndStreamHoldReadsBack) {
    const std::string dir = testsupport::makeTempDir("readback");
    for (const auto& c : craftedFiles(dir)) {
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

TEST_F(MediaHelperTest, AHelperThatCallsAnyFileAGoodExportIsNotBelieved) {
    MediaHelper::Limits limits;
    limits.program = KELVO_HELPER_STUB;
    MediaHelper liar(limits);
    int n = 0;
    for (const auto& c : craftedFiles(dir)) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/told-" + std::to_string(n++) + ".lie";
        ASSERT_TRUE(hostile::writeFile(input, c.bytes));
        const std::string out = output();
        auto result = liar.exportFile(input, out, 960, 540);
        EXPECT_EQ(result.ok, c.reads) << result.error;
        if (c.reads) {
            EXPECT_EQ(result.width, c.width);
            EXPECT_EQ(result.height, c.height);
        } else {
            EXPECT_NE(result.error.find("not an MP4 with an H.264 video track"), std::string::npos) << result.error;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
    // A real file too large for the box is refused though it is whole.
    const std::string large = dir + "/large.lie";
    ASSERT_TRUE(hostile::clip(large, 1280, 720, 2, false));
    EXPECT_FALSE(liar.exportFile(large, output(), 960, 540).ok);
}

TEST_F(MediaHelperTest, AHelperThatKeepsTalkingIsStillEndedByTheStopTheDeadlineAndTheStallGuard) {
    // The stub answers as fast as it is read, for 30 s: never the 100 ms of quiet a wait
    // might check its limits in.
    struct Case {
        const char* name;
        const char* input;
        bool stopped;
        double exportSeconds, stallSeconds;
        const char* why;
    };
    const Case cases[] = {
        {"stopped by the user", "talks.moving", true, 1800, 20, "stopped"},
        {"past its deadline", "talks.moving", false, 1, 20, "ran past its deadline"},
        {"its time standing still", "talks.still", false, 1800, 0.2, "stopped answering"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaHelper::Limits limits;
        limits.program = KELVO_HELPER_STUB;
        limits.exportSeconds = c.exportSeconds;
        limits.stallSeconds = c.stallSeconds;
        MediaHelper helper(limits);
        std::atomic<bool> stop{c.stopped};
        const std::string out = output();
        auto result = helper.exportFile(dir + "/" + c.input, out, 960, 540, &stop);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.why), std::string::npos) << result.error;
        EXPECT_EQ(helper.processId(), 0) << "the helper is killed";
        EXPECT_FALSE(std::filesystem::exists(out));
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

namespace {

// A helper program that only leaves `mark` to say it ran.
bool plantHelper(const std::string& path, const std::string& mark, unsigned mode = 0755) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream(path) << "#!/bin/sh\necho ran > '" << mark << "'\n";
    return ::chmod(path.c_str(), mode) == 0;
}

bool folderOf(const std::string& path, unsigned mode) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return ::chmod(path.c_str(), mode) == 0;
}

// Handing a file to another user needs root.
bool giveAway(const std::string& path) { return ::chown(path.c_str(), 65534, 65534) == 0; }

}  // namespace

// The helper runs as the user and is handed the user's pictures and videos: a program that
// someone else could have put or changed is never started, wherever it was found.
TEST(MediaHelperProgram, OnlyAProgramNoOneElseCouldChangeIsStarted) {
    const std::string base = testsupport::makeTempDir("planted-helper");
    ASSERT_TRUE(folderOf(base, 0755));
    struct Row {
        const char* name;
        // Makes the case under `d`, the program leaving `mark`; its path, or empty when it
        // cannot be made here (ownership needs root).
        std::function<std::string(const std::string& d, const std::string& mark)> make;
        bool starts;
    };
    const Row rows[] = {
        {"the user's helper in the user's folder",
         [](const std::string& d, const std::string& m) { return plantHelper(d + "/h", m) ? d + "/h" : ""; }, true},
        {"a helper others can write (777)",
         [](const std::string& d, const std::string& m) { return plantHelper(d + "/h", m, 0777) ? d + "/h" : ""; },
         false},
        {"a helper planted in a folder others can write (777)",
         [](const std::string& d, const std::string& m) {
             return plantHelper(d + "/open/h", m) && folderOf(d + "/open", 0777) ? d + "/open/h" : "";
         },
         false},
        {"the user's link to a helper in a folder others can write",
         [](const std::string& d, const std::string& m) {
             return plantHelper(d + "/open/h", m) && folderOf(d + "/open", 0777) &&
                            ::symlink((d + "/open/h").c_str(), (d + "/h").c_str()) == 0
                        ? d + "/h"
                        : "";
         },
         false},
        {"another user's helper",
         [](const std::string& d, const std::string& m) {
             return plantHelper(d + "/h", m) && giveAway(d + "/h") ? d + "/h" : "";
         },
         false},
        {"a helper in another user's folder",
         [](const std::string& d, const std::string& m) {
             return plantHelper(d + "/theirs/h", m) && giveAway(d + "/theirs") ? d + "/theirs/h" : "";
         },
         false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = base + "/case" + std::to_string(n);
        const std::string mark = base + "/ran" + std::to_string(n++);
        ASSERT_TRUE(folderOf(dir, 0755));
        const std::string program = row.make(dir, mark);
        if (program.empty()) {
            std::printf("  (skipped here: %s needs root)\n", row.name);
            continue;
        }
        MediaHelper::Limits limits;
        limits.program = program;
        MediaHelper helper(limits);
        // The program leaves its mark and ends: the probe has its answer once it has.
        EXPECT_FALSE(helper.probe(dir + "/none.mp4", 64).frame);
        EXPECT_EQ(std::filesystem::exists(mark), row.starts);
    }
}

// Like the client, the helper holds what it decodes: it writes no core file, and the user's
// other processes can neither attach to it nor read its memory.
TEST(MediaHelperProgram, CannotBeReadByTheUsersOtherProcesses) {
    const std::string helper = MediaHelper::executablePath();
    ASSERT_FALSE(helper.empty());
    int channel[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
    auto spawn = [&](const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            testsupport::dropPtraceCapability();
            ::dup2(channel[1], 3);  // the helper's channel, as the client hands it over
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return pid;
    };
    // The same kind of process, left as the system makes it: what the check can see.
    const pid_t plain = spawn({"sleep", "60"});
    const pid_t started = spawn({helper});
    ::close(channel[1]);
    ASSERT_GT(plain, 0);
    ASSERT_GT(started, 0);
    EXPECT_EQ(testsupport::readableByAnother(plain), 7) << "the check cannot read even a plain process";
    // Set as the helper starts: waited for, bounded.
    bool closed = false;
    for (int i = 0; i < 1000 && !(closed = testsupport::readableByAnother(started) == 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(closed) << "still readable: " << testsupport::readableByAnother(started);
    EXPECT_EQ(testsupport::coreLimit(started), "0 0");
    // A channel that closes ends the helper.
    ::close(channel[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(started, &status, 0), started);
    ::kill(plain, SIGKILL);
    ::waitpid(plain, &status, 0);
}

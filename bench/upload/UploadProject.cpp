// The upload benchmark's project side, a program of its own: the client's upload manager
// with what it links and nothing of the server (see UploadBench.cpp). Usage:
// upload_bench_project project|stall ADDRESS FILE.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <glib.h>

#include "bench/support/Rounds.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "services/upload/OMUploadFileManager.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ---------------------------------------------------------------- the project

// Gaps between turns of a 1 ms GLib timer on the main loop, at the priority of the network
// sources (a timer above them would starve them): the longest gap is the stall.
class StallProbe {
public:
    StallProbe() {
        last_ = Clock::now();
        source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, 1, &StallProbe::tick, this, nullptr);
    }
    ~StallProbe() { g_source_remove(source_); }
    double longestMs() const { return longest_ * 1000; }

private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<StallProbe*>(data);
        auto now = Clock::now();
        self->longest_ = std::max(self->longest_, std::chrono::duration<double>(now - self->last_).count());
        self->last_ = now;
        return G_SOURCE_CONTINUE;
    }
    Clock::time_point last_;
    double longest_ = 0;
    guint source_ = 0;
};

struct ProjectResult {
    bool ok = false;
    double seconds = 0;
    double stallMs = 0;
};

// With `probeStall`, a 1 ms timer on the main loop takes the longest stall (an untimed run).
ProjectResult runProject(const std::string& base, const std::string& path, bool probeStall) {
    auto config = std::make_shared<SlicingUploadConfig>();
    config->siteURl = base;
    config->checkFile_server = "checkFile";
    config->checkChunk_server = "checkChunk";
    config->upload_server = "finishChunk";
    config->complete_upload_server = "completeUpload";
    config->column_key = "bench";
    config->uploadType = "2";
    ProjectResult result;
    std::atomic<bool> reported{false};
    std::weak_ptr<OMUploadFileManager> weak;
    std::optional<StallProbe> probe;
    if (probeStall) probe.emplace();
    auto start = Clock::now();
    {
        // Started from a queue of its own, as the picking flow's run does.
        foundation::SerialQueue run("bench-run");
        auto manager = OMUploadFileManager::create();
        weak = manager;
        run.async([&, manager = std::move(manager)] {
            // As the picking flow starts a video's upload: from the exported file.
            manager->startExeUploadWithFile(path, true, "mp4", config,
                                            [&](bool success, const auto&) {
                                                result.ok = success;
                                                reported = true;
                                            });
        });
        foundation::MainLoop::shared().runUntil([&] { return reported && weak.expired(); }, 3600);
    }
    // The scratch file is removed on the global queue: that is timed too, as the anchor's is.
    foundation::GlobalQueue::shared().waitIdle();
    result.seconds = since(start);
    if (probe) result.stallMs = probe->longestMs();
    return result;
}

double idleStallMs(double seconds) {
    StallProbe probe;
    auto start = Clock::now();
    foundation::MainLoop::shared().runUntil([&] { return since(start) >= seconds; }, seconds + 5);
    return probe.longestMs();
}

// Peak resident memory of this process in KiB, read once its timed work is done.
long peakKiB() { return benchsupport::statusKiB("VmHWM:"); }

// Sides: project (timed) and stall (the project with the main-loop probe, then the idle
// loop).
int child(const std::string& side, const std::string& base, const std::string& path) {
    auto home = std::filesystem::temp_directory_path() / ("kelvo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("KELVO_HOME", home.c_str(), 1);
    foundation::MainLoop::shared();
    // Two lines per slice would swamp the figures; KELVO_UPLOAD_BENCH_LOG=1 prints them on the
    // error stream with the seconds since the start, to see where a slice's time goes.
    const auto logStart = Clock::now();
    if (std::getenv("KELVO_UPLOAD_BENCH_LOG")) {
        foundation::setLogSink([logStart](const std::string& line) {
            std::fprintf(stderr, "%9.6f %s\n", since(logStart), line.c_str());
        });
    } else {
        foundation::setLogSink([](const std::string&) {});
    }
    const bool stall = side == "stall";
    auto r = runProject(base, path, stall);
    if (stall) {
        double idle = idleStallMs(std::min(r.seconds, 3.0));
        std::printf("ok=%d stall=%.2f idle=%.2f\n", r.ok, r.stallMs, idle);
    } else {
        std::printf("ok=%d seconds=%.4f peak=%ld\n", r.ok, r.seconds, peakKiB());
    }
    std::filesystem::remove_all(home);
    return r.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s project|stall ADDRESS FILE\n", argv[0]);
        return 2;
    }
    return child(argv[1], argv[2], argv[3]);
}

// The video export against hostile album files. Each export runs in a fresh client process
// (forked before anything starts a thread), which measures its own time and peak memory;
// the media helper's peak is read after it ended. Per round, alternating order: the anchor,
// bare GStreamer exporting the clean 1080p clip in-process the plain way (decodebin, scale
// to 960 x 540, x264enc, avenc_aac, mp4mux); the client exporting the same clean clip; and
// the client exporting each hostile file. Printed: each side's min / median / max, and the
// ratios to the clean export through the client.

#include <gst/gst.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/Rounds.h"
#include "platform/kits/picker/MediaHelper.h"
#include "tests/platform/kits/picker/HostileVideos.h"

namespace fs = std::filesystem;

namespace {

// Seconds on the steady clock as a double; only differences between two calls mean anything.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A plain struct is sent as raw bytes through a pipe, so the error is a fixed char array rather
// than a std::string; seconds stays -1 when no child reported.
struct Outcome {
    double seconds = -1;
    long clientKb = 0;
    long helperKb = 0;
    bool exported = false;
    // The text is cut to 159 characters and always ends in a NUL, because snprintf writes it.
    char error[160] = {};
};

// Runs work in a forked child that times itself, reads its own and its reaped children's peak
// memory, and writes the whole Outcome to the pipe. The parent reads exactly one Outcome back. The
// caller must not have started any thread before calling this.
Outcome inChild(const std::function<bool(std::string&)>& work) {
    int fds[2];
    // If the pipe can't be made, the default Outcome comes back: seconds -1, not exported, and no
    // child.
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Outcome o;
        std::string error;
        const double start = now();
        o.exported = work(error);
        o.seconds = now() - start;
        std::snprintf(o.error, sizeof o.error, "%s", error.c_str());
        // ru_maxrss is in KiB on Linux. RUSAGE_CHILDREN covers only descendants that have ended
        // and been waited for, so the helper's peak shows up only if it was reaped before this
        // call.
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        o.clientKb = self.ru_maxrss;
        o.helperKb = children.ru_maxrss;
        (void)!write(fds[1], &o, sizeof o);
        // _exit skips atexit handlers and static destructors, so stdio buffers and state copied
        // from the parent are not flushed or torn down a second time.
        _exit(0);
    }
    // The parent closes its write end, so the read hits EOF if the child dies before writing.
    close(fds[1]);
    Outcome o;
    // A crashed or killed child gives a short read, and the outcome falls back to its defaults.
    if (read(fds[0], &o, sizeof o) != ssize_t(sizeof o)) o = {};
    close(fds[0]);
    int status = 0;
    // Reaping the child keeps it from lingering as a zombie; its exit status is ignored because
    // the outcome comes only through the pipe.
    waitpid(pid, &status, 0);
    return o;
}

bool bareExport(const std::string& input, const std::string& output, std::string& error) {
    // In a freshly forked child this is the first GStreamer init, so its thread start is counted
    // in the anchor's time.
    gst_init(nullptr, nullptr);
    GError* err = nullptr;
    // decodebin's pads appear at run time; each "d." branch links to one of them, and both queued
    // branches join at mp4mux through "mux.".
    GstElement* p = gst_parse_launch(
        "filesrc name=in ! decodebin name=d d. ! queue ! videoconvert ! videoscale ! "
        "video/x-raw,width=960,height=540,pixel-aspect-ratio=1/1,format=I420 ! x264enc bitrate=3000 "
        "speed-preset=veryfast ! mp4mux name=mux ! filesink name=out d. ! queue ! audioconvert ! audioresample ! "
        "avenc_aac bitrate=128000 ! mux.",
        &err);
    // Any error from parsing counts as a failed export.
    if (err) {
        error = err->message;
        g_error_free(err);
        return false;
    }
    // gst_bin_get_by_name returns a new reference, which is released once the location is set.
    GstElement* in = gst_bin_get_by_name(GST_BIN(p), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(p), "out");
    g_object_set(in, "location", input.c_str(), nullptr);
    g_object_set(out, "location", output.c_str(), nullptr);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(p);
    // This waits at most 600 s for an error or the end of the stream; a timeout gives a null
    // message and so a failure.
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 600 * GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    // Only EOS counts as success, which means mp4mux finished and the file sink received
    // everything.
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    // The pipeline goes to the NULL state before the last unref so its elements release their
    // resources.
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    return ok;
}

// Each call makes a new MediaHelper, and its 960 x 540 box matches the anchor's caps.
bool clientExport(const std::string& input, const std::string& output, std::string& error) {
    auto result = picker::MediaHelper().exportFile(input, output, 960, 540);
    error = result.error;
    return result.ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Writes the clean clip with the same arguments as inputs[0]; exits 0 only if it was made.
    if (argc == 3 && mode == "--make-clip") return hostile::clip(argv[2], 1920, 1080, 60, true) ? 0 : 1;
    // Runs one side once, with no fork, for a timer outside the process; any side other than
    // "bare" means the client.
    if (argc == 5 && mode == "--only") {
        std::string error;
        const std::string side = argv[2];
        const bool ok = side == "bare" ? bareExport(argv[3], argv[4], error) : clientExport(argv[3], argv[4], error);
        if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
        return ok ? 0 : 1;
    }
    // The pid in the folder name keeps runs that happen at once apart; the folder is removed at
    // the end.
    const std::string dir = (fs::temp_directory_path() / ("media-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(dir);
    struct Input {
        std::string name;
        std::string path;
        std::function<bool(const std::string&)> make;
    };
    // inputs[0] must stay the clean clip: the anchor exports it, and client[0] is the base for
    // every hostile ratio.
    std::vector<Input> inputs = {
        {"clean 1080p clip, 3 s with sound", dir + "/clean.mp4",
         [](const std::string& p) { return hostile::clip(p, 1920, 1080, 60, true); }},
        {"MOV of PNG frames declaring 30000x30000", dir + "/png.mov",
         [](const std::string& p) { return hostile::declaredSize(p, "pngenc", 30000, 30000); }},
        {"Motion-JPEG MOV declaring 30000x30000", dir + "/mjpeg.mov",
         [](const std::string& p) { return hostile::declaredSize(p, "jpegenc", 30000, 30000); }},
        {"MP4 with 1,000 streams", dir + "/streams.mp4",
         [](const std::string& p) { return hostile::manyStreams(p, 1000); }},
        {"MP4 cut before its index", dir + "/cut.mp4", [](const std::string& p) { return hostile::cutBeforeIndex(p); }},
    };
    // Made in a child too: this process starts no GStreamer thread before it forks.
    for (auto& in : inputs) {
        Outcome made = inChild([&](std::string&) { return in.make(in.path); });
        // The size is printed as 0 when the file does not exist.
        std::printf("%-42s %8ju bytes%s\n", in.name.c_str(), fs::exists(in.path) ? std::uintmax_t(fs::file_size(in.path)) : 0,
                    made.exported ? "" : " (could not be made)");
    }
    // Every export writes to this same path and overwrites the one before.
    const std::string out = dir + "/out.mp4";
    std::vector<Outcome> bare;
    // Results are keyed by input index, so each input keeps its own series even when the order is
    // reversed.
    std::map<std::size_t, std::vector<Outcome>> client;
    const int rounds = benchsupport::rounds();
    for (int round = 0; round < rounds; ++round) {
        // The anchor first on even rounds, last on odd ones.
        auto runBare = [&] { bare.push_back(inChild([&](std::string& e) { return bareExport(inputs[0].path, out, e); })); };
        if (round % 2 == 0) runBare();
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            // With 5 inputs, an odd round runs them as 4, 3, 2, 1, 0.
            const std::size_t i = round % 2 ? inputs.size() - 1 - k : k;
            client[i].push_back(inChild([&](std::string& e) { return clientExport(inputs[i].path, out, e); }));
        }
        if (round % 2 == 1) runBare();
    }
    auto column = [](const std::vector<Outcome>& v, auto field) {
        std::vector<double> x;
        for (const auto& o : v) x.push_back(field(o));
        return benchsupport::spread(x);
    };
    auto seconds = [](const Outcome& o) { return o.seconds; };
    auto clientMiB = [](const Outcome& o) { return o.clientKb / 1024.0; };
    auto helperMiB = [](const Outcome& o) { return o.helperKb / 1024.0; };
    std::printf("\n%d rounds, min / median / max. Time and peak memory of one export in a fresh process.\n", rounds);
    auto t = column(bare, seconds);
    auto m = column(bare, clientMiB);
    // The ok/FAILED status reflects only the last round.
    std::printf("%-42s %s  time %6.2f / %6.2f / %6.2f s  memory %7.1f / %7.1f / %7.1f MiB (in-process)\n",
                "anchor: bare GStreamer, clean clip", bare.back().exported ? "ok    " : "FAILED", t.min, t.median, t.max,
                m.min, m.median, m.max);
    // A reference into a std::map stays valid, because client is not changed after this point.
    const auto& clean = client[0];
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& v = client[i];
        auto ct = column(v, seconds);
        auto cm = column(v, clientMiB);
        auto hm = column(v, helperMiB);
        std::printf("%-42s %s  time %6.2f / %6.2f / %6.2f s  client %6.1f / %6.1f / %6.1f MiB  helper %7.1f MiB max\n",
                    inputs[i].name.c_str(), v.back().exported ? "ok    " : "failed", ct.min, ct.median, ct.max, cm.min,
                    cm.median, cm.max, hm.max);
        if (!v.back().exported) std::printf("%-42s   reason: %s\n", "", v.back().error);
        std::vector<double> timeRatio, memoryRatio;
        for (std::size_t r = 0; r < v.size(); ++r) {
            // Each round adds exactly one outcome to bare and to each client[i], so index r pairs
            // runs from the same round. The clean clip is compared with the bare anchor, and each
            // hostile file with that round's clean export.
            const Outcome& anchor = i == 0 ? bare[r] : clean[r];
            timeRatio.push_back(v[r].seconds / anchor.seconds);
            memoryRatio.push_back(double(v[r].clientKb) / double(anchor.clientKb));
        }
        auto tr = benchsupport::spread(timeRatio);
        auto mr = benchsupport::spread(memoryRatio);
        std::printf("%-42s   ratio to %s: time %.2f / %.2f / %.2f, client memory %.2f / %.2f / %.2f\n", "",
                    i == 0 ? "the bare anchor" : "the clean export", tr.min, tr.median, tr.max, mr.min, mr.median,
                    mr.max);
    }
    std::printf("Goal: each hostile file fails within a fraction of the clean export's time, with the client's peak "
                "memory no higher than for the clean export; the decoding memory is the helper's, bounded by its "
                "address-space limit (%llu MiB).\n",
                (unsigned long long)(picker::MediaHelper::Limits{}.addressSpaceBytes >> 20));
    // Removes the clips and the last export together with their folder.
    fs::remove_all(dir);
    return 0;
}

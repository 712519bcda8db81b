// The web-image kit taking in pictures a page hands over: peak memory and the longest main-loop
// pause while N image views load N pictures from a local server, each side in a process of
// its own (`--only SIDE KIND N FOLDER`), in turn for at least five rounds.
//
// Pictures: "huge", a 212 KB PNG declaring 8192 x 8192 (rows of zeros); "cap", a PNG of
// 4096 x 4096, the most pixels the kit takes; "photo", a 2400 x 1800 JPEG.
// Anchors: for memory, bare gdk-pixbuf doing the plain thing with one such picture (decode it
// whole, scale it to the view with gdk_pixbuf_scale_simple, keep the small copy); for pauses,
// the same main loop left idle as long as the kit side ran (after the HTTP client's first
// request, which sets up its session once per process). A ticker on the main loop wakes
// every millisecond; the longest gap between two ticks is what the window would have waited
// to draw.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <httplib.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/support/Rounds.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/kits/picker/OutsidePictures.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace fs = std::filesystem;

namespace {

constexpr double kViewSide = 300;  // points: a share panel's picture

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pictures, made once by the parent: making them costs memory a side must not count.
std::string pictures() {
    const std::string dir = (fs::temp_directory_path() / "kelvo-web-image-bench").string();
    fs::create_directories(dir);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    };
    if (!fs::exists(dir + "/huge")) {
        write("huge", graphics::Image::create({8192, 8192}, 1, true, nullptr)->encodePNG());
    }
    if (!fs::exists(dir + "/cap")) {
        write("cap", graphics::Image::create({4096, 4096}, 1, true, [](graphics::Canvas& c) {
                         for (int i = 0; i < 4096; i += 16)
                             c.fillRect({double(i), 0, 8, 4096}, graphics::Color::rgba(i / 4096.0, 0.4, 0.7, 1));
                     })->encodePNG());
    }
    if (!fs::exists(dir + "/photo")) {
        write("photo", graphics::Image::create({2400, 1800}, 1, true, [](graphics::Canvas& c) {
                           for (int i = 0; i < 2400; i += 7)
                               c.fillRect({double(i), 0, 3, 1800}, graphics::Color::rgba(i / 2400.0, 0.5, 0.2, 1));
                       })->encodeJPEG(85));
    }
    return dir;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The main loop's longest pause two ways: the longest gap between the ticks of a 1 ms timer
// (wall time, so a loaded machine's scheduling adds to it), and the most CPU time the main
// thread spent between two waits for events (the work a pause is made of, whatever the load).
struct Ticker {
    gint64 last = 0;
    gint64 longest = 0;
    guint id = 0;
    static inline GPollFunc poll = nullptr;
    static inline double awake = -1, longestWork = 0;
    void start() {
        last = g_get_monotonic_time();
        id = g_timeout_add(1, [](gpointer data) -> gboolean {
            auto* t = static_cast<Ticker*>(data);
            const gint64 now = g_get_monotonic_time();
            t->longest = std::max(t->longest, now - t->last);
            t->last = now;
            return G_SOURCE_CONTINUE;
        }, this);
        poll = g_main_context_get_poll_func(nullptr);
        awake = -1;
        longestWork = 0;
        g_main_context_set_poll_func(nullptr, [](GPollFD* fds, guint n, gint timeout) -> gint {
            if (awake >= 0) longestWork = std::max(longestWork, threadCpuSeconds() - awake);
            const gint r = poll(fds, n, timeout);
            awake = threadCpuSeconds();
            return r;
        });
    }
    // Longest gap and longest work, in ms.
    std::pair<double, double> stopMs() {
        g_source_remove(id);
        g_main_context_set_poll_func(nullptr, poll);
        longest = std::max(longest, g_get_monotonic_time() - last);
        return {double(longest) / 1000.0, longestWork * 1000.0};
    }
};

// The kit: N views of kViewSide points load N addresses of the picture; the loop runs until
// every view shows its picture, or every request has been answered and a small picture asked
// for after them has arrived (a refused picture leaves its view as it was).
int kitSide(const std::string& bytes, int n, double& seconds, double& longestMs, double& workMs) {
    httplib::Server server;
    std::atomic<int> served{0};
    const std::string witnessBytes = graphics::Image::create({4, 4}, 1, true, nullptr)->encodePNG();
    server.Get(R"(/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/witness" || req.path == "/warm") {
            res.set_content(witnessBytes, "image/png");
            return;
        }
        res.set_content(bytes, "image/png");
        ++served;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    auto placeholder = graphics::Image::create({1, 1}, 1, true, nullptr);
    std::vector<std::shared_ptr<ui::ImageView>> views;
    for (int i = 0; i < n; ++i) {
        auto v = std::make_shared<ui::ImageView>();
        v->setFrame({0, 0, kViewSide, kViewSide});
        v->setContentMode(ui::ContentMode::ScaleAspectFit);
        views.push_back(v);
    }
    auto witness = std::make_shared<ui::ImageView>();
    witness->setFrame({0, 0, 4, 4});
    // The HTTP client's first request sets up its session (proxy lookup, modules): once per
    // process, and not the pictures' cost.
    bool warm = false;
    webimage::loadImageData(base + "/warm", [&](const webimage::ImageBytes&) { warm = true; });
    foundation::MainLoop::shared().runUntil([&] { return warm; }, 60);
    Ticker ticker;
    ticker.start();
    const auto start = benchsupport::Clock::now();
    for (int i = 0; i < n; ++i) webimage::setImageWithURL(views[std::size_t(i)], base + "/p" + std::to_string(i), placeholder);
    webimage::setImageWithURL(witness, base + "/witness", placeholder);
    const bool done = foundation::MainLoop::shared().runUntil(
        [&] {
            const bool allShown = std::all_of(views.begin(), views.end(), [&](auto& v) { return v->image() != placeholder; });
            return allShown || (served == n && witness->image() != placeholder);
        },
        120);
    seconds = benchsupport::secondsSince(start);
    std::tie(longestMs, workMs) = ticker.stopMs();
    server.stop();
    thread.join();
    return done ? 0 : 1;
}

// The plain way, one picture: decode it whole, scale it to the view, keep the small copy.
int anchorSide(const std::string& bytes, double& seconds) {
    const auto start = benchsupport::Clock::now();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
    GdkPixbuf* small = nullptr;
    if (pb) {
        const double side = kViewSide * ui::mainScreenProfile().scale;
        const double f = std::min(1.0, std::min(side / gdk_pixbuf_get_width(pb), side / gdk_pixbuf_get_height(pb)));
        small = gdk_pixbuf_scale_simple(pb, std::max(1, int(gdk_pixbuf_get_width(pb) * f)),
                                        std::max(1, int(gdk_pixbuf_get_height(pb) * f)), GDK_INTERP_BILINEAR);
    }
    g_object_unref(loader);
    seconds = benchsupport::secondsSince(start);
    if (small) g_object_unref(small);
    return pb ? 0 : 1;
}

int runOne(const std::string& side, const std::string& kind, int n, const std::string& dir) {
    foundation::MainLoop::shared();
    // As the client: the kit's pictures decode in the media helper.
    picker::installOutsidePictureDecoder();
    foundation::setLogSink([](const std::string&) {});
    ui::mainScreenProfile() = ui::ScreenProfile::width375();
    const std::string bytes = readAll(dir + "/" + kind);
    double seconds = 0, longestMs = 0, workMs = 0;
    int status = 0;
    if (side == "kit") {
        status = kitSide(bytes, n, seconds, longestMs, workMs);
    } else if (side == "anchor") {
        status = anchorSide(bytes, seconds);
    } else if (side == "idle") {
        // As long as the kit side took (given in place of N, in milliseconds).
        Ticker ticker;
        ticker.start();
        foundation::MainLoop::shared().runUntil([] { return false; }, n / 1000.0);
        std::tie(longestMs, workMs) = ticker.stopMs();
    } else {
        return 2;
    }
    std::printf("%.6f %.3f %.3f %ld\n", seconds, longestMs, workMs, benchsupport::statusKiB("VmHWM:"));
    return status;
}

struct Figures {
    double seconds = 0, longestMs = 0, workMs = 0;
    long peakKiB = 0;
    bool ok = false;
};

Figures side(const std::string& which, const std::string& kind, int n, const std::string& dir) {
    int status = -1;
    const std::string out =
        benchsupport::runProgram({benchsupport::ownPath(), "--only", which, kind, std::to_string(n), dir}, &status);
    Figures f;
    f.ok = status == 0 && std::sscanf(out.c_str(), "%lf %lf %lf %ld", &f.seconds, &f.longestMs, &f.workMs, &f.peakKiB) == 4;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--only") return runOne(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
    const std::string dir = pictures();
    const int rounds = benchsupport::rounds();
    std::printf("Web-image kit: N views of %g x %g points (2 pixels a point) load N addresses of one picture from a "
                "local server. Memory anchor: bare gdk-pixbuf decodes ONE such picture whole, scales it to the view "
                "and keeps that copy. Pause anchor: the idle main loop for as long. Each side in a process of its "
                "own, %d rounds.\n\n",
                kViewSide, kViewSide, rounds);
    struct Case {
        const char* kind;
        int n;
    };
    for (const Case c : {Case{"huge", 1}, Case{"huge", 8}, Case{"huge", 20}, Case{"huge", 100}, Case{"cap", 1},
                         Case{"cap", 8}, Case{"photo", 8}}) {
        benchsupport::Paired memory, pause, work;
        std::vector<double> over, workOver;
        for (int r = 0; r < rounds; ++r) {
            const Figures anchor = side("anchor", c.kind, 1, dir);
            const Figures kit = side("kit", c.kind, c.n, dir);
            const Figures idle = side("idle", c.kind, std::max(1, int(kit.seconds * 1000)), dir);
            if (!anchor.ok || !kit.ok || !idle.ok) {
                std::printf("  round %d of %s x %d failed\n", r, c.kind, c.n);
                continue;
            }
            memory.anchor.push_back(double(anchor.peakKiB) * 1024);
            memory.project.push_back(double(kit.peakKiB) * 1024);
            pause.anchor.push_back(idle.longestMs / 1000);
            pause.project.push_back(kit.longestMs / 1000);
            over.push_back(kit.longestMs - idle.longestMs);
            work.anchor.push_back(idle.workMs / 1000);
            work.project.push_back(kit.workMs / 1000);
            workOver.push_back(kit.workMs - idle.workMs);
        }
        const std::string label = std::string(c.kind) + " x " + std::to_string(c.n);
        benchsupport::printRatio(label + ", peak memory", memory, memory.cost(), "project/anchor memory",
                                 "goal: bounded, whatever N", 1.0 / (1 << 20), "MiB");
        benchsupport::printCost(label + ", longest main-loop pause", pause, "goal: at most 16 ms over idle");
        const auto o = benchsupport::spread(over);
        std::printf("    pause over the idle loop's, per round: min %.2f median %.2f max %.2f ms\n", o.min, o.median,
                    o.max);
        benchsupport::printCost(label + ", longest main-loop work between two waits (thread CPU)", work,
                                "goal: at most 16 ms over idle");
        const auto w = benchsupport::spread(workOver);
        std::printf("    work over the idle loop's, per round: min %.2f median %.2f max %.2f ms\n", w.min, w.median,
                    w.max);
    }
    return 0;
}

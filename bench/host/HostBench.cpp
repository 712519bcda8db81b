// A frame of the desktop host redrawing a screen of labels and buttons laid out by
// constraints (bench/ui/Scene.h) at 400, 1,600 and 6,400 views, against its anchor: a bare
// GTK window whose drawing area draws the same cards, icons and texts with cairo and pango,
// measuring each text to place it. Both are asked for a frame by a change that moves nothing
// (a colour) and wait for it; the time is the frame's own work (the host's lay out and draw,
// the drawing area's draw handler), not the wait for the display. Anchor and project run in
// turn for at least five rounds of 30 frames each. Goal: within 1.5x the anchor, growing
// linearly with the views.
//
// `host_bench --only anchor|project VIEWS FRAMES` runs one side alone (set-up, three warm
// frames, then FRAMES frames, printing the seconds per frame it measured itself), so the two
// can be timed from outside as whole processes.
#include <cairo.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "bench/support/Rounds.h"
#include "bench/ui/Scene.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HostWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kFrames = 30;

// The anchor: one GTK window with a drawing area of the screen's size.
class BareWindow {
public:
    BareWindow() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        area_ = gtk_drawing_area_new();
        gtk_widget_set_size_request(area_, int(benchscene::kWidth), int(benchscene::kHeight));
        gtk_container_add(GTK_CONTAINER(window_), area_);
        g_signal_connect(area_, "draw", G_CALLBACK(&BareWindow::onDraw), this);
        gtk_widget_show_all(window_);
    }
    ~BareWindow() { gtk_widget_destroy(window_); }

    // Seconds of drawing per frame over `frames` frames of `rows` rows.
    double frames(int rows, int frames) {
        rows_ = rows;
        auto& loop = foundation::MainLoop::shared();
        loop.runUntil([&] { return drawn_ > 0; }, 20);
        double total = 0;
        for (int f = 0; f < frames; ++f) {
            const int before = drawn_;
            gtk_widget_queue_draw(area_);
            loop.runUntil([&] { return drawn_ > before; }, 20);
            total += last_;
        }
        return total / frames;
    }

private:
    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self) {
        auto* me = static_cast<BareWindow*>(self);
        me->last_ = benchsupport::timed([&] { me->scene_.draw(cr, me->rows_); });
        ++me->drawn_;
        return TRUE;
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* area_ = nullptr;
    benchscene::BareScene scene_;
    int rows_ = 0;
    int drawn_ = 0;
    double last_ = 0;
};

// The project: the host window showing the scene's window.
class HostScene {
public:
    explicit HostScene(int rows) {
        window_ = benchscene::buildWindow(rows);
        window_->makeKeyAndVisible();
    }
    ~HostScene() {
        window_.reset();
        ui::Application::shared().reset();
    }

    double frames(host::HostWindow& host, int frames) {
        auto& loop = foundation::MainLoop::shared();
        loop.runUntil([&] { return host.frameCount() > 0 && !host.isFramePending(); }, 20);
        auto root = window_->subviews().front();
        double total = 0;
        for (int f = 0; f < frames; ++f) {
            const std::uint64_t before = host.frameCount();
            root->setBackgroundColor(++flip_ % 2 ? ui::Color::white() : ui::Color::grey(0.99));
            loop.runUntil([&] { return host.frameCount() > before; }, 20);
            total += host.lastFrameDuration();
        }
        return total / frames;
    }

private:
    std::shared_ptr<ui::Window> window_;
    int flip_ = 0;
};

// One side alone, for a timer outside the process.
int runOne(const std::string& side, int views, int frames) {
    const int rows = views / 4;
    if (side == "anchor") {
        BareWindow bare;
        bare.frames(rows, 3);
        if (frames > 0) std::printf("%.6f\n", bare.frames(rows, frames));
        return 0;
    }
    if (side != "project") return 2;
    auto host = std::make_unique<host::HostWindow>(host::HostOptions{ui::ScreenProfile::width375(), 1, false});
    HostScene scene(rows);
    host->show();
    scene.frames(*host, 3);
    if (frames > 0) std::printf("%.6f\n", scene.frames(*host, frames));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "host_bench needs a display (run it under xvfb-run)\n");
        return 1;
    }
    foundation::MainLoop::shared();
    if (argc == 5 && std::string(argv[1]) == "--only") return runOne(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    const int rounds = benchsupport::rounds();
    std::printf("anchor: a bare GTK window whose drawing area draws the same cards, icons and texts with cairo and\n"
                "pango, measuring each text to place it; the time of its draw handler per frame. Project: the host\n"
                "window's own work per frame (lay out and draw). %d rounds of %d frames, anchor then project.\n\n",
                rounds, kFrames);
    std::map<int, double> projectPerView, anchorPerView;
    for (int views : {400, 1600, 6400}) {
        const int rows = views / 4;
        benchsupport::Paired paired;
        {
            auto host = std::make_unique<host::HostWindow>(host::HostOptions{ui::ScreenProfile::width375(), 1, false});
            HostScene scene(rows);
            host->show();
            scene.frames(*host, 3);  // warm: fonts and glyphs
            BareWindow bare;
            bare.frames(rows, 3);
            paired = benchsupport::alternate(
                rounds, [&] { return bare.frames(rows, kFrames); }, [&] { return scene.frames(*host, kFrames); });
        }
        benchsupport::printCost(std::to_string(views) + " views, host frame", paired, "goal <= 1.5");
        projectPerView[views] = benchsupport::spread(paired.project).median / views;
        anchorPerView[views] = benchsupport::spread(paired.anchor).median / views;
    }
    std::printf("time per view, 6,400 against 400 views: project x%.2f, anchor x%.2f (linear: x1.00)\n",
                projectPerView[6400] / projectPerView[400], anchorPerView[6400] / anchorPerView[400]);
    return 0;
}

// Redrawing a screen of 400 views in the desktop host, against the anchor: bare cairo and
// pango drawing the same rectangles and texts onto a surface of the same size.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <map>

#include "platform/foundation/RunLoop.h"
#include "platform/host/HostWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kRows = 100;  // 4 views a row: 400 views

struct Row {
    ui::Rect card, icon, title;
    std::string text;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    for (int i = 0; i < kRows; ++i) {
        double y = 4 + i * 6.6;
        out.push_back({{8, y, 359, 6}, {12, y + 1, 4, 4}, {20, y, 200, 6}, "第 " + std::to_string(i) + " 行 row"});
    }
    return out;
}

// The screen: a root and, per row, a card holding an icon and a label (4 views a row with
// the root's share), at fixed frames so the frame is all drawing.
std::shared_ptr<ui::Window> buildWindow(std::shared_ptr<ui::View>& changing) {
    auto w = ui::Window::create({0, 0, 375, 667});
    auto root = std::make_shared<ui::View>(w->bounds());
    root->setBackgroundColor(ui::Color::white());
    w->addSubview(root);
    for (const Row& r : rows()) {
        auto card = std::make_shared<ui::View>(r.card);
        card->setBackgroundColor(ui::Color::grey(0.95));
        card->layer().setCornerRadius(3);
        root->addSubview(card);
        auto icon = std::make_shared<ui::View>(r.icon.offsetBy(-r.card.x(), -r.card.y()));
        icon->setBackgroundColor(ui::Color::rgb255(61, 209, 135));
        card->addSubview(icon);
        auto title = std::make_shared<ui::Label>(r.title.offsetBy(-r.card.x(), -r.card.y()));
        title->setFont(ui::Font::systemFont(5));
        title->setText(r.text);
        card->addSubview(title);
        auto dot = std::make_shared<ui::View>(ui::Rect{340, 1, 4, 4});
        dot->setBackgroundColor(ui::Color::systemBlue());
        card->addSubview(dot);
    }
    changing = root;
    w->makeKeyAndVisible();
    return w;
}

// The anchor, run first: the renderer's own drawing, without the host, on an image surface.
void BM_BareCairo400(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 375, 667);
    auto all = rows();
    PangoFontDescription* font = pango_font_description_from_string("Sans 5");
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        for (const Row& r : all) {
            cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
            cairo_rectangle(cr, r.card.x(), r.card.y(), r.card.width(), r.card.height());
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 61 / 255.0, 209 / 255.0, 135 / 255.0);
            cairo_rectangle(cr, r.icon.x(), r.icon.y(), r.icon.width(), r.icon.height());
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0.48, 1);
            cairo_rectangle(cr, r.card.x() + 340, r.card.y() + 1, 4, 4);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, r.title.x(), r.title.y());
            pango_layout_set_text(layout, r.text.c_str(), -1);
            pango_cairo_show_layout(cr, layout);
        }
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    pango_font_description_free(font);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_BareCairo400)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostFrame400Views(benchmark::State& state) {
    auto host = std::make_unique<host::HostWindow>(host::HostOptions{ui::ScreenProfile::width375(), 1, false});
    std::shared_ptr<ui::View> root;
    auto w = buildWindow(root);
    host->show();
    auto& loop = foundation::MainLoop::shared();
    loop.runUntil([&] { return host->frameCount() > 0 && !host->isFramePending(); }, 20);
    int flip = 0;
    for (auto _ : state) {
        std::uint64_t before = host->frameCount();
        root->setBackgroundColor(++flip % 2 ? ui::Color::white() : ui::Color::grey(0.99));
        loop.runUntil([&] { return host->frameCount() > before; }, 20);
        // The frame's own work: the wait for the display's next refresh is not the host's.
        state.SetIterationTime(host->lastFrameDuration());
    }
    state.counters["views"] = 4 * kRows + 1;
    w.reset();
    host.reset();
    ui::Application::shared().reset();
}
BENCHMARK(BM_HostFrame400Views)->Unit(benchmark::kMillisecond)->UseManualTime();

// Prints the host's frame time against the anchor and against a 60 Hz frame.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                seconds_[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto host = seconds_.find("BM_HostFrame400Views");
        if (host == seconds_.end()) host = seconds_.find("BM_HostFrame400Views/manual_time");
        auto bare = seconds_.find("BM_BareCairo400");
        if (host == seconds_.end() || bare == seconds_.end() || bare->second <= 0) return;
        std::printf("anchor: bare cairo and pango drawing the same rectangles and texts on an image surface, first\n");
        std::printf("host frame %.2f ms, bare cairo %.2f ms: ratio %.2fx (goal: at most 1.5x); %s one 60 Hz frame (16.7 ms)\n",
                    host->second * 1000, bare->second * 1000, host->second / bare->second,
                    host->second < 1.0 / 60 ? "within" : "OVER");
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "host_bench needs a display (run it under xvfb-run)\n");
        return 1;
    }
    foundation::MainLoop::shared();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

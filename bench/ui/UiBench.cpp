// Layout and drawing of screens built from views. The 2x render is measured at 100, 400
// and 1,600 views against its anchor, run first: bare cairo and pango drawing the same
// cards, icons and texts at the same scale onto an image surface of the same size; the
// ratios and the growth are printed at the end (goal: growing with the views, linearly).
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Render.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// A screen of `rows` rows, each a card holding an icon, a title label and a button,
// placed by constraints: 4 views per row.
std::shared_ptr<Window> buildWindow(int rows) {
    auto w = Window::create({0, 0, 375, 667});
    auto root = std::make_shared<View>(w->bounds());
    root->setBackgroundColor(Color::white());
    w->addSubview(root);
    View* previous = nullptr;
    for (int i = 0; i < rows; ++i) {
        auto card = std::make_shared<View>();
        card->setBackgroundColor(Color::grey(0.95));
        card->layer().setCornerRadius(6);
        root->addSubview(card);
        auto icon = std::make_shared<View>();
        icon->setBackgroundColor(Color::rgb255(61, 209, 135));
        auto title = std::make_shared<Label>();
        title->setText("第 " + std::to_string(i) + " 行 row");
        title->setFont(Font::systemFont(14));
        auto button = Button::create();
        button->setTitle("查看", ControlStateNormal);
        button->setTitleColor(Color::systemBlue(), ControlStateNormal);
        card->addSubview(icon);
        card->addSubview(title);
        card->addSubview(button);
        card->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(root->leftAnchor()).offset(12);
            make.right().equalTo(root->rightAnchor()).offset(-12);
            if (previous) {
                make.top().equalTo(previous->bottomAnchor()).offset(8);
            } else {
                make.top().equalTo(root->topAnchor()).offset(8);
            }
            make.height().equalTo(36);
        });
        icon->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(card->leftAnchor()).offset(8);
            make.centerY().equalTo(*card);
            make.size().equalTo(Size{20, 20});
        });
        title->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(icon->rightAnchor()).offset(8);
            make.centerY().equalTo(*card);
        });
        button->makeConstraints([&](ConstraintMaker& make) {
            make.right().equalTo(card->rightAnchor()).offset(-8);
            make.centerY().equalTo(*card);
        });
        previous = card.get();
    }
    return w;
}

void BM_LayoutWindow(benchmark::State& state) {
    foundation::MainLoop::shared().useManualClock();
    auto w = buildWindow(int(state.range(0)));
    auto root = w->subviews().front();
    for (auto _ : state) {
        root->setNeedsLayout();
        // Change a constant so the whole chain moves each time.
        root->subviews().front()->updateConstraints(
            [&](ConstraintMaker& make) { make.top().equalTo(root->topAnchor()).offset(state.iterations() % 2 ? 8 : 9); });
        w->layoutIfNeeded();
        benchmark::DoNotOptimize(root->subviews().back()->frame());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
    foundation::MainLoop::shared().reset();
}
BENCHMARK(BM_LayoutWindow)->Arg(50)->Arg(75)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_RenderWindow(benchmark::State& state) {
    foundation::MainLoop::shared().useManualClock();
    auto w = buildWindow(int(state.range(0)));
    w->layoutIfNeeded();
    for (auto _ : state) {
        auto img = renderView(*w, 2);
        benchmark::DoNotOptimize(img);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
    foundation::MainLoop::shared().reset();
}
BENCHMARK(BM_RenderWindow)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

constexpr double kRowPitch = 44;
// A screen holds 15 rows; further rows are laid over them from the top again, so the
// drawing grows with the views while the image stays the size of one screen.
constexpr int kRowsPerScreen = 15;

Rect cardFrame(int i) { return {12, 8 + (i % kRowsPerScreen) * kRowPitch, 351, 36}; }
Size screenSize(int) { return {375, 667}; }

// The same screen at fixed frames, one card of 4 views a row, so the render does all the
// drawing and no layout.
std::shared_ptr<Window> buildFixedWindow(int rows) {
    const Size size = screenSize(rows);
    auto w = Window::create({0, 0, size.width, size.height});
    auto root = std::make_shared<View>(w->bounds());
    root->setBackgroundColor(Color::white());
    w->addSubview(root);
    for (int i = 0; i < rows; ++i) {
        auto card = std::make_shared<View>(cardFrame(i));
        card->setBackgroundColor(Color::grey(0.95));
        card->layer().setCornerRadius(6);
        root->addSubview(card);
        auto icon = std::make_shared<View>(Rect{8, 8, 20, 20});
        icon->setBackgroundColor(Color::rgb255(61, 209, 135));
        auto title = std::make_shared<Label>(Rect{36, 8, 200, 20});
        title->setText("第 " + std::to_string(i) + " 行 row");
        title->setFont(Font::systemFont(14));
        auto badge = std::make_shared<Label>(Rect{311, 8, 32, 20});
        badge->setText("查看");
        badge->setFont(Font::systemFont(14));
        badge->setTextColor(Color::systemBlue());
        card->addSubview(icon);
        card->addSubview(title);
        card->addSubview(badge);
    }
    return w;
}

// Anchor: bare cairo and pango drawing the same shapes and texts at 2x.
void BM_BareCairoRender2x(benchmark::State& state) {
    const int rows = int(state.range(0));
    const Size size = screenSize(rows);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(size.width * 2)), int(std::ceil(size.height * 2)));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Noto Sans CJK SC");
    pango_font_description_set_absolute_size(font, 14 * PANGO_SCALE);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        for (int i = 0; i < rows; ++i) {
            const Rect card = cardFrame(i);
            const double x = card.x(), y = card.y(), w = card.width(), h = card.height(), r = 6;
            cairo_new_sub_path(cr);
            cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
            cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
            cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
            cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 61 / 255.0, 209 / 255.0, 135 / 255.0);
            cairo_rectangle(cr, x + 8, y + 8, 20, 20);
            cairo_fill(cr);
            const std::string text = "第 " + std::to_string(i) + " 行 row";
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, x + 36, y + 8);
            pango_layout_set_text(layout, text.c_str(), -1);
            pango_cairo_show_layout(cr, layout);
            cairo_set_source_rgb(cr, 0, 0.48, 1);
            cairo_move_to(cr, x + 311, y + 8);
            pango_layout_set_text(layout, "查看", -1);
            pango_cairo_show_layout(cr, layout);
        }
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    pango_font_description_free(font);
    cairo_surface_destroy(surface);
    state.counters["views"] = 4 * rows;
}
BENCHMARK(BM_BareCairoRender2x)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Render2x(benchmark::State& state) {
    foundation::MainLoop::shared().useManualClock();
    auto w = buildFixedWindow(int(state.range(0)));
    w->layoutIfNeeded();
    for (auto _ : state) {
        auto img = renderView(*w, 2);
        benchmark::DoNotOptimize(img);
    }
    state.counters["views"] = 4 * state.range(0);
    foundation::MainLoop::shared().reset();
}
BENCHMARK(BM_Render2x)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureText(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(measureText("请联系相关管理老师重置密码 and some latin text", Font::systemFont(15), 335));
    }
}
BENCHMARK(BM_MeasureText);

// Prints each 2x render against its anchor and how both grow with the views.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.iterations > 0) seconds_[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("anchor: bare cairo and pango drawing the same rounded cards, icons and two texts a row at 2x, first\n");
        double firstOurs = 0, firstBare = 0;
        for (const char* rows : {"25", "100", "400"}) {
            double ours = at("BM_Render2x/" + std::string(rows)), bare = at("BM_BareCairoRender2x/" + std::string(rows));
            if (ours <= 0 || bare <= 0) continue;
            if (firstOurs == 0) firstOurs = ours, firstBare = bare;
            std::printf("%5d views: render %.2f ms, bare %.2f ms: %.2fx; growth from 100 views: render x%.1f, bare x%.1f\n",
                        4 * std::stoi(rows), ours * 1e3, bare * 1e3, ours / bare, ours / firstOurs, bare / firstBare);
        }
    }

private:
    double at(const std::string& name) const {
        auto it = seconds_.find(name + "/real_time");
        if (it == seconds_.end()) it = seconds_.find(name);
        return it == seconds_.end() ? 0 : it->second;
    }
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    foundation::MainLoop::shared();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

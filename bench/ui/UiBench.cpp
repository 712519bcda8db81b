#include <benchmark/benchmark.h>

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

void BM_MeasureText(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(measureText("请联系相关管理老师重置密码 and some latin text", Font::systemFont(15), 335));
    }
}
BENCHMARK(BM_MeasureText);

}  // namespace

int main(int argc, char** argv) {
    foundation::MainLoop::shared();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

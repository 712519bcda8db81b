#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/OutsidePicture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HostPrivate.h"
#include "platform/host/HostWindow.h"
#include "platform/host/SidePanel.h"
#include "platform/kits/location/LocationManager.h"
#include "platform/kits/photos/PhotoAlbum.h"
#include "platform/kits/picker/OutsidePictures.h"
#include "platform/kits/push/PushKit.h"
#include "platform/kits/scan/ScanKit.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/kits/share/ShareKit.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebPrivate.h"
#include "platform/web/WebView.h"
#include "tests/platform/host/HostTestSupport.h"
#include "tests/platform/web/WebTestSupport.h"

using namespace hosttest;
using graphics::Color;
using ui::Rect;

namespace {

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::shared().reset();
        foundation::MainLoop::shared().useRealClock();
        host_ = newHost(true);
        window_ = ui::Window::create();
        root_ = std::make_shared<ui::View>(window_->bounds());
        root_->setBackgroundColor(Color::white());
        window_->addSubview(root_);
        window_->makeKeyAndVisible();
    }

    void TearDown() override {
        host_.reset();
        window_.reset();
        ui::Application::shared().reset();
    }

    static std::unique_ptr<host::HostWindow> newHost(bool sidePanel) {
        host::HostOptions options;
        options.profile = ui::ScreenProfile::width375();
        options.sidePanel = sidePanel;
        return std::make_unique<host::HostWindow>(options);
    }

    void showAndSettle() {
        host_->show();
        ASSERT_TRUE(waitFor([&] { return host_->frameCount() > 0; }));
        ASSERT_TRUE(settle(*host_));
    }

    std::unique_ptr<host::HostWindow> host_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::View> root_;
};

struct Returns : ui::TextFieldDelegate {
    int returns = 0;
    bool textFieldShouldReturn(ui::TextField&) override {
        ++returns;
        return true;
    }
};

TEST_F(HostWindowTest, TapsTypedTextAndALiveWebViewAtItsFrame) {
    auto button = ui::Button::create();
    button->setFrame({20, 100, 120, 44});
    button->setBackgroundColor(Color::rgb255(200, 30, 40));
    int taps = 0;
    button->addTarget([&](ui::Control&) { ++taps; }, ui::ControlEventTouchUpInside);
    root_->addSubview(button);

    auto field = std::make_shared<ui::TextField>();
    field->setFrame({20, 200, 300, 40});
    field->setBackgroundColor(Color::rgb255(240, 240, 200));
    auto returns = std::make_shared<Returns>();
    field->setDelegate(returns);
    root_->addSubview(field);
    auto second = std::make_shared<ui::TextField>();
    second->setFrame({20, 250, 300, 40});
    root_->addSubview(second);

    auto clipper = std::make_shared<ui::View>(Rect{0, 320, 375, 150});
    clipper->setClipsToBounds(true);
    root_->addSubview(clipper);
    auto web = std::make_shared<web::WebView>(Rect{10, 10, 300, 200}, web::WebViewConfiguration{});
    clipper->addSubview(web);
    web->loadHTMLString("<html><body style='margin:0;background:#00c040'></body></html>");

    showAndSettle();

    // The screen shows the view trees as the renderer draws them.
    for (auto [x, y] : std::vector<std::pair<double, double>>{{80, 122}, {5, 5}, {100, 220}, {360, 600}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_TRUE(near(pixelAt(*host_, x, y), renderedAt(*host_, x, y)))
            << pixelAt(*host_, x, y).description() << " vs " << renderedAt(*host_, x, y).description();
    }
    EXPECT_TRUE(near(pixelAt(*host_, 80, 122), Color::rgb255(200, 30, 40)));

    // The live WebKit widget sits at the web view's frame, cut by its clipping superview.
    GtkWidget* widget = GTK_WIDGET(web::webkitView(*web));
    int wx = -1, wy = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(widget, host::screenArea(*host_), 0, 0, &wx, &wy));
    EXPECT_EQ(wx, 10);
    EXPECT_EQ(wy, 330);
    EXPECT_EQ(gtk_widget_get_allocated_width(widget), 300);
    EXPECT_EQ(gtk_widget_get_allocated_height(widget), 200);
    // A first web process can take long to start when sanitizer builds run side by side.
    ASSERT_TRUE(showsColour(*host_, 100, 400, Color::rgb255(0, 0xc0, 0x40))) << (web->isLoading() ? "still loading" : "");
    EXPECT_TRUE(near(pixelAt(*host_, 100, 480), Color::white())) << "the clip ends the page at 470";
    EXPECT_TRUE(near(pixelAt(*host_, 340, 400), Color::white())) << "the page ends at x 310";

    // A pointer press and release over the button is a tap.
    tap(*host_, 80, 122);
    ASSERT_TRUE(waitFor([&] { return taps == 1; }));

    // Keys reach the field the pointer made first responder; Chinese comes through the
    // input method; Tab moves on, Return is the return key.
    tap(*host_, 100, 220);
    ASSERT_TRUE(waitFor([&] { return field->isFirstResponder(); }));
    key(*host_, GDK_KEY_a);
    key(*host_, GDK_KEY_b);
    // The X server's keys arrive later than the input method's text, so wait for them first.
    ASSERT_TRUE(waitFor([&] { return field->text() == "ab"; })) << field->text();
    typeUnicode(*host_, "中文");
    ASSERT_TRUE(waitFor([&] { return field->text() == "ab中文"; })) << field->text();
    key(*host_, GDK_KEY_BackSpace);
    ASSERT_TRUE(waitFor([&] { return field->text() == "ab中"; })) << field->text();
    key(*host_, GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return returns->returns == 1; }));
    key(*host_, GDK_KEY_Tab);
    ASSERT_TRUE(waitFor([&] { return second->isFirstResponder(); }));
    key(*host_, GDK_KEY_x);
    ASSERT_TRUE(waitFor([&] { return second->text() == "x"; }));
    EXPECT_EQ(field->text(), "ab中");
}

TEST_F(HostWindowTest, PressesOverALivePageReachItAndNativeViewsAboveItKeepTheirs) {
    // Every click the page gets is counted into its title, with what it hit.
    auto web = std::make_shared<web::WebView>(Rect{0, 100, 375, 500}, web::WebViewConfiguration{});
    root_->addSubview(web);
    webtest::LocalServer server;
    server.page("/page", "<html><body style='margin:0;height:500px;background:#ffffff'>"
        "<button id='go' style='position:absolute;left:20px;top:20px;width:200px;height:60px'>go</button>"
        "<script>var n=0;document.onclick=function(e){document.title=(++n)+':'+(e.target.id||'page');};"
        "</script></body></html>");
    web->loadRequest(web::URLRequest{server.url("/page")});

    // A native view over the page (a HUD, the share panel) and a window above it (an alert).
    auto panel = ui::Button::create();
    panel->setFrame({0, 300, 375, 100});
    panel->setBackgroundColor(Color::rgb255(30, 30, 200));
    int panelTaps = 0;
    panel->addTarget([&](ui::Control&) { ++panelTaps; }, ui::ControlEventTouchUpInside);
    root_->addSubview(panel);
    // A button with a clear background: a press beside its title's pixels is still its.
    auto clear = ui::Button::create();
    clear->setFrame({200, 410, 160, 30});
    clear->setTitle("清", ui::ControlStateNormal);
    int clearTaps = 0;
    clear->addTarget([&](ui::Control&) { ++clearTaps; }, ui::ControlEventTouchUpInside);
    root_->addSubview(clear);
    // A painted view that takes no touches (a badge, a HUD's text): the page beneath gets them.
    auto badge = std::make_shared<ui::View>(Rect{250, 200, 100, 40});
    badge->setBackgroundColor(Color::rgb255(200, 30, 30));
    badge->setUserInteractionEnabled(false);
    root_->addSubview(badge);
    auto alert = ui::Window::create({40, 450, 300, 100});
    alert->setWindowLevel(ui::kWindowLevelAlert);
    auto alertButton = ui::Button::create();
    alertButton->setFrame({0, 0, 300, 100});
    alertButton->setBackgroundColor(Color::rgb255(200, 200, 30));
    int alertTaps = 0;
    alertButton->addTarget([&](ui::Control&) { ++alertTaps; }, ui::ControlEventTouchUpInside);
    alert->addSubview(alertButton);
    alert->setHidden(false);

    showAndSettle();
    ASSERT_TRUE(webtest::waitForLoad(*web, server.url("/page")));
    ASSERT_TRUE(waitFor([&] { return near(pixelAt(*host_, 300, 150), Color::white()); }));

    struct Click {
        const char* name;
        double x, y;
        std::string title;  // the page's title after it
        int panelTaps, alertTaps, clearTaps;
    };
    std::vector<Click> clicks = {
        {"a button in the page", 100, 150, "1:go", 0, 0, 0},
        {"the page beside it", 300, 250, "2:page", 0, 0, 0},
        {"a painted view that takes no touches", 300, 220, "3:page", 0, 0, 0},
        {"a native view over the page", 100, 350, "3:page", 1, 0, 0},
        {"a clear part of a button over the page", 205, 415, "3:page", 1, 0, 1},
        {"the page beside the clear button", 190, 415, "4:page", 1, 0, 1},
        {"a window over the page", 100, 500, "4:page", 1, 1, 1},
        {"the page beside the window", 20, 500, "5:page", 1, 1, 1},
        {"the page below the window", 10, 580, "6:page", 1, 1, 1},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.name);
        tap(*host_, c.x, c.y);
        EXPECT_TRUE(waitFor([&] {
            return web->title() == c.title && panelTaps == c.panelTaps && alertTaps == c.alertTaps && clearTaps == c.clearTaps;
        })) << web->title() << " " << panelTaps << " " << alertTaps << " " << clearTaps;
    }

    // The page's cut-out follows the views: with the panel gone the page takes the press.
    panel->removeFromSuperview();
    ASSERT_TRUE(settle(*host_));
    tap(*host_, 100, 350);
    EXPECT_TRUE(waitFor([&] { return web->title() == "7:page"; })) << web->title();
}

// A colour under black of this opacity.
Color dimmed(const Color& c, double a) { return {c.red * (1 - a), c.green * (1 - a), c.blue * (1 - a), 1}; }

// What lies over a live page shows in the window's pixels as the client draws it: an opaque
// panel, a translucent dim (blended with the page), a window above; with the layer over
// the pages switched off the check of the pixels fails.
TEST_F(HostWindowTest, NativeViewsOverALivePageShowInTheWindowsPixels) {
    auto web = std::make_shared<web::WebView>(Rect{0, 100, 375, 500}, web::WebViewConfiguration{});
    root_->addSubview(web);
    web->loadHTMLString("<html><body style='margin:0;background:#00c040'><p style='font-size:30px'>页面 page</p>"
                        "<div style='position:absolute;top:300px;width:375px;height:200px;background:#ffe000'></div>"
                        "</body></html>");
    auto panel = std::make_shared<ui::View>(Rect{0, 250, 375, 100});
    panel->setBackgroundColor(Color::rgb255(30, 30, 200));
    auto label = std::make_shared<ui::Label>();
    label->setFrame({20, 20, 300, 40});
    label->setText("拍照 Photo");
    panel->addSubview(label);
    root_->addSubview(panel);
    auto dim = std::make_shared<ui::View>(Rect{0, 420, 375, 120});
    dim->setBackgroundColor(Color::black().withAlpha(0.4));
    root_->addSubview(dim);
    auto alert = ui::Window::create({40, 560, 300, 80});
    alert->setWindowLevel(ui::kWindowLevelAlert);
    alert->setBackgroundColor(Color::rgb255(200, 200, 30));
    alert->setHidden(false);

    showAndSettle();
    ASSERT_TRUE(showsColour(*host_, 300, 200, Color::rgb255(0, 0xc0, 0x40)));
    EXPECT_TRUE(screenMatchesRendering(*host_, "views over the page"));
    EXPECT_TRUE(near(pixelAt(*host_, 10, 300), Color::rgb255(30, 30, 200)));
    // The dim lies over the page's yellow block: both show, blended.
    EXPECT_TRUE(near(pixelAt(*host_, 300, 450), dimmed(Color::rgb255(0xff, 0xe0, 0), 0.4), 10.0 / 255))
        << pixelAt(*host_, 300, 450).description();

    host::showLayerAbovePages(*host_, false);
    ASSERT_TRUE(settle(*host_));
    EXPECT_FALSE(screenMatchesRendering(*host_, "the layer switched off"));
    EXPECT_TRUE(near(pixelAt(*host_, 10, 300), Color::rgb255(0, 0xc0, 0x40)));

    // The page changes under the dim: the window shows the new page through it.
    host::showLayerAbovePages(*host_, true);
    ASSERT_TRUE(settle(*host_));
    webtest::evaluate(*web, "document.querySelector('div').style.background = '#ff00ff'; true");
    EXPECT_TRUE(waitFor([&] {
        return near(pixelAt(*host_, 300, 450), dimmed(Color::rgb255(0xff, 0, 0xff), 0.4), 10.0 / 255);
    }));
    EXPECT_TRUE(screenMatchesRendering(*host_, "the page changed under the dim"));
}

// A phone shows no tooltips: a page's title under the resting pointer gives the desktop
// none to put over the screen.
TEST_F(HostWindowTest, APagesTitleUnderThePointerGivesNoTooltip) {
    auto web = std::make_shared<web::WebView>(Rect{0, 0, 375, 667}, web::WebViewConfiguration{});
    root_->addSubview(web);
    web->loadHTMLString("<html><body style='margin:0'><div title='第一节 语文' "
                        "style='width:375px;height:667px;background:#00c040'></div></body></html>");
    showAndSettle();
    ASSERT_TRUE(showsColour(*host_, 100, 100, Color::rgb255(0, 0xc0, 0x40)));
    GtkWidget* widget = GTK_WIDGET(web::webkitView(*web));
    // The pointer comes to rest on the titled block: the page has a tooltip to give.
    moveTo(*host_, 100, 100);
    moveTo(*host_, 120, 130);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_has_tooltip(widget); }));
    // What GTK asks the widget before it shows a tooltip there.
    GtkTooltip* tooltip = GTK_TOOLTIP(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
    gboolean shows = TRUE;
    g_signal_emit_by_name(widget, "query-tooltip", 120, 130, FALSE, tooltip, &shows);
    EXPECT_FALSE(shows);
    g_object_unref(tooltip);
}

// A scale at which the window would be larger than the screen's work area falls to one
// that fits: the whole window is on the desktop, side panel and all, and the lowest
// button of the screen takes a press.
TEST_F(HostWindowTest, AWindowTooLargeForTheScreenOpensAtAScaleThatFits) {
    host_.reset();
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    ASSERT_TRUE(monitor);
    const auto workArea = [&] {  // desktop pixels
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const int s = gdk_monitor_get_scale_factor(monitor);
        return GdkRectangle{area.x * s, area.y * s, area.width * s, area.height * s};
    };
    const auto profile = ui::ScreenProfile::width375();
    if (workArea().height >= 2 * profile.height + 64) GTEST_SKIP() << "this screen has room for scale 2";
    host::HostOptions options;
    options.profile = profile;
    options.scale = 2;
    host_ = std::make_unique<host::HostWindow>(options);
    EXPECT_EQ(host_->options().scale, 1);
    auto lowest = ui::Button::create();
    lowest->setFrame({20, profile.height - 50, 335, 44});
    lowest->setBackgroundColor(Color::rgb255(200, 30, 40));
    int taps = 0;
    lowest->addTarget([&](ui::Control&) { ++taps; }, ui::ControlEventTouchUpInside);
    root_->addSubview(lowest);
    showAndSettle();
    // The panel's controls widen the window once built.
    ASSERT_TRUE(host::panelBox(*host_));
    ASSERT_TRUE(settle(*host_));
    GdkWindow* top = gtk_widget_get_window(host::toplevel(*host_));
    ASSERT_TRUE(waitFor([&] {
        GdkRectangle f{};
        gdk_window_get_frame_extents(top, &f);
        return f.width > 375;
    }));
    GdkRectangle f{};
    gdk_window_get_frame_extents(top, &f);
    const int s = gdk_window_get_scale_factor(top);
    const GdkRectangle area = workArea();
    EXPECT_GE(f.x * s, area.x);
    EXPECT_GE(f.y * s, area.y);
    EXPECT_LE((f.x + f.width) * s, area.x + area.width) << "window " << f.width * s << " wide";
    EXPECT_LE((f.y + f.height) * s, area.y + area.height) << "window " << f.height * s << " tall";
    EXPECT_TRUE(showsColour(*host_, 187, profile.height - 28, Color::rgb255(200, 30, 40)));
    tap(*host_, 187, profile.height - 28);
    EXPECT_TRUE(waitFor([&] { return taps == 1; }));
}

TEST_F(HostWindowTest, AnIdleScreenDrawsNothingAndManyChangesMakeOneFrame) {
    // Without the side panel: its controls, built after the first frame, widen the window.
    // The fixture's window goes first, as its end lets go of the display's handler.
    host_.reset();
    host_ = newHost(false);
    auto label = std::make_shared<ui::Label>();
    label->setFrame({20, 40, 200, 30});
    root_->addSubview(label);
    showAndSettle();

    std::uint64_t before = host_->frameCount();
    // Many turns of the loop with nothing changed, and the desktop's focus leaving the
    // window and coming back: no frame.
    GList* areas = gtk_container_get_children(GTK_CONTAINER(host::screenArea(*host_)));
    for (bool in : {false, true}) {
        for (GList* a = areas; a; a = a->next) {
            GtkWidget* area = GTK_WIDGET(a->data);
            GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
            focus->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
            focus->focus_change.in = in;
            gtk_widget_send_focus_change(area, focus);
            gdk_event_free(focus);
        }
    }
    g_list_free(areas);
    for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);
    foundation::MainLoop::shared().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(host_->frameCount(), before);
    EXPECT_FALSE(host_->isFramePending());

    // A burst of changes in one turn: one frame.
    for (int i = 0; i < 100; ++i) {
        label->setText("第 " + std::to_string(i) + " 行");
        root_->setBackgroundColor(Color::grey(i / 100.0));
    }
    root_->setBackgroundColor(Color::rgb255(10, 20, 200));
    ASSERT_TRUE(settle(*host_));
    EXPECT_EQ(host_->frameCount(), before + 1);
    EXPECT_TRUE(near(pixelAt(*host_, 300, 300), Color::rgb255(10, 20, 200)));
}

struct Picks : ui::PickerViewDataSource, ui::PickerViewDelegate {
    long numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    long numberOfRowsInComponent(ui::PickerView&, long) override { return 20; }
    std::optional<std::string> titleForRow(ui::PickerView&, long row, long) override { return std::to_string(row); }
};

TEST_F(HostWindowTest, DragsScrollSwipesTurnPagesAndPickersSpin) {
    auto list = std::make_shared<ui::ScrollView>(Rect{0, 0, 375, 300});
    list->setContentSize({375, 1000});
    root_->addSubview(list);
    auto pages = std::make_shared<ui::ScrollView>(Rect{0, 320, 375, 100});
    pages->setPagingEnabled(true);
    pages->setContentSize({375 * 3, 100});
    root_->addSubview(pages);
    auto picks = std::make_shared<Picks>();
    auto picker = std::make_shared<ui::PickerView>(Rect{0, 440, 375, 216});
    picker->setDataSource(picks);
    picker->setDelegate(picks);
    root_->addSubview(picker);
    picker->reloadAllComponents();
    picker->selectRow(5, 0, false);
    showAndSettle();

    struct Drag {
        const char* name;
        double x0, y0, x1, y1;
        std::function<bool()> done;
    };
    double rowHeight = picker->rowHeight(0);
    std::vector<Drag> drags = {
        {"a list follows the finger", 100, 250, 100, 150, [&] { return list->contentOffset().y == 100; }},
        {"a list stops at its top", 100, 100, 100, 250, [&] { return list->contentOffset().y == 0; }},
        {"a swipe turns to the next page", 300, 370, 240, 370, [&] { return pages->contentOffset().x == 375; }},
        {"a short drag stays on its page", 300, 370, 285, 370, [&] { return pages->contentOffset().x == 375; }},
        {"a swipe back turns back", 100, 370, 200, 370, [&] { return pages->contentOffset().x == 0; }},
        {"a picker spins by rows", 100, 548, 100, 548 - 2 * rowHeight,
         [&] { return picker->selectedRowInComponent(0) == 7; }},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.name);
        press(*host_, d.x0, d.y0);
        moveTo(*host_, (d.x0 + d.x1) / 2, (d.y0 + d.y1) / 2);
        moveTo(*host_, d.x1, d.y1);
        release(*host_, d.x1, d.y1);
        EXPECT_TRUE(waitFor(d.done, 5));
    }
}

TEST_F(HostWindowTest, AHeldPressIsALongPressAndNotATap) {
    auto target = std::make_shared<ui::View>(Rect{50, 50, 100, 100});
    root_->addSubview(target);
    std::vector<ui::GestureRecognizer::State> states;
    int taps = 0;
    auto longPress = std::make_shared<ui::LongPressGestureRecognizer>(
        [&](ui::GestureRecognizer& g) { states.push_back(g.state()); });
    target->addGestureRecognizer(longPress);
    target->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++taps; }));
    showAndSettle();

    press(*host_, 100, 100);
    ASSERT_TRUE(waitFor([&] { return !states.empty(); }));
    release(*host_, 100, 100);
    ASSERT_TRUE(waitFor([&] { return states.size() == 2; }));
    EXPECT_EQ(states[0], ui::GestureRecognizer::State::Began);
    EXPECT_EQ(states[1], ui::GestureRecognizer::State::Ended);
    EXPECT_EQ(taps, 0);
    tap(*host_, 100, 100);
    EXPECT_TRUE(waitFor([&] { return taps == 1; }));
}

TEST_F(HostWindowTest, APressHeldStillOnALivePageIsTheWindowsLongPressAndNotThePagesClick) {
    // The page lists what it gets: clicks by target, and context-menu events.
    auto web = std::make_shared<web::WebView>(Rect{0, 100, 375, 500}, web::WebViewConfiguration{});
    root_->addSubview(web);
    webtest::LocalServer server;
    server.page("/page", "<html><body style='margin:0;height:500px;background:#ffffff'>"
        "<a id='pic' href='#linked' style='display:block;width:150px;height:150px;background:#c00020'></a>"
        "<p id='words' style='margin:20px;font-size:24px'>Words that a drag would select.</p>"
        "<script>var seen=[];function note(w){seen.push(w);document.title=seen.join(',');}"
        "document.addEventListener('click',function(e){note(e.target.id||'page');});"
        "document.addEventListener('contextmenu',function(){note('menu');});</script></body></html>");
    web->loadRequest(web::URLRequest{server.url("/page")});
    std::vector<ui::GestureRecognizer::State> states;
    ui::Point where{};
    auto longPress = std::make_shared<ui::LongPressGestureRecognizer>([&](ui::GestureRecognizer& g) {
        states.push_back(g.state());
        where = g.locationInView(web.get());
    });
    web->addGestureRecognizer(longPress);
    showAndSettle();
    ASSERT_TRUE(webtest::waitForLoad(*web, server.url("/page")));
    ASSERT_TRUE(showsColour(*host_, 60, 160, Color::rgb255(0xc0, 0x00, 0x20)));

    // Held still on the link: the window's recogniser begins and ends; the page takes no
    // click from it, and the next press in the page is its first click.
    press(*host_, 60, 160);
    ASSERT_TRUE(waitFor([&] { return !states.empty(); }));
    EXPECT_EQ(states[0], ui::GestureRecognizer::State::Began);
    EXPECT_EQ(where, (ui::Point{60, 60}));
    release(*host_, 60, 160);
    ASSERT_TRUE(waitFor([&] { return states.size() == 2; }));
    EXPECT_EQ(states[1], ui::GestureRecognizer::State::Ended);
    // With the button up, the pointer moving over the page drags nothing and selects nothing.
    moveTo(*host_, 200, 280);
    moveTo(*host_, 300, 300);
    ASSERT_TRUE(settle(*host_));
    EXPECT_EQ(webtest::evaluate(*web, "String(window.getSelection())"), nlohmann::json(""));
    tap(*host_, 250, 400);
    ASSERT_TRUE(waitFor([&] { return !web->title().empty(); }));
    EXPECT_EQ(web->title(), "page");
    EXPECT_EQ(webtest::evaluate(*web, "location.hash"), nlohmann::json(""));

    // A short press is the page's click alone; a press that moves is the page's, however long.
    tap(*host_, 60, 160);
    EXPECT_TRUE(waitFor([&] { return web->title() == "page,pic"; })) << web->title();
    EXPECT_EQ(webtest::evaluate(*web, "location.hash"), nlohmann::json("#linked"));
    press(*host_, 250, 300);
    moveTo(*host_, 250, 340);
    waitFor([] { return false; }, 0.8);
    release(*host_, 250, 340);
    EXPECT_EQ(states.size(), 2u);

    // The secondary button reaches the page, and no menu of the desktop's opens over it.
    click(*host_, 60, 160, 3);
    ASSERT_TRUE(waitFor([&] { return web->title().ends_with(",menu"); })) << web->title();
    EXPECT_FALSE(waitFor([] { return isMenuShown(); }, 2)) << "a context menu opened";
    EXPECT_EQ(states.size(), 2u);
}

// Sections A-Z of five rows each, with an index of their letters.
struct Letters : ui::TableViewDataSource, ui::TableViewDelegate {
    long numberOfSectionsInTableView(ui::TableView&) override { return 26; }
    long numberOfRowsInSection(ui::TableView&, long) override { return 5; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t, ui::IndexPath) override {
        auto c = t.dequeueReusableCell("cell");
        return c ? c : std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    }
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override {
        std::vector<std::string> out;
        for (char c = 'A'; c <= 'Z'; ++c) out.emplace_back(1, c);
        return out;
    }
    std::optional<double> heightForHeaderInSection(ui::TableView&, long) override { return 20; }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath p) override { selected.push_back(p); }
    std::vector<ui::IndexPath> selected;
};

TEST_F(HostWindowTest, AFingerOnTheTableIndexGoesThroughTheSectionsAndNotTheRows) {
    auto letters = std::make_shared<Letters>();
    auto table = std::make_shared<ui::TableView>(Rect{0, 0, 375, 600}, ui::TableViewStyle::Plain);
    table->setDataSource(letters);
    table->setDelegate(letters);
    root_->addSubview(table);
    table->reloadData();
    showAndSettle();
    const auto& labels = table->sectionIndexLabels();
    ASSERT_EQ(labels.size(), 26u);
    auto sectionTop = [](long s) { return double(s) * (20 + 5 * 44); };

    // A press on a title, then the finger moved down the column and back up, past the top.
    ui::Point c = centreOnScreen(*labels[2]);
    press(*host_, c.x, c.y);
    EXPECT_TRUE(waitFor([&] { return table->contentOffset().y == sectionTop(2); })) << table->contentOffset().y;
    for (long i : {3L, 5L, 8L}) {
        SCOPED_TRACE(i);
        // The labels stay put on the screen while the table scrolls.
        ui::Point to = centreOnScreen(*labels[std::size_t(i)]);
        moveTo(*host_, to.x, to.y);
        EXPECT_TRUE(waitFor([&] { return table->contentOffset().y == sectionTop(i); })) << table->contentOffset().y;
    }
    moveTo(*host_, c.x - 30, 2);
    EXPECT_TRUE(waitFor([&] { return table->contentOffset().y == 0; })) << table->contentOffset().y;
    release(*host_, c.x - 30, 2);
    ASSERT_TRUE(settle(*host_));
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_TRUE(letters->selected.empty());

    // The rows still scroll under a finger beside the index.
    press(*host_, 100, 400);
    moveTo(*host_, 100, 350);
    moveTo(*host_, 100, 300);
    release(*host_, 100, 300);
    EXPECT_TRUE(waitFor([&] { return table->contentOffset().y == 100; })) << table->contentOffset().y;
}

struct LandscapeOnly : ui::ApplicationDelegate {
    bool landscape = false;
    std::optional<unsigned> supportedInterfaceOrientationsForWindow(ui::Window*) override {
        if (landscape) return ui::OrientationMaskLandscapeRight;
        return std::nullopt;
    }
};

// Records the turns a controller hears of, and how the screen stood at each.
struct TurnSeen : ui::ViewController {
    std::vector<std::pair<ui::Size, ui::InterfaceOrientation>> turns;
    void viewWillTransitionToSize(ui::Size size, const ui::ViewControllerTransitionCoordinator& c) override {
        ui::ViewController::viewWillTransitionToSize(size, c);
        turns.emplace_back(size, ui::Application::shared().interfaceOrientation());
    }
};

TEST_F(HostWindowTest, ALandscapeOnlyScreenTurnsTheWindowAndBack) {
    auto delegate = std::make_shared<LandscapeOnly>();
    ui::Application::shared().setDelegate(delegate);
    auto home = std::make_shared<TurnSeen>();
    auto presented = std::make_shared<TurnSeen>();
    window_->setRootViewController(home);
    home->presentViewController(presented, false);
    showAndSettle();
    EXPECT_FALSE(host_->isLandscape());

    delegate->landscape = true;
    root_->setNeedsDisplay();
    ASSERT_TRUE(settle(*host_));
    EXPECT_TRUE(host_->isLandscape());
    EXPECT_EQ(window_->bounds().size, (ui::Size{667, 375}));
    EXPECT_TRUE(waitFor([&] { return gtk_widget_get_allocated_width(host::screenArea(*host_)) == 667; }));

    delegate->landscape = false;
    root_->setNeedsDisplay();
    ASSERT_TRUE(settle(*host_));
    EXPECT_FALSE(host_->isLandscape());
    EXPECT_EQ(window_->bounds().size, (ui::Size{375, 667}));

    // The root and the controller it presents heard of both turns, the screen already
    // turned each time.
    using Turns = std::vector<std::pair<ui::Size, ui::InterfaceOrientation>>;
    Turns expected{{{667, 375}, ui::InterfaceOrientation::LandscapeRight}, {{375, 667}, ui::InterfaceOrientation::Portrait}};
    EXPECT_EQ(home->turns, expected);
    EXPECT_EQ(presented->turns, expected);
}

TEST_F(HostWindowTest, AfterATurnEveryControllerOfTheWindowHasItsSize) {
    // A full-screen page that wants landscape over a portrait root: the screen turns while
    // it shows, and turns back only after it has closed.
    auto delegate = std::make_shared<LandscapeOnly>();
    ui::Application::shared().setDelegate(delegate);
    auto home = std::make_shared<ui::ViewController>();
    window_->setRootViewController(home);
    showAndSettle();
    auto page = std::make_shared<ui::ViewController>();
    page->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    delegate->landscape = true;
    home->presentViewController(page, false);
    ASSERT_TRUE(settle(*host_));
    ASSERT_TRUE(host_->isLandscape());
    EXPECT_EQ(page->view()->frame(), (Rect{0, 0, 667, 375}));

    delegate->landscape = false;
    page->dismissViewController(false);
    ASSERT_TRUE(settle(*host_));
    ASSERT_FALSE(host_->isLandscape());
    EXPECT_EQ(home->view()->superview(), window_.get());
    EXPECT_EQ(home->view()->frame(), (Rect{0, 0, 375, 667}));

    // A sheet stays a sheet through a turn.
    auto sheet = std::make_shared<ui::ViewController>();
    home->presentViewController(sheet, false);
    ASSERT_TRUE(settle(*host_));
    Rect upright = sheet->view()->frame();
    delegate->landscape = true;
    root_->setNeedsDisplay();
    ASSERT_TRUE(settle(*host_));
    EXPECT_EQ(home->view()->frame(), (Rect{0, 0, 667, 375}));
    EXPECT_EQ(sheet->view()->frame(), (Rect{0, upright.y(), 667, 375 - upright.y()}));
}

TEST_F(HostWindowTest, ClosingTheWindowEndsTheApplication) {
    int exitCode = -1;
    ui::Application::shared().setExitHook([&](int code) { exitCode = code; });
    showAndSettle();
    GdkEvent* e = gdk_event_new(GDK_DELETE);
    e->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(host::toplevel(*host_))));
    gtk_main_do_event(e);
    gdk_event_free(e);
    EXPECT_EQ(exitCode, 0);
}

struct PushSeen : push::PushKitDelegate {
    using FetchResult = push::FetchResult;
    std::vector<std::string> seen;
    void willPresentNotification(const nlohmann::json&, std::function<void(unsigned)> done) override {
        seen.push_back("foreground");
        done(0);
    }
    void didReceiveNotificationResponse(const nlohmann::json&, std::function<void(FetchResult)> done) override {
        seen.push_back("tapped");
        done(FetchResult::NoData);
    }
    void didReceiveSilentPayload(const std::string&, std::function<void(FetchResult)> done) override {
        seen.push_back("silent");
        done(FetchResult::NoData);
    }
};

TEST_F(HostWindowTest, ThePanelPlaysTheOutsideServices) {
    push::PushKit::shared().reset();
    auto seen = std::make_shared<PushSeen>();
    push::PushKit::shared().startSdk("id", "key", "secret", seen);
    push::PushKit::shared().registerRemoteNotification(7);
    showAndSettle();
    GtkWidget* panel = host::panelBox(*host_);
    ASSERT_TRUE(panel);

    for (const char* name : {"push-foreground", "push-tapped", "push-silent"}) {
        SCOPED_TRACE(name);
        GtkWidget* b = host::findNamed(panel, name);
        ASSERT_TRUE(b);
        gtk_button_clicked(GTK_BUTTON(b));
    }
    EXPECT_EQ(seen->seen, (std::vector<std::string>{"foreground", "tapped", "silent"}));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(host::findNamed(panel, "push-status"))), "delivered");

    // A body that is not a JSON object is refused by the kit, and the panel says so.
    gtk_entry_set_text(GTK_ENTRY(host::findNamed(panel, "push-payload")), "not json");
    gtk_button_clicked(GTK_BUTTON(host::findNamed(panel, "push-tapped")));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(host::findNamed(panel, "push-status"))), "refused");
    EXPECT_EQ(seen->seen.size(), 3u);

    GtkWidget* network = host::findNamed(panel, "network");
    ASSERT_TRUE(network);
    gtk_switch_set_active(GTK_SWITCH(network), FALSE);
    EXPECT_FALSE(net::Reachability::shared().isReachable());
    gtk_switch_set_active(GTK_SWITCH(network), TRUE);
    EXPECT_TRUE(net::Reachability::shared().isReachable());
    push::PushKit::shared().reset();
}

TEST_F(HostWindowTest, ThePanelAnswersLocationRequestsAndSetsPermissions) {
    auto& device = location::LocationSimulator::shared();
    device.reset();
    location::LocationManager::setApiKey("key");
    location::LocationManager::updatePrivacyShow(true, true);
    location::LocationManager::updatePrivacyAgree(true);
    share::ShareSimulator::shared().reset();
    showAndSettle();
    GtkWidget* panel = host::panelBox(*host_);
    auto click = [&](const char* name) { gtk_button_clicked(GTK_BUTTON(host::findNamed(panel, name))); };
    auto status = [&](const char* name) { return std::string(gtk_label_get_text(GTK_LABEL(host::findNamed(panel, name)))); };

    // With nothing asked, an answer is refused and the panel says so.
    click("location-fix");
    EXPECT_EQ(status("location-status"), "refused");
    click("share-cancel");
    EXPECT_EQ(status("share-status"), "refused");

    // Two waiting requests: the first gets the fix, the second the error.
    location::LocationManager manager;
    std::vector<std::pair<std::optional<location::Coordinate>, std::optional<location::LocationError>>> answers;
    for (int i = 0; i < 2; ++i) {
        manager.requestLocation(false, [&](auto fix, auto, auto error) { answers.emplace_back(fix, error); });
    }
    click("location-fix");
    EXPECT_EQ(status("location-status"), "delivered");
    click("location-error");
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    ASSERT_TRUE(answers[0].first);
    EXPECT_DOUBLE_EQ(answers[0].first->latitude, 39.9289);
    EXPECT_FALSE(answers[0].second);
    ASSERT_TRUE(answers[1].second);
    EXPECT_EQ(answers[1].second->code, location::kErrorLocateFailed);

    // The permission switches set what the camera and the album answer.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        gtk_switch_set_active(GTK_SWITCH(host::findNamed(panel, "camera-permission")), on);
        gtk_switch_set_active(GTK_SWITCH(host::findNamed(panel, "photos-permission")), on);
        EXPECT_EQ(scan::Camera::authorizationStatus(),
                  on ? scan::AuthorizationStatus::Authorized : scan::AuthorizationStatus::Denied);
        EXPECT_EQ(photos::PhotoAlbum::authorizationStatus(),
                  on ? photos::AuthorizationStatus::Authorized : photos::AuthorizationStatus::Denied);
    }
    device.reset();
}

// Every control of the side panel is in view at the size the window opens with, the
// screen upright or turned, when the desktop has the room; where it has not, the panel
// shows a scroll bar.
TEST_F(HostWindowTest, ThePanelsControlsAreInViewUprightAndTurned) {
    auto delegate = std::make_shared<LandscapeOnly>();
    ui::Application::shared().setDelegate(delegate);
    showAndSettle();
    GtkWidget* panel = host::panelBox(*host_);
    ASSERT_TRUE(panel);
    GtkWidget* scroller = gtk_widget_get_ancestor(panel, GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_TRUE(scroller);
    int natural = 0;
    gtk_widget_get_preferred_height(panel, nullptr, &natural);
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_display_get_default(),
                                                               gtk_widget_get_window(host::toplevel(*host_))),
                             &area);
    const bool room = area.height >= natural + 100;
    auto inView = [&](const char* name) {
        GtkWidget* w = host::findNamed(panel, name);
        int x = 0, y = -1;
        if (!w || !gtk_widget_translate_coordinates(w, scroller, 0, 0, &x, &y)) return false;
        return y >= 0 && y + gtk_widget_get_allocated_height(w) <= gtk_widget_get_allocated_height(scroller);
    };
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "turned" : "upright");
        if (landscape) {
            delegate->landscape = true;
            root_->setNeedsDisplay();
            ASSERT_TRUE(settle(*host_));
            ASSERT_TRUE(host_->isLandscape());
        }
        if (!room) {
            EXPECT_FALSE(gtk_scrolled_window_get_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller)));
            continue;
        }
        for (const char* name : {"network", "picker-folder", "photos-permission", "share-cancel", "share-status"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(waitFor([&] { return inView(name); }));
        }
    }
}

// The album the picker lists exists from the first start, and the panel's folder list
// names it instead of nothing.
TEST_F(HostWindowTest, ThePanelNamesTheAlbumFolderOnAFirstStart) {
    const std::string album = foundation::photoAlbumDir();
    std::filesystem::remove_all(album);
    showAndSettle();
    GtkWidget* panel = host::panelBox(*host_);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(std::filesystem::is_directory(album));
    GtkWidget* chooser = host::findNamed(panel, "picker-folder");
    ASSERT_TRUE(chooser);
    // What the list shows: the texts of the labels inside it.
    auto shown = [&] {
        std::string texts;
        std::vector<GtkWidget*> stack{chooser};
        while (!stack.empty()) {
            GtkWidget* w = stack.back();
            stack.pop_back();
            if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w)) texts += std::string(gtk_label_get_text(GTK_LABEL(w))) + "|";
            if (GTK_IS_CONTAINER(w)) {
                gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* c, gpointer data) {
                    static_cast<std::vector<GtkWidget*>*>(data)->push_back(c);
                }, &stack);
            }
        }
        return texts;
    };
    EXPECT_TRUE(waitFor([&] { return shown().find("Photos|") != std::string::npos; })) << shown();
}

TEST_F(HostWindowTest, ThePanelShowsImagesToTheCameraAndAnswersAWaitingShare) {
    showAndSettle();
    GtkWidget* panel = host::panelBox(*host_);
    auto status = [&](const char* name) { return std::string(gtk_label_get_text(GTK_LABEL(host::findNamed(panel, name)))); };

    // A file chosen for the camera becomes its frame; a running session reports it.
    struct Frames : scan::ScanManagerDelegate {
        int frames = 0;
        void scanManagerDidOutputMetadataObjects(const std::vector<scan::MetadataObject>&) override { ++frames; }
        void scanManagerBrightnessValue(double) override {}
    };
    auto frames = std::make_shared<Frames>();
    auto& camera = scan::ScanManager::shared();
    camera.reset();
    // The session's screen stays while its frames are searched.
    auto screen = std::make_shared<ui::ViewController>();
    camera.setupSessionPreset("AVCaptureSessionPreset1920x1080", {scan::MetadataType::QRCode}, screen);
    camera.setDelegate(frames);
    const auto dir = std::filesystem::path(::testing::TempDir()).lexically_normal();
    auto image = graphics::Image::create({40, 40}, 1, true, [](graphics::Canvas& c) {
        c.fillRect({0, 0, 40, 40}, Color::white());
    });
    const std::string png = dir / "kelvo-panel-frame.png", text = dir / "kelvo-panel-frame.txt";
    ASSERT_TRUE(image->writePNG(png));
    ASSERT_TRUE(foundation::writeFileAtomically(text, "not a picture"));
    GtkWidget* chooser = host::findNamed(panel, "camera-image");
    // The picture is decoded in the media helper, never here: without a helper that can
    // start, even a good one is refused.
    struct Row {
        std::string file;
        bool helper;
        bool shown;
    };
    for (const auto& [file, helper, shown] : {Row{png, true, true}, Row{text, true, false}, Row{png, false, false}}) {
        SCOPED_TRACE(file + (helper ? "" : ", no helper"));
        picker::MediaHelper::Limits limits;
        if (!helper) limits.program = dir / "no-such-helper";
        // Only the helper's limits change: this program's pictures keep no decoder.
        picker::installOutsidePictureDecoder(limits);
        graphics::setOutsidePictureDecoder(nullptr);
        ASSERT_TRUE(gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), file.c_str()));
        ASSERT_TRUE(waitFor([&] {
            char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            bool same = chosen && file == chosen;
            g_free(chosen);
            return same;
        }));
        g_signal_emit_by_name(chooser, "file-set");
        // Decoded off the main loop: the panel says so once it is done.
        EXPECT_TRUE(waitFor([&] { return status("camera-status") == (shown ? "shown to the camera" : "not an image"); }));
    }
    picker::installOutsidePictureDecoder();
    graphics::setOutsidePictureDecoder(nullptr);
    EXPECT_TRUE(waitFor([&] { return frames->frames == 1; }));
    camera.reset();
    std::filesystem::remove(png);
    std::filesystem::remove(text);

    // A share waiting in the chat app gets the answer pressed on the panel.
    share::ShareSimulator::shared().reset();
    share::ShareKit::registerPlatforms([](share::Registrar&) {});
    share::ShareConsent::uploadPrivacyPermissionStatus(true);
    ASSERT_TRUE(waitFor([] { return share::ShareConsent::hasGrantedConsentBeenUploaded(); }));
    std::vector<std::pair<unsigned, std::string>> answers;
    for (int i = 0; i < 2; ++i) {
        share::ShareKit::share(share::PlatformTypeWechatSession, {},
                               [&](unsigned state, const nlohmann::json&, const std::optional<share::ShareError>& e) {
                                   if (state != share::ResponseStateBegin) {
                                       answers.emplace_back(state, e ? e->userInfo.value("error_message", "") : "");
                                   }
                               });
    }
    ASSERT_TRUE(waitFor([] { return share::ShareSimulator::shared().pendingCount() == 2; }));
    gtk_button_clicked(GTK_BUTTON(host::findNamed(panel, "share-fail")));
    gtk_button_clicked(GTK_BUTTON(host::findNamed(panel, "share-success")));
    EXPECT_EQ(status("share-status"), "delivered");
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0], (std::pair<unsigned, std::string>{share::ResponseStateFail, "分享失败"}));
    EXPECT_EQ(answers[1], (std::pair<unsigned, std::string>{share::ResponseStateSuccess, ""}));
    share::ShareConsent::uploadPrivacyPermissionStatus(false);
    share::ShareSimulator::shared().reset();
}


// Until the page draws its first frame the window shows the web view's own background, as
// an opaque page on the phone does, not the screen under it.
TEST_F(HostWindowTest, APageNotYetDrawnShowsItsBackgroundNotTheScreenUnderIt) {
    root_->setBackgroundColor(Color::black());
    auto blank = std::make_shared<web::WebView>(Rect{0, 100, 375, 200}, web::WebViewConfiguration{});
    auto tinted = std::make_shared<web::WebView>(Rect{0, 300, 375, 200}, web::WebViewConfiguration{});
    tinted->setBackgroundColor(Color::rgb255(30, 30, 200));
    root_->addSubview(blank);
    showAndSettle();
    EXPECT_TRUE(showsColour(*host_, 180, 200, Color::white()));
    EXPECT_TRUE(near(pixelAt(*host_, 180, 50), Color::black()));
    // The first page shown on the screen hides what lies under it, the next one too.
    root_->addSubview(tinted);
    ASSERT_TRUE(settle(*host_));
    EXPECT_TRUE(showsColour(*host_, 180, 400, Color::rgb255(30, 30, 200)));
    EXPECT_TRUE(showsColour(*host_, 180, 200, Color::white()));
    blank->loadHTMLString("<html><body style='margin:0;background:#00c040'></body></html>");
    EXPECT_TRUE(showsColour(*host_, 180, 200, Color::rgb255(0, 0xc0, 0x40)));
}

// A page drawn while its view is off the screen shows once the view is back: loaded before
// it was first shown, and loaded again while away.
TEST_F(HostWindowTest, APageDrawnWhileAwayShowsWhenItsViewComesBack) {
    auto web = std::make_shared<web::WebView>(Rect{0, 100, 375, 500}, web::WebViewConfiguration{});
    auto loadAndDraw = [&](const std::string& colour, const std::string& text) {
        web->loadHTMLString("<html><head><title>" + text + "</title></head><body style='margin:0;background:" + colour +
                            "'><p style='font-size:30px'>" + text + "</p></body></html>");
        ASSERT_TRUE(waitFor([&] { return web->title() == text; }));
        // Two animation frames later the web process has drawn the page.
        webtest::evaluate(*web, "window.drawn = false; requestAnimationFrame(function () {"
                                " requestAnimationFrame(function () { window.drawn = true; }); }); true");
        ASSERT_TRUE(waitFor([&] { return webtest::evaluate(*web, "window.drawn") == nlohmann::json(true); }));
    };
    // What listens to the page's drawing: the window's layers listen only while it shows.
    GtkWidget* page = GTK_WIDGET(web::webkitView(*web));
    auto drawListeners = [page] {
        const guint draw = g_signal_lookup("draw", GTK_TYPE_WIDGET);
        const auto unblocked = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
        std::vector<gulong> found;
        while (gulong id = g_signal_handler_find(page, unblocked, draw, 0, nullptr, nullptr, nullptr)) {
            g_signal_handler_block(page, id);
            found.push_back(id);
        }
        for (gulong id : found) g_signal_handler_unblock(page, id);
        return found.size();
    };
    const std::size_t unshown = drawListeners();
    showAndSettle();
    loadAndDraw("#00c040", "页面 page");
    root_->addSubview(web);
    EXPECT_TRUE(pageShowsInWindow(*host_, *web, "first shown"));
    EXPECT_GT(drawListeners(), unshown);
    for (const auto& colour : {"#c04000", "#2040c0"}) {
        SCOPED_TRACE(colour);
        web->removeFromSuperview();
        ASSERT_TRUE(settle(*host_));
        EXPECT_EQ(drawListeners(), unshown) << "the window let the page go";
        loadAndDraw(colour, std::string("again ") + colour);
        root_->addSubview(web);
        EXPECT_TRUE(pageShowsInWindow(*host_, *web, "shown again"));
    }
    // A web view outlives the window that showed it (a relaunch makes a new one): its page
    // goes on drawing offscreen with nothing of the old window listening.
    host_.reset();
    EXPECT_EQ(drawListeners(), unshown);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 375, 500);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(GTK_WIDGET(web::webkitView(*web)), cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace

namespace {

// The window's pixels are always a frame the client finished: while a page animates
// under a sheet, the layer over the page is repainted for every frame of the page, and a
// read of the screen at any moment, within that repaint too, shows the sheet and the dim
// whole, never the layer cleared or half drawn.
TEST_F(HostWindowTest, AScreenReadWhileAPageMovesUnderASheetShowsAFinishedFrame) {
    auto web = std::make_shared<web::WebView>(Rect{0, 0, 375, 667}, web::WebViewConfiguration{});
    root_->addSubview(web);
    web->loadHTMLString("<html><body style='margin:0;background:#fff0c0'>"
                        "<style>@keyframes turn{to{transform:rotate(360deg)}}</style>"
                        "<div style='position:absolute;left:150px;top:200px;width:60px;height:60px;"
                        "border:8px solid #dddddd;border-top-color:#00c040;border-radius:50%;"
                        "animation:turn .8s linear infinite'></div></body></html>");
    auto dim = std::make_shared<ui::View>(Rect{0, 0, 375, 667});
    dim->setBackgroundColor(Color::black().withAlpha(0.4));
    root_->addSubview(dim);
    auto sheet = std::make_shared<ui::View>(Rect{0, 500, 375, 167});
    sheet->setBackgroundColor(Color::white());
    for (int i = 0; i < 2; ++i) {
        auto label = std::make_shared<ui::Label>();
        label->setFrame({20, 20.0 + 60 * i, 300, 40});
        label->setText(i == 0 ? "拍照/相册" : "录像/视频");
        sheet->addSubview(label);
    }
    root_->addSubview(sheet);
    showAndSettle();
    // The page shows through the dim.
    ASSERT_TRUE(showsColour(*host_, 300, 400, dimmed(Color::rgb255(0xff, 0xf0, 0xc0), 0.4)));

    // Over the spinner, the page dimmed: nothing brighter than white under the dim.
    const double brightest = dimmed(Color::white(), 0.4).red + 6.0 / 255;
    EXPECT_TRUE(everyReadShowsAFinishedFrame(*host_, *web, Rect{146, 196, 84, 84}, [brightest](const Color& c) {
        return c.red <= brightest && c.green <= brightest && c.blue <= brightest;
    }));
}

}  // namespace

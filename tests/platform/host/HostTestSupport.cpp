/*
 * Test helpers that drive a live GTK host window on an X server and read back what it shows. Input
 * is made by the X server through XTest, and each helper waits until a GDK event handler,
 * installed once, has counted its own event as handled. Other helpers wait for the host's frames
 * to settle, read pixels from the X server, and compare them with the client's own rendering or a
 * web page's snapshot, retrying until a deadline. Shared state is the event counters and the
 * held-button flag; a press sets that flag, so moves made before the release wait for their motion
 * events.
 */
#include "tests/platform/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/host/HostPrivate.h"
#include "platform/ui/Render.h"
#include "platform/ui/Window.h"
#include "platform/web/WebPrivate.h"
#include "platform/web/WebView.h"
#include "tests/support/TestSupport.h"

// Last: the X headers define words like Above and Below.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace hosttest {

namespace {

// Test coordinates are relative to this window; adding its origin from gdk_window_get_origin turns
// them into root-window coordinates.
GdkWindow* screenWindow(host::HostWindow& host) { return gtk_widget_get_window(host::screenArea(host)); }

// The pointer and key events GTK has handled so far. An event the X server already has
// may wait in GDK (between a frame's flush and its resume, for one), so a test waits for
// its own events to be handled, not for an empty queue.
struct Handled {
    // These counters only ever grow: a helper reads one before sending its event and waits for it
    // to pass that value.
    unsigned long presses = 0, releases = 0, keyPresses = 0, keyReleases = 0, motions = 0;
    // The root coordinates of the last handled motion, which moveTo compares with the root
    // position it asked for.
    double motionX = 0, motionY = 0;
};
Handled gHandled;

// Every event is passed on to gtk_main_do_event after counting; without that call GTK would handle
// no events at all once this handler is installed.
void countEvent(GdkEvent* e, gpointer) {
    switch (e->type) {
        case GDK_BUTTON_PRESS: ++gHandled.presses; break;
        case GDK_BUTTON_RELEASE: ++gHandled.releases; break;
        case GDK_KEY_PRESS: ++gHandled.keyPresses; break;
        case GDK_KEY_RELEASE: ++gHandled.keyReleases; break;
        case GDK_MOTION_NOTIFY:
            ++gHandled.motions;
            gHandled.motionX = e->motion.x_root;
            gHandled.motionY = e->motion.y_root;
            break;
        default: break;
    }
    gtk_main_do_event(e);
}

// The static flag makes the handler get installed only once; later calls return at once. The
// helpers that send events call this first, so the counters run before the first event arrives.
void countEvents() {
    static bool counting = false;
    if (counting) return;
    counting = true;
    gdk_event_handler_set(countEvent, nullptr, nullptr);
}

// How long a page may take to show what it has drawn.
constexpr double kScreenDeadline = 20;

// Generous: a loaded machine delays events, it does not lose them.
constexpr double kEventDeadline = 30;

// Hands what the X server has to GDK and lets a few ready sources run; waits for nothing.
void pump() {
    // A round trip, so the X server has processed what was flushed and the events it made are on
    // their way to GDK.
    gdk_display_sync(gdk_display_get_default());
    // At most 50 non-blocking iterations, stopping earlier once no source is ready, so pump never
    // blocks and never runs without bound.
    for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

// The sync comes first so the fake events have reached the server before the wait starts. A
// timeout is recorded as a test failure, but the helper still returns false so the caller can
// carry on.
bool waitHandled(const std::function<bool()>& handled) {
    gdk_display_sync(gdk_display_get_default());
    bool ok = foundation::MainLoop::shared().runUntil(handled, kEventDeadline);
    EXPECT_TRUE(ok) << "an event from the X server never reached the window";
    return ok;
}

// Set by press and cleared by release; moveTo reads it to decide whether a move will produce a
// motion event worth waiting for.
bool buttonHeld = false;

}  // namespace

bool waitFor(const std::function<bool()>& pred, double seconds) {
    return foundation::MainLoop::shared().runUntil(pred, seconds);
}

// Returns whether no frame was pending before the deadline. The sync afterwards sends what was
// drawn on to the X server.
bool settle(host::HostWindow& host) {
    bool ok = waitFor([&] { return !host.isFramePending(); });
    gdk_display_sync(gdk_display_get_default());
    return ok;
}

// Unlike settle, this also returns once a single new frame has been counted, so it does not wait
// on a window that keeps asking for frames.
bool drawn(host::HostWindow& host) {
    const auto before = host.frameCount();
    bool ok = waitFor([&] { return !host.isFramePending() || host.frameCount() > before; });
    gdk_display_sync(gdk_display_get_default());
    return ok;
}

// The X server makes the events (XTest), so they reach whichever window lies under the
// pointer, as a real mouse and keyboard's would.
Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The fraction is dropped: x = 10.7 in a window whose origin is at 100 moves the pointer to root x
// 110.
void moveTo(host::HostWindow& host, double x, double y) {
    countEvents();
    int ox = 0, oy = 0;
    gdk_window_get_origin(screenWindow(host), &ox, &oy);
    const int rx = ox + int(x), ry = oy + int(y);
    Window root = 0, child = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // The pointer's position before the move, needed to tell whether the move will produce any
    // event.
    XQueryPointer(xDisplay(), DefaultRootWindow(xDisplay()), &root, &child, &px, &py, &wx, &wy, &mask);
    // Screen -1 tells XTest to use the current screen.
    XTestFakeMotionEvent(xDisplay(), -1, rx, ry, CurrentTime);
    XFlush(xDisplay());
    // Only a held button makes the window follow the pointer; a move to where it is
    // makes no event.
    if (buttonHeld && (px != rx || py != ry)) {
        // Waits for a motion whose rounded root coordinates are exactly the target, so motion
        // events from earlier moves do not count.
        waitHandled([&] { return std::lround(gHandled.motionX) == rx && std::lround(gHandled.motionY) == ry; });
    } else {
        // No motion event may come here, so waiting for one could only time out; pump hands on
        // whatever did arrive.
        pump();
    }
}

// The count is read after the move and before the press is sent, so only this press can satisfy
// the wait. Button 1 is used.
void press(host::HostWindow& host, double x, double y) {
    moveTo(host, x, y);
    const auto before = gHandled.presses;
    XTestFakeButtonEvent(xDisplay(), 1, True, CurrentTime);
    XFlush(xDisplay());
    // Set before the wait so that any move made before the release waits for its motion events.
    buttonHeld = true;
    waitHandled([&] { return gHandled.presses > before; });
}

// Mirrors press: moves the pointer, sends the release of button 1, clears the held flag and waits
// for this release to be handled.
void release(host::HostWindow& host, double x, double y) {
    moveTo(host, x, y);
    const auto before = gHandled.releases;
    XTestFakeButtonEvent(xDisplay(), 1, False, CurrentTime);
    XFlush(xDisplay());
    buttonHeld = false;
    waitHandled([&] { return gHandled.releases > before; });
}

void tap(host::HostWindow& host, double x, double y) {
    press(host, x, y);
    release(host, x, y);
}

// The press and release are flushed together and only the release is waited for. buttonHeld is
// left as it was.
void click(host::HostWindow& host, double x, double y, unsigned button) {
    moveTo(host, x, y);
    const auto before = gHandled.releases;
    XTestFakeButtonEvent(xDisplay(), button, True, CurrentTime);
    XTestFakeButtonEvent(xDisplay(), button, False, CurrentTime);
    XFlush(xDisplay());
    waitHandled([&] { return gHandled.releases > before; });
}

// True when any toplevel holds a mapped GtkMenu. g_list_free frees only the list, not the windows
// it points to.
bool isMenuShown() {
    bool shown = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) shown = true;
    }
    g_list_free(all);
    return shown;
}

// The host is not used; the key goes to whichever window has the keyboard focus on the X server.
// Only the release is waited for.
void key(host::HostWindow&, unsigned keyval) {
    countEvents();
    KeyCode code = XKeysymToKeycode(xDisplay(), keyval);
    const auto before = gHandled.keyReleases;
    XTestFakeKeyEvent(xDisplay(), code, True, CurrentTime);
    XTestFakeKeyEvent(xDisplay(), code, False, CurrentTime);
    XFlush(xDisplay());
    waitHandled([&] { return gHandled.keyReleases > before; });
}

// Each byte is used as a KeySym, which matches for printable ASCII: 'A' is 0x41, which is XK_A.
void typeText(host::HostWindow& host, const std::string& ascii) {
    countEvents();
    Display* d = xDisplay();
    KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    for (char ch : ascii) {
        KeySym sym = static_cast<unsigned char>(ch);
        KeyCode code = XKeysymToKeycode(d, sym);
        if (!code) {
            ADD_FAILURE() << "no key for " << ch;
            continue;
        }
        // The key gives the character only with Shift when its plain level is another one.
        bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
        const auto before = gHandled.keyReleases;
        if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        XFlush(d);
        // When Shift was held, two releases must be handled, the key's and Shift's. Each character
        // is waited on before the next is sent, which keeps the characters in order.
        waitHandled([&] { return gHandled.keyReleases >= before + (shifted ? 2 : 1); });
    }
    (void)host;
}

// The view's bounds are converted to its window's coordinates and offset by the window's frame. A
// 40 x 30 view at 10,20 in a window at 0,64 gives 30,99.
ui::Point centreOnScreen(const ui::View& view) {
    ui::Rect r = view.convertRectToView(view.bounds(), nullptr);
    ui::Point origin{};
    if (const ui::View* w = view.window()) origin = w->frame().origin;
    return {origin.x + r.x() + r.width() / 2, origin.y + r.y() + r.height() / 2};
}

// Windows are tried from the topmost down, skipping those that take no touches. The first window
// whose hit test finds a view decides: the result is true only if that view is `view` or lies
// inside it. When no window is hit, the result is false.
bool isTappable(const ui::View& view) {
    ui::Point p = centreOnScreen(view);
    auto windows = ui::windowsInDrawingOrder();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        auto& w = *it;
        if (!w->isUserInteractionEnabled()) continue;
        ui::View* hit = w->hitTest({p.x - w->frame().x(), p.y - w->frame().y()});
        if (!hit) continue;
        for (const ui::View* v = hit; v; v = v->superview()) {
            if (v == &view) return true;
        }
        return false;
    }
    return false;
}

// Waits until the view can be hit and the host has settled. On timeout it reports, for every
// window, which view a tap at the centre would reach, and sends no tap.
void tapView(host::HostWindow& host, const ui::View& view) {
    if (!waitFor([&] { return isTappable(view) && settle(host); })) {
        ui::Point p = centreOnScreen(view);
        std::string above;
        for (auto& w : ui::windowsInDrawingOrder()) {
            ui::View* hit = w->hitTest({p.x - w->frame().x(), p.y - w->frame().y()});
            above += " " + w->className() + "->" + (hit ? hit->className() : std::string("nothing"));
        }
        ADD_FAILURE() << view.className() << " at " << p.x << "," << p.y << " cannot be tapped; the windows there hit:"
                      << above;
        return;
    }
    ui::Point p = centreOnScreen(view);
    tap(host, p.x, p.y);
}

// Key events for each character are made in GDK and handed straight to GTK, bypassing the X
// server, so characters without a key on the keyboard map can be typed. These events go through no
// GDK handler, so they are not counted and nothing waits for them. Without a focused widget
// nothing is typed.
void typeUnicode(host::HostWindow& host, const std::string& utf8) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(host::toplevel(host)));
    if (!focus) return;
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
    for (const char* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* e = gdk_event_new(type);
            // Referenced here because gdk_event_free drops the event's reference to its window.
            e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(focus)));
            e->key.keyval = gdk_unicode_to_keyval(c);
            e->key.time = GDK_CURRENT_TIME;
            gdk_event_set_device(e, keyboard);
            gtk_main_do_event(e);
            gdk_event_free(e);
        }
    }
    pump();
}

namespace {

// The X server's own pixels of the window, its subwindows included. GDK's cairo surface of
// the window is no way to read them: within a paint GDK hands out the frame it is still
// drawing, and cairo may answer from its client-side copy of what it last drew there
// itself, which knows nothing of what the window's subwindows have drawn since.
ShownPixels shownPixels(GdkWindow* window, int x, int y, int width, int height) {
    // Sizes are in device pixels: at scale 2, a 5-pixel-wide read at x = 10 in a 12-wide window is
    // clipped to device pixels 20 to 24, so 4 pixels are read.
    ShownPixels out;
    GdkDisplay* display = gdk_display_get_default();
    gdk_display_sync(display);
    const int scale = gdk_window_get_scale_factor(window);
    const int right = std::min((x + width) * scale, gdk_window_get_width(window) * scale);
    const int bottom = std::min((y + height) * scale, gdk_window_get_height(window) * scale);
    x = std::max(0, x * scale), y = std::max(0, y * scale);
    // A read lying wholly outside the window gives an empty result.
    if (right <= x || bottom <= y) return out;
    // X errors raised by the read are trapped and ignored; a failed read yields no image and an
    // empty result.
    gdk_x11_display_error_trap_push(display);
    XImage* image = XGetImage(xDisplay(), GDK_WINDOW_XID(window), x, y, unsigned(right - x), unsigned(bottom - y),
                              AllPlanes, ZPixmap);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!image) return out;
    GdkVisual* visual = gdk_window_get_visual(window);
    guint32 masks[3];
    gint shifts[3], precisions[3];
    gdk_visual_get_red_pixel_details(visual, &masks[0], &shifts[0], &precisions[0]);
    gdk_visual_get_green_pixel_details(visual, &masks[1], &shifts[1], &precisions[1]);
    gdk_visual_get_blue_pixel_details(visual, &masks[2], &shifts[2], &precisions[2]);
    // Scales a channel of `precision` bits to 0 to 255: with 5 bits, 31 gives 255 and 16 gives 16
    // / 31 * 255, which rounds to 132.
    auto channel = [&](unsigned long pixel, int i) {
        const double max = double((1u << precisions[i]) - 1);
        return int(std::lround(double((pixel & masks[i]) >> shifts[i]) / max * 255.0));
    };
    out.width = image->width;
    out.height = image->height;
    out.colours.reserve(std::size_t(out.width) * std::size_t(out.height));
    for (int row = 0; row < out.height; ++row) {
        for (int col = 0; col < out.width; ++col) {
            const unsigned long pixel = XGetPixel(image, col, row);
            out.colours.push_back(graphics::Color::rgb255(channel(pixel, 0), channel(pixel, 1), channel(pixel, 2)));
        }
    }
    XDestroyImage(image);
    return out;
}

}  // namespace

// Returns clear when nothing can be read. At a window scale above 1 a single point covers several
// device pixels, and the top-left one is returned.
graphics::Color pixelAt(host::HostWindow& host, double x, double y) {
    ShownPixels shown = shownPixels(screenWindow(host), int(x), int(y), 1, 1);
    return shown.colours.empty() ? graphics::Color::clear() : shown.colours.front();
}

ShownPixels pixelsIn(host::HostWindow& host, const ui::Rect& rect) {
    return shownPixels(screenWindow(host), int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height()));
}

namespace {

// Reads red, green and blue from bits 16 to 23, 8 to 15 and 0 to 7 of each pixel, without
// consulting the visual's masks as shownPixels does.
ShownPixels fromImage(const XImage* image) {
    ShownPixels out;
    out.width = image->width;
    out.height = image->height;
    out.colours.reserve(std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            unsigned long p = XGetPixel(const_cast<XImage*>(image), x, y);
            out.colours.push_back(graphics::Color::rgb255((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff));
        }
    }
    return out;
}

}  // namespace

// Root coordinates are worked out on the calling thread. The thread opens its own X connection and
// reads the root window, so whatever window lies over the area counts. It reads up to `reads`
// times or until stopped, passes each read to `settled`, and sets done_ when it ends.
ScreenWatch::ScreenWatch(host::HostWindow& host, const ui::Rect& rect, int reads,
                         std::function<bool(const ShownPixels&)> settled) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(screenWindow(host), &ox, &oy);
    gdk_display_sync(gdk_display_get_default());
    const int x = ox + int(rect.x()), y = oy + int(rect.y()), w = int(rect.width()), h = int(rect.height());
    thread_ = std::thread([this, x, y, w, h, reads, settled = std::move(settled)] {
        Display* display = XOpenDisplay(nullptr);
        for (int i = 0; display && i < reads && !stop_; ++i) {
            XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
            if (!image) break;
            ShownPixels pixels = fromImage(image);
            XDestroyImage(image);
            ++reads_;
            if (settled(pixels)) continue;
            // Only the first read that fails `settled` is saved; every failing read is counted.
            if (unsettled_++ == 0) saved_ = savePixels(pixels, "unsettled");
        }
        if (display) XCloseDisplay(display);
        done_ = true;
    });
}

// Joining here keeps `this`, which the thread uses, alive until the thread ends.
ScreenWatch::~ScreenWatch() { stop(); }

// The thread sees the flag only between reads, so a read in progress finishes first.
void ScreenWatch::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// Each channel is rounded from 0 to 1 onto 0 to 255. The path is empty when the pixbuf cannot be
// made, for example at zero width.
std::string savePixels(const ShownPixels& pixels, const std::string& name) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, pixels.width, pixels.height);
    if (!pb) return {};
    const int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* data = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const graphics::Color& c = pixels.at(x, y);
            guchar* p = data + y * stride + x * 3;
            p[0] = guchar(std::lround(c.red * 255));
            p[1] = guchar(std::lround(c.green * 255));
            p[2] = guchar(std::lround(c.blue * 255));
        }
    }
    std::string path = testsupport::makeTempDir("screen") + "/" + name + ".png";
    gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    return path;
}

::testing::AssertionResult everyReadShowsAFinishedFrame(host::HostWindow& host, web::WebView& page,
                                                        const ui::Rect& moving,
                                                        const std::function<bool(const graphics::Color&)>& movingShows) {
    // 100 reads from the watching thread and 40 reads taken inside the page's draw handler.
    constexpr int kOutsideReads = 100, kPageReads = 40;
    const ui::Size size = host.screenSize();
    const ui::Rect whole{0, 0, size.width, size.height};
    ShownPixels reference;
    // A read counts as finished when it has the reference's size, every pixel inside `moving`
    // satisfies movingShows, and every pixel outside it is near the reference. `moving` is in
    // window pixels, since the area read starts at 0,0.
    auto finished = [&reference, moving, movingShows](const ShownPixels& shown) {
        if (shown.width != reference.width || shown.height != reference.height) return false;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const graphics::Color& c = shown.at(x, y);
                if (moving.contains({double(x), double(y)}) ? !movingShows(c) : !near(c, reference.at(x, y))) return false;
            }
        }
        return true;
    };
    // The settled window: two reads some frames of the page apart that agree (what still
    // loads or slides in has come to rest).
    int draws = 0;
    // The unary plus turns the capture-free lambda into a plain function pointer, which G_CALLBACK
    // needs.
    auto onDrawn = +[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return FALSE;
    };
    GtkWidget* widget = GTK_WIDGET(web::webkitView(page));
    gulong counting = g_signal_connect(widget, "draw", G_CALLBACK(onDrawn), &draws);
    // Each attempt reads, waits for 10 more draws of the page, then reads the reference. It
    // succeeds when the earlier read agrees with the later one, so the reference kept is the later
    // read of the agreeing pair.
    const bool rested = waitFor([&] {
        settle(host);
        ShownPixels before = pixelsIn(host, whole);
        const int from = draws;
        waitFor([&] { return draws >= from + 10; });
        reference = pixelsIn(host, whole);
        return finished(before);
    });
    g_signal_handler_disconnect(widget, counting);
    if (!rested) return ::testing::AssertionFailure() << "the window never came to rest";
    // The outside reads begin now and run alongside the reads taken inside draw.
    ScreenWatch watch(host, whole, kOutsideReads, finished);
    int pageReads = 0, unfinished = 0;
    std::string saved;
    // Runs when the page's draw signal is emitted; the handler returns FALSE so the page's drawing
    // still goes on. Reads beyond 40 are skipped.
    std::function<void()> readNow = [&] {
        if (pageReads >= kPageReads) return;
        ++pageReads;
        ShownPixels shown = pixelsIn(host, whole);
        if (!finished(shown) && unfinished++ == 0) saved = savePixels(shown, "unfinished");
    };
    auto onDraw = +[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return FALSE;
    };
    const gulong handler = g_signal_connect(widget, "draw", G_CALLBACK(onDraw), &readNow);
    // Both sides must finish: 40 reads inside draw and the watching thread's end.
    const bool read = waitFor([&] { return pageReads >= kPageReads && watch.isDone(); });
    g_signal_handler_disconnect(widget, handler);
    watch.stop();
    std::printf("reads while the page drew: %d of %d unfinished; from outside: %d of %d\n", unfinished, pageReads,
                watch.unsettled(), watch.reads());
    if (!read) return ::testing::AssertionFailure() << "the page drew " << pageReads << " times, not " << kPageReads;
    if (unfinished == 0 && watch.unsettled() == 0) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    if (unfinished > 0) failure << unfinished << " of " << pageReads << " reads while the page drew (first: " << saved << ") ";
    if (watch.unsettled() > 0)
        failure << watch.unsettled() << " of " << watch.reads() << " reads from outside (first: " << watch.savedUnsettled() << ")";
    return failure << " show no finished frame (the settled window: " << savePixels(reference, "settled") << ")";
}

// The client's own picture of the screen, drawn at scale 1 through drawScreen and independent of
// the X server.
graphics::Color renderedAt(host::HostWindow& host, double x, double y) {
    ui::Size size = host.screenSize();
    auto image = graphics::Image::create(size, 1, true, [&](graphics::Canvas& c) {
        ui::DrawPass pass;
        ui::drawScreen(c, size, pass);
    });
    return image ? image->pixelAt(int(x), int(y)) : graphics::Color::clear();
}

namespace {

// A hidden view is skipped together with all its subviews.
void collectWebViews(ui::View& v, std::vector<web::WebView*>& out) {
    if (v.isHidden()) return;
    if (auto* w = dynamic_cast<web::WebView*>(&v)) out.push_back(w);
    for (auto& s : v.subviews()) collectWebViews(*s, out);
}

// Every shown page draws, in the client's own rendering, from a snapshot taken now.
bool refreshSnapshots() {
    std::vector<web::WebView*> views;
    for (auto& w : ui::windowsInDrawingOrder()) collectWebViews(*w, views);
    auto left = std::make_shared<int>(int(views.size()));
    for (auto* v : views) v->takeSnapshot([left](auto) { --*left; });
    return waitFor([&] { return *left == 0; });
}

}  // namespace

// The order matters: settle, refresh snapshots, settle again, then render and read, so both
// pictures come from one moment. `where` bounds the differing pixels: differences at 3,5 and 10,2
// give x 3, y 2, width 8, height 4.
ScreenComparison compareScreen(host::HostWindow& host) {
    ScreenComparison out;
    settle(host);
    refreshSnapshots();
    // The page may have drawn meanwhile; what both pictures show is of one moment.
    settle(host);
    ui::Size size = host.screenSize();
    const int w = int(size.width), h = int(size.height);
    auto rendered = graphics::Image::create(size, 1, true, [&](graphics::Canvas& c) {
        ui::DrawPass pass;
        ui::drawScreen(c, size, pass);
    });
    int ox = 0, oy = 0;
    gdk_window_get_origin(screenWindow(host), &ox, &oy);
    gdk_display_sync(gdk_display_get_default());
    // The root window: what the X server shows there, whichever window draws it.
    GdkPixbuf* shown = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), ox, oy, w, h);
    if (!rendered || !shown) {
        if (shown) g_object_unref(shown);
        return out;
    }
    out.read = true;
    const guchar* pixels = gdk_pixbuf_get_pixels(shown);
    const int stride = gdk_pixbuf_get_rowstride(shown), channels = gdk_pixbuf_get_n_channels(shown);
    // Start values that the first differing pixel always replaces through min and max.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            graphics::Color a = graphics::Color::rgb255(p[0], p[1], p[2]);
            ++out.pixels;
            // Only red, green and blue are compared, each within kPixelTolerance.
            if (near(a, rendered->pixelAt(x, y), kPixelTolerance)) continue;
            ++out.differing;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (out.differing > 0) {
        out.where = ui::Rect{double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
        out.saved = testsupport::makeTempDir("screen");
        gdk_pixbuf_save(shown, (out.saved + "/window.png").c_str(), "png", nullptr, nullptr);
        rendered->writePNG(out.saved + "/rendered.png");
    }
    g_object_unref(shown);
    return out;
}

::testing::AssertionResult screenMatchesRendering(host::HostWindow& host, const std::string& what) {
    // A live page shows its new pixels on the web process's own time: the two pictures are
    // taken again until they agree, within a generous deadline.
    auto matches = [](const ScreenComparison& c) { return c.read && double(c.differing) <= kDifferingShare * double(c.pixels); };
    ScreenComparison c = compareScreen(host);
    const gint64 deadline = g_get_monotonic_time() + gint64(kScreenDeadline * 1e6);
    while (!matches(c) && g_get_monotonic_time() < deadline) {
        // A predicate that is never true simply runs the main loop for 0.2 s.
        waitFor([] { return false; }, 0.2);
        // The failed attempt's pictures are removed, so only the last attempt's pictures remain.
        if (!c.saved.empty()) std::filesystem::remove_all(c.saved);
        c = compareScreen(host);
    }
    if (!c.read) return ::testing::AssertionFailure() << what << ": the window's pixels could not be read";
    std::printf("window against rendering, %s: %ld of %ld pixels differ\n", what.c_str(), c.differing, c.pixels);
    // The pictures are kept only where they explain a failure.
    if (matches(c) && !c.saved.empty()) {
        std::filesystem::remove_all(c.saved);
        c.saved.clear();
    }
    auto result = matches(c) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    result << what << ": " << c.differing << " of " << c.pixels << " pixels differ";
    if (!c.saved.empty()) {
        result << " within " << c.where.x() << "," << c.where.y() << " " << c.where.width() << "x" << c.where.height()
               << " (pictures in " << c.saved << ")";
    }
    return result;
}

namespace {

struct PageComparison {
    bool read = false;
    long pixels = 0, differing = 0;
    std::string saved;
};

// The page's snapshot and the window's pixels of the page's area on the screen.
PageComparison comparePage(host::HostWindow& host, web::WebView& page) {
    PageComparison out;
    settle(host);
    struct Shot {
        bool done = false;
        std::shared_ptr<graphics::Image> image;
    };
    auto shot = std::make_shared<Shot>();
    page.takeSnapshot([shot](std::optional<std::vector<std::uint8_t>> png) {
        shot->done = true;
        if (png) shot->image = graphics::Image::fromData(std::string(png->begin(), png->end()));
    });
    // A missing or failed snapshot leaves read false, which the caller reports.
    if (!waitFor([&] { return shot->done; }) || !shot->image) return out;
    settle(host);
    ui::Point origin = page.window() ? page.window()->frame().origin : ui::Point{};
    ui::Rect frame = page.convertRectToView(page.bounds(), nullptr).offsetBy(origin.x, origin.y);
    ui::Size size = host.screenSize();
    const int x0 = std::max(0, int(std::lround(frame.x()))), y0 = std::max(0, int(std::lround(frame.y())));
    const int x1 = std::min(int(size.width), int(std::lround(frame.maxX()))),
              y1 = std::min(int(size.height), int(std::lround(frame.maxY())));
    if (x1 <= x0 || y1 <= y0) return out;
    int ox = 0, oy = 0;
    gdk_window_get_origin(screenWindow(host), &ox, &oy);
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* shown = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), ox + x0, oy + y0, x1 - x0, y1 - y0);
    if (!shown) return out;
    const graphics::Image& snapshot = *shot->image;
    // The max keeps a zero-width frame from dividing by zero.
    const double scale = double(snapshot.pixelWidth()) / std::max(1.0, frame.width());
    out.read = true;
    const guchar* pixels = gdk_pixbuf_get_pixels(shown);
    const int stride = gdk_pixbuf_get_rowstride(shown), channels = gdk_pixbuf_get_n_channels(shown);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const guchar* p = pixels + (y - y0) * stride + (x - x0) * channels;
            ++out.pixels;
            graphics::Color inPage = snapshot.pixelAt(int((x - frame.x()) * scale), int((y - frame.y()) * scale));
            if (!near(graphics::Color::rgb255(p[0], p[1], p[2]), inPage, kPixelTolerance)) ++out.differing;
        }
    }
    if (out.differing > 0) {
        out.saved = testsupport::makeTempDir("page");
        gdk_pixbuf_save(shown, (out.saved + "/window.png").c_str(), "png", nullptr, nullptr);
        snapshot.writePNG(out.saved + "/snapshot.png");
    }
    g_object_unref(shown);
    return out;
}

}  // namespace

::testing::AssertionResult pageShowsInWindow(host::HostWindow& host, web::WebView& page, const std::string& what) {
    // Same retry and cleanup as screenMatchesRendering, comparing the page's snapshot with the
    // window's pixels instead of the whole screen with the client's rendering.
    auto matches = [](const PageComparison& c) { return c.read && double(c.differing) <= kDifferingShare * double(c.pixels); };
    PageComparison c = comparePage(host, page);
    const gint64 deadline = g_get_monotonic_time() + gint64(kScreenDeadline * 1e6);
    while (!matches(c) && g_get_monotonic_time() < deadline) {
        waitFor([] { return false; }, 0.2);
        if (!c.saved.empty()) std::filesystem::remove_all(c.saved);
        c = comparePage(host, page);
    }
    if (!c.read) return ::testing::AssertionFailure() << what << ": the page's snapshot or the window's pixels could not be read";
    if (matches(c) && !c.saved.empty()) {
        std::filesystem::remove_all(c.saved);
        c.saved.clear();
    }
    auto result = matches(c) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    result << what << ": " << c.differing << " of " << c.pixels << " pixels of the page differ from its snapshot";
    if (!c.saved.empty()) result << " (pictures in " << c.saved << ")";
    return result;
}

::testing::AssertionResult showsColour(host::HostWindow& host, double x, double y, const graphics::Color& colour,
                                       double seconds) {
    graphics::Color seen;
    // `seen` is reassigned on every poll, so the failure message reports the last colour read.
    if (waitFor([&] { return near(seen = pixelAt(host, x, y), colour); }, seconds)) return ::testing::AssertionSuccess();
    // Whether the client itself draws the colour there tells a page that never drew from
    // a window that never showed it.
    auto result = ::testing::AssertionFailure();
    result << "the window shows " << seen.description() << " at " << x << "," << y << ", not "
           << colour.description();
    // The comparison is made only when the test is already failing, to show whether the client
    // drew the colour.
    ScreenComparison c = compareScreen(host);
    result << "; the client's own rendering has " << renderedAt(host, x, y).description() << " there, "
           << c.differing << " of " << c.pixels << " pixels differ";
    if (!c.saved.empty()) result << " (pictures in " << c.saved << ")";
    return result;
}

// Alpha is ignored; each of the other channels may differ by up to the tolerance, inclusive.
bool near(const graphics::Color& a, const graphics::Color& b, double tolerance) {
    return std::fabs(a.red - b.red) <= tolerance && std::fabs(a.green - b.green) <= tolerance &&
           std::fabs(a.blue - b.blue) <= tolerance;
}

}  // namespace hosttest

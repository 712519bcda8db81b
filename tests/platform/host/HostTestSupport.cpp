#include "tests/platform/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/host/HostPrivate.h"
#include "platform/ui/Render.h"
#include "platform/ui/Window.h"

// Last: the X headers define words like Above and Below.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace hosttest {

namespace {

GdkWindow* screenWindow(host::HostWindow& host) { return gtk_widget_get_window(host::screenArea(host)); }

// Runs the loop dry, within a bound of time: a screen that animates on the manual clock
// asks for frames without end, and in a slow (sanitizer) build the next one is always due.
void pump() {
    gdk_display_sync(gdk_display_get_default());
    for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    foundation::MainLoop::shared().runUntil([] { return !g_main_context_pending(nullptr); }, 0.5);
}

}  // namespace

bool waitFor(const std::function<bool()>& pred, double seconds) {
    return foundation::MainLoop::shared().runUntil(pred, seconds);
}

bool settle(host::HostWindow& host) {
    bool ok = waitFor([&] {
        pump();
        return !host.isFramePending();
    });
    pump();
    return ok;
}

// The X server makes the events (XTest), so they reach whichever window lies under the
// pointer, as a real mouse and keyboard's would.
Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void moveTo(host::HostWindow& host, double x, double y) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(screenWindow(host), &ox, &oy);
    XTestFakeMotionEvent(xDisplay(), -1, ox + int(x), oy + int(y), CurrentTime);
    XFlush(xDisplay());
    pump();
}

void press(host::HostWindow& host, double x, double y) {
    moveTo(host, x, y);
    XTestFakeButtonEvent(xDisplay(), 1, True, CurrentTime);
    XFlush(xDisplay());
    pump();
}

void release(host::HostWindow& host, double x, double y) {
    moveTo(host, x, y);
    XTestFakeButtonEvent(xDisplay(), 1, False, CurrentTime);
    XFlush(xDisplay());
    pump();
}

void tap(host::HostWindow& host, double x, double y) {
    press(host, x, y);
    release(host, x, y);
}

void click(host::HostWindow& host, double x, double y, unsigned button) {
    moveTo(host, x, y);
    XTestFakeButtonEvent(xDisplay(), button, True, CurrentTime);
    XTestFakeButtonEvent(xDisplay(), button, False, CurrentTime);
    XFlush(xDisplay());
    pump();
}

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

void key(host::HostWindow&, unsigned keyval) {
    KeyCode code = XKeysymToKeycode(xDisplay(), keyval);
    XTestFakeKeyEvent(xDisplay(), code, True, CurrentTime);
    XTestFakeKeyEvent(xDisplay(), code, False, CurrentTime);
    XFlush(xDisplay());
    pump();
}

void typeText(host::HostWindow& host, const std::string& ascii) {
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
        if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        XFlush(d);
        pump();
    }
    (void)host;
}

ui::Point centreOnScreen(const ui::View& view) {
    ui::Rect r = view.convertRectToView(view.bounds(), nullptr);
    ui::Point origin{};
    if (const ui::View* w = view.window()) origin = w->frame().origin;
    return {origin.x + r.x() + r.width() / 2, origin.y + r.y() + r.height() / 2};
}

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

void typeUnicode(host::HostWindow& host, const std::string& utf8) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(host::toplevel(host)));
    if (!focus) return;
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
    for (const char* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* e = gdk_event_new(type);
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

graphics::Color pixelAt(host::HostWindow& host, double x, double y) {
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(screenWindow(host), int(x), int(y), 1, 1);
    if (!pb) return graphics::Color::clear();
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    graphics::Color c = graphics::Color::rgb255(px[0], px[1], px[2]);
    g_object_unref(pb);
    return c;
}

graphics::Color renderedAt(host::HostWindow& host, double x, double y) {
    ui::Size size = host.screenSize();
    auto image = graphics::Image::create(size, 1, true, [&](graphics::Canvas& c) {
        ui::DrawPass pass;
        ui::drawScreen(c, size, pass);
    });
    return image ? image->pixelAt(int(x), int(y)) : graphics::Color::clear();
}

bool near(const graphics::Color& a, const graphics::Color& b, double tolerance) {
    return std::fabs(a.red - b.red) <= tolerance && std::fabs(a.green - b.green) <= tolerance &&
           std::fabs(a.blue - b.blue) <= tolerance;
}

}  // namespace hosttest

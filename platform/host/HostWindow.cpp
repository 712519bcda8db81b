#include "platform/host/HostWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/graphics/Canvas.h"
#include "platform/host/HostPrivate.h"
#include "platform/host/LayerAbovePages.h"
#include "platform/host/SidePanel.h"
#include "platform/ui/Application.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Render.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/web/WebPrivate.h"
#include "platform/web/WebView.h"

namespace host {

namespace {
HostWindow* gCurrent = nullptr;
}  // namespace

// Forces the desktop pixels per point on X11 (its header's macros stay at the file's end).
void setDisplayScale(int scale);

namespace {

// A press that moves further than this (points) is a drag, not a tap.
constexpr double kDragSlop = 8;
// A paging swipe turns the page once it has moved this far (points).
constexpr double kSwipeDistance = 30;
// The side panel's width beside the screen once its controls are built (points; they
// measure about 340).
constexpr double kPanelRoom = 360;

bool isShown(const ui::View& v) {
    for (const ui::View* p = &v; p; p = p->superview()) {
        if (p->isHidden() || p->alpha() < 0.01) return false;
    }
    return true;
}

int px(double v) { return static_cast<int>(std::lround(v)); }

// An area that clips what it holds to its own size, however large that is.
GtkWidget* clippingBox() { return gtk_layout_new(nullptr, nullptr); }

}  // namespace

struct HostWindow::Impl {
    HostOptions options;
    GtkWidget* window = nullptr;
    GtkWidget* screen = nullptr;  // clipping box of the screen's size
    GtkWidget* below = nullptr;   // what lies under the first live web view
    GtkWidget* above = nullptr;   // what lies over it
    GtkWidget* panel = nullptr;
    GtkWidget* panelScroller = nullptr;
    // The panel's controls come after the first frame: its file choosers are costly to
    // build and reach for the session bus, which the screen itself never needs.
    bool panelControls = false;
    guint panelSource = 0;
    GtkIMContext* im = nullptr;
    bool landscape = false;
    std::uint64_t frames = 0;
    guint prepareSource = 0;
    bool preparing = false;
    bool drawPending = false;
    gint64 frameStart = 0;
    gint64 frameWork = 0;
    double lastFrame = 0;

    struct Live {
        std::weak_ptr<web::WebView> view;
        web::WebView* raw = nullptr;
        GtkWidget* widget = nullptr;  // the WebKit widget, one reference held
        GtkWidget* clip = nullptr;
        std::optional<ui::Color> backdrop;  // the web view's own background
        bool seen = false;
    };
    std::vector<Live> live;
    std::unique_ptr<LayerAbovePages> layer;


    // The touch in progress.
    std::shared_ptr<ui::Window> touchWindow;
    ui::Point touchStart{}, touchLast{};
    bool touching = false;
    bool dragging = false;
    std::weak_ptr<ui::ScrollView> dragScroll;
    std::weak_ptr<ui::PickerView> dragPicker;
    // A press on a table's section index: the finger moves along the titles, not the rows.
    std::weak_ptr<ui::TableView> dragIndex;
    ui::Point dragStartOffset{};

    // A press that a live page takes. The window's recognisers follow it as well, so a
    // press held still becomes the window's long press, as on the phone.
    std::shared_ptr<ui::Window> webTouchWindow;
    ui::Point webTouchStart{};

    ui::Size size() const {
        ui::Size s{options.profile.width, options.profile.height};
        return landscape ? ui::Size{s.height, s.width} : s;
    }

    // A change is prepared ahead of GTK's paint: below it, a page that draws every frame (an
    // animation) keeps the paint always due on a busy machine, and the change waited, or
    // never showed. The next frame of something moving on the screen comes after other
    // idle work instead, so an animation without end leaves the loop its turns.
    static constexpr int kChangePriority = GDK_PRIORITY_REDRAW - 1;
    static constexpr int kMovingPriority = G_PRIORITY_DEFAULT_IDLE - 10;

    void requestFrame(bool moving = false) {
        if (preparing) return;
        if (prepareSource) {
            if (GSource* pending = moving ? nullptr : g_main_context_find_source_by_id(nullptr, prepareSource))
                g_source_set_priority(pending, kChangePriority);
            return;
        }
        prepareSource = g_idle_add_full(moving ? kMovingPriority : kChangePriority, &Impl::prepareThunk, this, nullptr);
    }

    static gboolean prepareThunk(gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->prepareSource = 0;
        d->prepare();
        return G_SOURCE_REMOVE;
    }

    // Lays the windows out, turns the screen and places the web views; then asks GTK
    // for one paint. Changes made while preparing belong to this frame.
    void prepare() {
        gint64 start = g_get_monotonic_time();
        preparing = true;
        followOrientation();
        for (auto& w : ui::windowsInDrawingOrder()) w->layoutIfNeeded();
        placeWebViews();
        layer->paint(!live.empty());
        preparing = false;
        frameWork = g_get_monotonic_time() - start;
        drawPending = true;
        gtk_widget_queue_draw(below);
        gtk_widget_queue_draw(above);
    }


    int scaleFactor() const { return std::max(1, gtk_widget_get_scale_factor(window)); }

    const Live* liveOf(const ui::View* v) const {
        for (auto& l : live) {
            if (l.raw == v && !l.view.expired()) return &l;
        }
        return nullptr;
    }

    void followOrientation() {
        auto key = ui::Application::shared().keyWindow();
        if (!key) return;
        unsigned mask = ui::Application::shared().supportedInterfaceOrientations(key.get());
        bool wantLandscape = !(mask & ui::OrientationMaskPortrait) && (mask & ui::OrientationMaskLandscape);
        if (wantLandscape == landscape) return;
        ui::Size old = size();
        landscape = wantLandscape;
        ui::Size now = size();
        ui::Application::shared().setInterfaceOrientation(
            !landscape ? ui::InterfaceOrientation::Portrait
                       : ((mask & ui::OrientationMaskLandscapeRight) ? ui::InterfaceOrientation::LandscapeRight
                                                                     : ui::InterfaceOrientation::LandscapeLeft));
        // The windows that fill the screen turn with it; their controllers hear of it first.
        for (auto& w : ui::Application::shared().windows()) {
            ui::Rect f = w->frame();
            if (f.width() == old.width && f.height() == old.height) w->transitionToSize(now);
        }
        resizeScreen();
    }

    void resizeScreen() {
        ui::Size s = size();
        gtk_widget_set_size_request(screen, px(s.width), px(s.height));
        gtk_widget_set_size_request(below, px(s.width), px(s.height));
        gtk_widget_set_size_request(above, px(s.width), px(s.height));
        gtk_window_resize(GTK_WINDOW(window), 1, 1);
        if (layer) layer->resize();
    }

    void placeWebViews() {
        for (auto& l : live) l.seen = false;
        for (auto& w : ui::windowsInDrawingOrder()) {
            ui::Point origin = w->frame().origin;
            std::vector<ui::View*> stack{w.get()};
            while (!stack.empty()) {
                ui::View* v = stack.back();
                stack.pop_back();
                if (v->isHidden() || v->alpha() < 0.01) continue;
                if (auto* wv = dynamic_cast<web::WebView*>(v)) {
                    place(*wv, origin);
                    continue;
                }
                for (auto& s : v->subviews()) stack.push_back(s.get());
            }
        }
        for (auto it = live.begin(); it != live.end();) {
            if (it->seen) {
                ++it;
                continue;
            }
            release(*it);
            it = live.erase(it);
        }
        // The native views over the web views stay on top of them.
        layer->raise();
        layer->cutInput(!live.empty());
    }

    ui::Rect visibleRect(const ui::View& view, ui::Point windowOrigin) const {
        return LayerAbovePages::visibleRect(view, windowOrigin, size());
    }

    void place(web::WebView& view, ui::Point windowOrigin) {
        if (!isShown(view)) return;
        ui::Rect frame = view.convertRectToView(view.bounds(), nullptr).offsetBy(windowOrigin.x, windowOrigin.y);
        ui::Rect clip = visibleRect(view, windowOrigin);
        auto it = std::find_if(live.begin(), live.end(), [&](const Live& l) { return l.raw == &view && !l.view.expired(); });
        if (it == live.end()) {
            Live l;
            l.view = std::static_pointer_cast<web::WebView>(view.shared_from_this());
            l.raw = &view;
            l.widget = GTK_WIDGET(g_object_ref(web::webkitView(view)));
            l.clip = clippingBox();
            gtk_fixed_put(GTK_FIXED(screen), l.clip, 0, 0);
            g_signal_connect(l.clip, "draw", G_CALLBACK(onDrawClip), this);
            gtk_widget_show(l.clip);
            moveRealized(l.widget, l.clip);
            // Ahead of WebKit's own handlers; the page still gets every event.
            g_signal_connect(l.widget, "button-press-event", G_CALLBACK(onWebButton), this);
            g_signal_connect(l.widget, "button-release-event", G_CALLBACK(onWebButton), this);
            g_signal_connect(l.widget, "motion-notify-event", G_CALLBACK(onWebMotion), this);
            layer->followPage(l.widget);
            live.push_back(l);
            it = live.end() - 1;
        }
        it->seen = true;
        if (auto bg = view.backgroundColor(); bg != it->backdrop) {
            it->backdrop = bg;
            gtk_widget_queue_draw(it->clip);
        }
        gtk_fixed_move(GTK_FIXED(screen), it->clip, px(clip.x()), px(clip.y()));
        gtk_widget_set_size_request(it->clip, std::max(1, px(clip.width())), std::max(1, px(clip.height())));
        gtk_widget_set_visible(it->clip, clip.width() > 0 && clip.height() > 0);
        gtk_layout_move(GTK_LAYOUT(it->clip), it->widget, px(frame.x() - clip.x()), px(frame.y() - clip.y()));
        gtk_widget_set_size_request(it->widget, std::max(1, px(frame.width())), std::max(1, px(frame.height())));
    }

    // A WebKit widget draws nothing until its page's first frame (a page just loaded, or
    // laid out again after the screen turned): its box shows the web view's own background
    // meanwhile, as an opaque page on the phone does, not the screen under it.
    static gboolean onDrawClip(GtkWidget* clip, cairo_t* cr, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        for (const auto& l : d->live) {
            if (l.clip != clip || !l.backdrop) continue;
            const ui::Color& c = *l.backdrop;
            cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
            cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(clip), gtk_widget_get_allocated_height(clip));
            cairo_fill(cr);
        }
        return FALSE;
    }

    // Moves a WebKit widget between its offscreen window and the screen without taking it
    // off the display: unrealized, WebKit drops the last frame the page sent and shows
    // nothing until the page draws again, which an idle page never does (a page that
    // loaded while away came back blank). GTK 3's reparent keeps the widget realized
    // when both parents are.
    static void moveRealized(GtkWidget* widget, GtkWidget* to) {
        gtk_widget_realize(to);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_reparent(widget, to);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // A web view no longer shown goes back to its offscreen window (it keeps its page);
    // one that is gone leaves with its widget.
    void release(Live& l) {
        auto view = l.view.lock();
        g_signal_handlers_disconnect_by_data(l.widget, this);
        layer->unfollowPage(l.widget);
        if (view) {
            moveRealized(l.widget, web::hostWindow(*view));
        } else {
            gtk_container_remove(GTK_CONTAINER(l.clip), l.widget);
        }
        g_object_unref(l.widget);
        gtk_widget_destroy(l.clip);
    }

    void buildPanelControls() {
        if (!panel || panelControls) return;
        panelControls = true;
        addSidePanelControls(panel);
        gtk_widget_show_all(panel);
        fitSidePanel(panelScroller, panel);
    }
    static gboolean buildPanelLater(gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->panelSource = 0;
        d->buildPanelControls();
        return G_SOURCE_REMOVE;
    }

    static gboolean onDrawBelow(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        graphics::Canvas canvas(cr);
        ui::DrawPass p = pagesPass(ui::DrawPass::Part::Below);
        // A layout the drawing runs belongs to this frame.
        gint64 start = g_get_monotonic_time();
        d->preparing = true;
        ui::drawScreen(canvas, d->size(), p);
        d->preparing = false;
        d->frameWork += g_get_monotonic_time() - start;
        d->lastFrame = double(d->frameWork) / 1e6;
        d->layer->resetDrawTime();
        d->frameWork = 0;
        ++d->frames;
        d->drawPending = false;
        if (d->panel && !d->panelControls && !d->panelSource)
            d->panelSource = g_idle_add_full(G_PRIORITY_LOW, buildPanelLater, d, nullptr);
        if (d->layer->takeMoving() || p.moving) d->requestFrame(true);
        return TRUE;
    }

    // ---- touches ----------------------------------------------------------------------

    static ui::ScrollView* scrollAncestor(ui::View* v) {
        for (; v; v = v->superview()) {
            if (auto* s = dynamic_cast<ui::ScrollView*>(v); s && s->isScrollEnabled()) return s;
        }
        return nullptr;
    }

    static ui::TableView* tableAncestor(ui::View* v) {
        for (; v; v = v->superview()) {
            if (auto* t = dynamic_cast<ui::TableView*>(v)) return t;
        }
        return nullptr;
    }

    static ui::PickerView* pickerAncestor(ui::View* v) {
        for (; v; v = v->superview()) {
            if (auto* p = dynamic_cast<ui::PickerView*>(v)) return p;
        }
        return nullptr;
    }

    void press(ui::Point p) {
        gtk_widget_grab_focus(below);
        auto windows = ui::windowsInDrawingOrder();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            auto& w = *it;
            if (!w->isUserInteractionEnabled()) continue;
            ui::Point local{p.x - w->frame().x(), p.y - w->frame().y()};
            ui::View* hit = w->hitTest(local);
            if (!hit) continue;
            touchWindow = w;
            touching = true;
            dragging = false;
            touchStart = touchLast = p;
            dragScroll.reset();
            dragPicker.reset();
            dragIndex.reset();
            if (auto* s = scrollAncestor(hit)) dragScroll = std::static_pointer_cast<ui::ScrollView>(s->shared_from_this());
            if (auto* k = pickerAncestor(hit)) dragPicker = std::static_pointer_cast<ui::PickerView>(k->shared_from_this());
            if (auto* t = tableAncestor(hit); t && t->sectionIndexAtPoint(t->convertPointFromView(local, nullptr))) {
                dragIndex = std::static_pointer_cast<ui::TableView>(t->shared_from_this());
            }
            w->touchDown(local);
            return;
        }
    }

    void move(ui::Point p) {
        if (!touching) return;
        touchLast = p;
        if (auto t = dragIndex.lock()) {
            t->touchSectionIndexAt(t->convertPointFromView({p.x - touchWindow->frame().x(), p.y - touchWindow->frame().y()}, nullptr));
            return;
        }
        double dx = p.x - touchStart.x, dy = p.y - touchStart.y;
        if (!dragging) {
            if (std::hypot(dx, dy) < kDragSlop) return;
            if (dragScroll.expired() && dragPicker.expired()) return;
            dragging = true;
            if (auto s = dragScroll.lock()) dragStartOffset = s->contentOffset();
            // The press was not a tap: the touch ends away from every view.
            touchWindow->touchUp({-1e6, -1e6});
        }
        auto s = dragScroll.lock();
        if (s && !s->isPagingEnabled() && dragPicker.expired()) {
            ui::Point mx = s->maximumContentOffset();
            s->setContentOffset({std::clamp(dragStartOffset.x - dx, 0.0, std::max(0.0, mx.x)),
                                 std::clamp(dragStartOffset.y - dy, 0.0, std::max(0.0, mx.y))});
        }
    }

    void releaseTouch(ui::Point p) {
        if (!touching) return;
        touching = false;
        auto w = std::move(touchWindow);
        if (!dragging) {
            w->touchUp({p.x - w->frame().x(), p.y - w->frame().y()});
            return;
        }
        dragging = false;
        double dx = p.x - touchStart.x, dy = p.y - touchStart.y;
        if (auto picker = dragPicker.lock()) {
            long components = picker->numberOfComponents();
            if (components <= 0) return;
            ui::Point local = picker->convertPointFromView({touchStart.x - w->frame().x(), touchStart.y - w->frame().y()},
                                                           nullptr);
            long c = std::clamp(long(local.x / std::max(1.0, picker->bounds().width()) * double(components)), 0L,
                                components - 1);
            long rows = picker->numberOfRowsInComponent(c);
            if (rows <= 0) return;
            long row = picker->selectedRowInComponent(c) - std::lround(dy / std::max(1.0, picker->rowHeight(c)));
            picker->userSelectRow(std::clamp(row, 0L, rows - 1), c);
            return;
        }
        auto s = dragScroll.lock();
        if (!s) return;
        if (s->isPagingEnabled()) {
            ui::Size page = s->bounds().size;
            ui::Point target = dragStartOffset;
            if (std::fabs(dx) >= kSwipeDistance && std::fabs(dx) >= std::fabs(dy)) target.x += dx < 0 ? page.width : -page.width;
            if (std::fabs(dy) >= kSwipeDistance && std::fabs(dy) > std::fabs(dx)) target.y += dy < 0 ? page.height : -page.height;
            s->dragTo(target);
        } else {
            s->dragTo({dragStartOffset.x - dx, dragStartOffset.y - dy});
        }
    }

    // ---- touches that a live page takes -------------------------------------------------

    bool isInsideLive(const ui::View* v) const {
        for (; v; v = v->superview()) {
            if (isLivePage(*v)) return true;
        }
        return false;
    }

    // Screen points of a pointer position given on the desktop's root window.
    ui::Point screenPoint(double xRoot, double yRoot) const {
        int ox = 0, oy = 0;
        if (GdkWindow* w = gtk_widget_get_window(screen)) gdk_window_get_origin(w, &ox, &oy);
        return {xRoot - ox, yRoot - oy};
    }

    void webPress(ui::Point p) {
        if (auto stale = std::move(webTouchWindow)) stale->touchUp({-1e6, -1e6});
        auto windows = ui::windowsInDrawingOrder();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            auto& w = *it;
            if (!w->isUserInteractionEnabled()) continue;
            ui::Point local{p.x - w->frame().x(), p.y - w->frame().y()};
            ui::View* hit = w->hitTest(local);
            if (!hit) continue;
            if (!isInsideLive(hit)) return;
            webTouchWindow = w;
            webTouchStart = p;
            w->touchDown(local);
            return;
        }
    }

    // A press that moves is the page's drag or scroll, never a long press.
    void webMove(ui::Point p) {
        if (!webTouchWindow || webTouchWindow->isLongPressing()) return;
        if (std::hypot(p.x - webTouchStart.x, p.y - webTouchStart.y) < kDragSlop) return;
        auto w = std::move(webTouchWindow);
        w->touchUp({-1e6, -1e6});
    }

    // Ends the window's side of the touch. A short press stays the page's alone (its click);
    // true when the press was the window's long press, whose release the page must not
    // take as a click.
    bool webRelease(ui::Point p) {
        auto w = std::move(webTouchWindow);
        if (!w) return false;
        bool held = w->isLongPressing();
        w->touchUp(held ? ui::Point{p.x - w->frame().x(), p.y - w->frame().y()} : ui::Point{-1e6, -1e6});
        return held;
    }

    static gboolean onWebButton(GtkWidget*, GdkEventButton* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        if (e->button != 1) return FALSE;
        ui::Point p = d->screenPoint(e->x_root, e->y_root);
        if (e->type == GDK_BUTTON_PRESS) d->webPress(p);
        bool held = e->type == GDK_BUTTON_RELEASE && d->webRelease(p);
        d->requestFrame();
        return held;
    }

    static gboolean onWebMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->webMove(d->screenPoint(e->x_root, e->y_root));
        return FALSE;
    }

    void wheel(ui::Point p, double dx, double dy) {
        press(p);
        auto s = dragScroll.lock();
        if (touching && touchWindow) touchWindow->touchUp({-1e6, -1e6});
        touching = false;
        touchWindow.reset();
        if (!s || s->isPagingEnabled()) return;
        ui::Point o = s->contentOffset();
        s->dragTo({o.x + dx * 40, o.y + dy * 40});
    }

    static gboolean onButton(GtkWidget*, GdkEventButton* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        if (e->button != 1) return FALSE;
        if (e->type == GDK_BUTTON_PRESS) d->press({e->x, e->y});
        if (e->type == GDK_BUTTON_RELEASE) d->releaseTouch({e->x, e->y});
        d->requestFrame();
        return TRUE;
    }

    static gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
        static_cast<Impl*>(data)->move({e->x, e->y});
        return TRUE;
    }

    static gboolean onScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        double dx = 0, dy = 0;
        switch (e->direction) {
            case GDK_SCROLL_UP: dy = -1; break;
            case GDK_SCROLL_DOWN: dy = 1; break;
            case GDK_SCROLL_LEFT: dx = -1; break;
            case GDK_SCROLL_RIGHT: dx = 1; break;
            case GDK_SCROLL_SMOOTH: gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy); break;
        }
        d->wheel({e->x, e->y}, dx, dy);
        return TRUE;
    }

    // ---- keys ---------------------------------------------------------------------------

    static void onCommit(GtkIMContext*, const char* text, gpointer) {
        if (ui::TextField* f = ui::TextField::currentFirstResponder()) f->insertText(text);
    }

    // Tab moves to the next text field of the first responder's window, in tree order.
    static void focusNextField(ui::TextField& current) {
        ui::Window* w = current.window();
        if (!w) return;
        std::vector<ui::TextField*> fields;
        std::vector<ui::View*> stack{w};
        while (!stack.empty()) {
            ui::View* v = stack.back();
            stack.pop_back();
            if (!isShown(*v)) continue;
            if (auto* f = dynamic_cast<ui::TextField*>(v); f && f->isEnabled()) fields.push_back(f);
            auto& subs = v->subviews();
            for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(it->get());
        }
        auto it = std::find(fields.begin(), fields.end(), &current);
        if (it == fields.end() || fields.size() < 2) return;
        ++it;
        (it == fields.end() ? fields.front() : *it)->becomeFirstResponder();
    }

    static gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        if (gtk_im_context_filter_keypress(d->im, e)) {
            d->requestFrame();
            return TRUE;
        }
        if (e->type != GDK_KEY_PRESS) return FALSE;
        ui::TextField* f = ui::TextField::currentFirstResponder();
        if (!f) return FALSE;
        switch (e->keyval) {
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter: f->pressReturn(); break;
            case GDK_KEY_BackSpace: f->deleteBackward(); break;
            case GDK_KEY_Tab:
            case GDK_KEY_ISO_Left_Tab: focusNextField(*f); break;
            default: return FALSE;
        }
        d->requestFrame();
        return TRUE;
    }

    static void onRealize(GtkWidget* widget, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        gtk_im_context_set_client_window(d->im, gtk_widget_get_window(widget));
    }

    // Handled here: GTK's own handler redraws the whole area, and nothing on the phone's
    // screen depends on the desktop's focus.
    static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
        gtk_im_context_focus_in(static_cast<Impl*>(data)->im);
        return TRUE;
    }

    static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
        gtk_im_context_focus_out(static_cast<Impl*>(data)->im);
        return TRUE;
    }

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer) {
        ui::Application::shared().terminate(0);
        return TRUE;
    }

    void connectInput(GtkWidget* area) {
        gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK |
                                        GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
        g_signal_connect(area, "button-press-event", G_CALLBACK(onButton), this);
        g_signal_connect(area, "button-release-event", G_CALLBACK(onButton), this);
        g_signal_connect(area, "motion-notify-event", G_CALLBACK(onMotion), this);
        g_signal_connect(area, "scroll-event", G_CALLBACK(onScroll), this);
    }
};

HostWindow::HostWindow(HostOptions options) : impl_(std::make_unique<Impl>()) {
    web::ensureToolkit();
    Impl& d = *impl_;
    d.options = options;
    std::string why;
    d.options.scale = scaleThatFits(options, &why);
    if (!why.empty()) foundation::logf("HostWindow: %s", why.c_str());
    ui::mainScreenProfile() = options.profile;
    setDisplayScale(d.options.scale);

    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(d.window), "kelvo");
    gtk_window_set_resizable(GTK_WINDOW(d.window), FALSE);
    g_signal_connect(d.window, "delete-event", G_CALLBACK(Impl::onDelete), &d);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_container_add(GTK_CONTAINER(d.window), row);
    d.screen = gtk_fixed_new();
    gtk_widget_set_has_window(d.screen, TRUE);
    // A window taller than the screen (for the side panel) keeps the screen at its size.
    gtk_widget_set_valign(d.screen, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), d.screen, FALSE, FALSE, 0);

    d.below = gtk_drawing_area_new();
    d.above = gtk_drawing_area_new();
    gtk_widget_set_can_focus(d.below, TRUE);
    gtk_fixed_put(GTK_FIXED(d.screen), d.below, 0, 0);
    gtk_fixed_put(GTK_FIXED(d.screen), d.above, 0, 0);
    g_signal_connect(d.below, "draw", G_CALLBACK(Impl::onDrawBelow), &d);
    d.layer = std::make_unique<LayerAbovePages>(
        d.above, LayerAbovePages::Screen{[&d] { return d.size(); }, [&d] { return d.scaleFactor(); },
                                         [&d](const ui::View* v) -> GtkWidget* {
                                             const Impl::Live* l = d.liveOf(v);
                                             return l ? l->widget : nullptr;
                                         },
                                         [&d](bool drawing) { d.preparing = drawing; }});
    d.connectInput(d.below);
    d.connectInput(d.above);

    d.im = gtk_im_multicontext_new();
    g_signal_connect(d.im, "commit", G_CALLBACK(Impl::onCommit), &d);
    g_signal_connect(d.below, "realize", G_CALLBACK(Impl::onRealize), &d);
    g_signal_connect(d.below, "key-press-event", G_CALLBACK(Impl::onKey), &d);
    g_signal_connect(d.below, "key-release-event", G_CALLBACK(Impl::onKey), &d);
    g_signal_connect(d.below, "focus-in-event", G_CALLBACK(Impl::onFocusIn), &d);
    g_signal_connect(d.below, "focus-out-event", G_CALLBACK(Impl::onFocusOut), &d);
    gtk_widget_add_events(d.below, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);

    if (options.sidePanel) {
        d.panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        gtk_container_set_border_width(GTK_CONTAINER(d.panel), 6);
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_widget_set_size_request(scroller, 260, -1);
        gtk_container_add(GTK_CONTAINER(scroller), d.panel);
        gtk_box_pack_start(GTK_BOX(row), scroller, FALSE, FALSE, 0);
        d.panelScroller = scroller;
    }
    d.resizeScreen();
    ui::setDisplayHandler([&d] { d.requestFrame(); });
    gCurrent = this;
}

HostWindow::~HostWindow() {
    Impl& d = *impl_;
    if (gCurrent == this) gCurrent = nullptr;
    ui::setDisplayHandler({});
    if (d.prepareSource) g_source_remove(d.prepareSource);
    if (d.panelSource) g_source_remove(d.panelSource);
    for (auto& l : d.live) d.release(l);
    d.live.clear();
    g_signal_handlers_disconnect_by_data(d.below, &d);
    d.layer.reset();
    g_signal_handlers_disconnect_by_data(d.above, &d);
    g_signal_handlers_disconnect_by_data(d.window, &d);
    gtk_widget_destroy(d.window);
    g_signal_handlers_disconnect_by_data(d.im, &d);
    g_object_unref(d.im);
}

void HostWindow::show() {
    gtk_widget_show_all(impl_->window);
    gtk_widget_grab_focus(impl_->below);
    impl_->requestFrame();
}

void HostWindow::present() { gtk_window_present(GTK_WINDOW(impl_->window)); }

void HostWindow::presentAll() {
    if (gCurrent) gCurrent->present();
}

bool HostWindow::isDisplayAvailable() {
    web::ensureToolkit();
    return gdk_display_get_default() != nullptr;
}

int HostWindow::scaleThatFits(const HostOptions& options, std::string* why) {
    const int asked = std::clamp(options.scale, 1, 2);
    web::ensureToolkit();
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return asked;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return asked;
    // In desktop pixels, whatever scale an earlier window set.
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int monitorScale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    const double roomW = double(area.width) * monitorScale, roomH = double(area.height) * monitorScale;
    const double w = options.profile.width + (options.sidePanel ? kPanelRoom : 0), h = options.profile.height;
    int scale = asked;
    while (scale > 1 && (w * scale > roomW || h * scale > roomH)) --scale;
    const bool fits = w * scale <= roomW && h * scale <= roomH;
    if (why && !fits) {
        char text[256];
        std::snprintf(text, sizeof text, "the window (%d x %d) is larger than the screen's work area (%d x %d)",
                      px(w * scale), px(h * scale), px(roomW), px(roomH));
        *why = text;
    } else if (scale != asked && why) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "at scale %d the window (%d x %d) is larger than the screen's work area (%d x %d); it opens at "
                      "scale %d",
                      asked, px(w * asked), px(h * asked), px(roomW), px(roomH), scale);
        *why = text;
    }
    return scale;
}

const HostOptions& HostWindow::options() const { return impl_->options; }
ui::Size HostWindow::screenSize() const { return impl_->size(); }
bool HostWindow::isLandscape() const { return impl_->landscape; }
std::uint64_t HostWindow::frameCount() const { return impl_->frames; }
double HostWindow::lastFrameDuration() const { return impl_->lastFrame + impl_->layer->drawTime(); }
bool HostWindow::isFramePending() const {
    return impl_->prepareSource != 0 || impl_->drawPending || impl_->layer->isDrawPending();
}

GtkWidget* toplevel(HostWindow& host) { return host.impl().window; }
GtkWidget* screenArea(HostWindow& host) { return host.impl().screen; }
void showLayerAbovePages(HostWindow& host, bool shown) {
    host.impl().layer->setShown(shown);
    host.impl().requestFrame();
}
GtkWidget* panelBox(HostWindow& host) {
    host.impl().buildPanelControls();
    return host.impl().panel;
}

}  // namespace host

#include <gdk/gdkx.h>

void host::setDisplayScale(int scale) {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_window_scale(display, scale);
}

#include "platform/host/LayerAbovePages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/graphics/Canvas.h"
#include "platform/ui/Render.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace host {

namespace {

ui::Rect intersect(const ui::Rect& a, const ui::Rect& b) {
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

int px(double v) { return static_cast<int>(std::lround(v)); }

void addRect(cairo_region_t* region, const ui::Rect& r, bool add) {
    cairo_rectangle_int_t c{px(r.minX()), px(r.minY()), px(r.maxX()) - px(r.minX()), px(r.maxY()) - px(r.minY())};
    if (c.width <= 0 || c.height <= 0) return;
    if (add)
        cairo_region_union_rectangle(region, &c);
    else
        cairo_region_subtract_rectangle(region, &c);
}

// The screen points where a picture has any paint (its pixels' alpha above zero).
cairo_region_t* paintedRegion(cairo_surface_t* surface, int scale) {
    cairo_region_t* region = cairo_region_create();
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < w;) {
            if ((row[x] >> 24) == 0) {
                ++x;
                continue;
            }
            int from = x;
            while (x < w && (row[x] >> 24) != 0) ++x;
            cairo_rectangle_int_t r{from / scale, y / scale, (x + scale - 1) / scale - from / scale, 1};
            cairo_region_union_rectangle(region, &r);
        }
    }
    return region;
}

}  // namespace

bool isLivePage(const ui::View& view) { return dynamic_cast<const web::WebView*>(&view) != nullptr; }

ui::DrawPass pagesPass(ui::DrawPass::Part part) {
    ui::DrawPass p;
    p.part = part;
    p.isLive = [](const ui::View& v) { return isLivePage(v); };
    return p;
}

LayerAbovePages::LayerAbovePages(GtkWidget* area, Screen screen) : area_(area), screen_(std::move(screen)) {
    // Nothing shows above the pages before the first frame says what does.
    shape_ = cairo_region_create();
    gtk_widget_set_app_paintable(area_, TRUE);
    // The drawing window takes no presses; its input window above it does. Set on the
    // widget, as GTK puts the widget's own input shape back on its window when realized.
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(area_, none);
    cairo_region_destroy(none);
    g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect_after(area_, "realize", G_CALLBACK(onRealize), this);
    g_signal_connect(area_, "unrealize", G_CALLBACK(onUnrealize), this);
}

LayerAbovePages::~LayerAbovePages() {
    onUnrealize(area_, this);
    g_signal_handlers_disconnect_by_data(area_, this);
    if (inputHoles_) cairo_region_destroy(inputHoles_);
    dropLayers();
    if (shape_) cairo_region_destroy(shape_);
    if (picturesSource_) g_source_remove(picturesSource_);
    dropPictures();
}

void LayerAbovePages::dropLayers() {
    for (auto* l : layers_) cairo_surface_destroy(l);
    layers_.clear();
    stacked_.clear();
}

ui::Rect LayerAbovePages::visibleRect(const ui::View& view, ui::Point windowOrigin, ui::Size screen) {
    ui::Rect frame = view.convertRectToView(view.bounds(), nullptr).offsetBy(windowOrigin.x, windowOrigin.y);
    ui::Rect clip = intersect(frame, {0, 0, screen.width, screen.height});
    for (const ui::View* p = view.superview(); p; p = p->superview()) {
        if (!p->clipsToBounds()) continue;
        clip = intersect(clip, p->convertRectToView(p->bounds(), nullptr).offsetBy(windowOrigin.x, windowOrigin.y));
    }
    return clip;
}

void LayerAbovePages::paint(bool anyLive) {
    dropLayers();
    cairo_region_t* shape = cairo_region_create();
    if (anyLive) {
        ui::Size s = screen_.size();
        int scale = std::max(1, screen_.scale());
        // The first pass also finds the live views in painting order.
        for (int n = 1; n == 1 || n <= int(stacked_.size()); ++n) {
            cairo_surface_t* surface =
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px(s.width) * scale, px(s.height) * scale);
            cairo_surface_set_device_scale(surface, scale, scale);
            cairo_t* cr = cairo_create(surface);
            {
                graphics::Canvas canvas(cr);
                ui::DrawPass p = pagesPass(ui::DrawPass::Part::Above);
                p.onlyAfterLive = n;
                if (n == 1) {
                    p.isLive = [this, s](const ui::View& v) {
                        if (!isLivePage(v)) return false;
                        ui::Point origin = v.window() ? v.window()->frame().origin : ui::Point{};
                        stacked_.push_back({&v, v.convertRectToView(v.bounds(), nullptr).offsetBy(origin.x, origin.y),
                                            visibleRect(v, origin, s)});
                        return true;
                    };
                }
                ui::drawScreen(canvas, s, p);
                if (p.moving) moving_ = true;
            }
            cairo_destroy(cr);
            layers_.push_back(surface);
        }
        for (std::size_t n = 0; n < layers_.size(); ++n) {
            cairo_region_t* painted = paintedRegion(layers_[n], scale);
            // A later page covers what lies under it.
            for (std::size_t later = n + 1; later < stacked_.size(); ++later) addRect(painted, stacked_[later].clip, false);
            cairo_region_union(shape, painted);
            cairo_region_destroy(painted);
        }
    }
    if (cairo_region_is_empty(shape))
        dropPictures();
    else
        takePictures();
    drawPending_ = !cairo_region_is_empty(shape);
    GdkWindow* gw = gtk_widget_get_window(area_);
    if (shape_ && cairo_region_equal(shape_, shape)) {
        cairo_region_destroy(shape);
        return;
    }
    if (shape_) cairo_region_destroy(shape_);
    shape_ = shape;
    if (gw) gdk_window_shape_combine_region(gw, shape_, 0, 0);
}

void LayerAbovePages::onRealize(GtkWidget* widget, gpointer data) {
    auto* d = static_cast<LayerAbovePages*>(data);
    GdkWindow* gw = gtk_widget_get_window(widget);
    gdk_window_ensure_native(gw);
    gdk_window_shape_combine_region(gw, d->shape_, 0, 0);
    GdkWindowAttr attributes{};
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.width = gdk_window_get_width(gw);
    attributes.height = gdk_window_get_height(gw);
    attributes.event_mask = gtk_widget_get_events(widget);
    d->input_ = gdk_window_new(gdk_window_get_parent(gw), &attributes, GDK_WA_X | GDK_WA_Y);
    // Its events go to the layer's widget, as the drawing window's would.
    gtk_widget_register_window(widget, d->input_);
    gdk_window_ensure_native(d->input_);
    d->applyInputShape();
    gdk_window_show(d->input_);
}

void LayerAbovePages::onUnrealize(GtkWidget* widget, gpointer data) {
    auto* d = static_cast<LayerAbovePages*>(data);
    if (!d->input_) return;
    gtk_widget_unregister_window(widget, d->input_);
    gdk_window_destroy(d->input_);
    d->input_ = nullptr;
}

// Every screen point but the holes where a press reaches a web view.
void LayerAbovePages::applyInputShape() {
    if (!input_) return;
    ui::Size s = screen_.size();
    gdk_window_move_resize(input_, 0, 0, px(s.width), px(s.height));
    if (!inputHoles_ || cairo_region_is_empty(inputHoles_)) {
        gdk_window_input_shape_combine_region(input_, nullptr, 0, 0);
        return;
    }
    cairo_rectangle_int_t all{0, 0, px(s.width), px(s.height)};
    cairo_region_t* shape = cairo_region_create_rectangle(&all);
    cairo_region_subtract(shape, inputHoles_);
    gdk_window_input_shape_combine_region(input_, shape, 0, 0);
    cairo_region_destroy(shape);
}

void LayerAbovePages::resize() { applyInputShape(); }

void LayerAbovePages::raise() {
    if (GdkWindow* top = gtk_widget_get_window(area_)) gdk_window_raise(top);
    if (input_) gdk_window_raise(input_);
}

void LayerAbovePages::followPage(GtkWidget* pageWidget) {
    g_signal_connect_after(pageWidget, "draw", G_CALLBACK(onPageDrawn), this);
}

void LayerAbovePages::unfollowPage(GtkWidget* pageWidget) {
    g_signal_handlers_disconnect_by_data(pageWidget, this);
    // Its picture goes with it; the next frame takes them again.
    dropPictures();
}

// A page that redraws under translucent paint of the layer shows through it again: its
// picture is taken as it has just drawn (its own window's paint, not the layer's).
gboolean LayerAbovePages::onPageDrawn(GtkWidget*, cairo_t*, gpointer data) {
    auto* d = static_cast<LayerAbovePages*>(data);
    if (d->drawingPage_ || !d->shape_ || cairo_region_is_empty(d->shape_)) return FALSE;
    d->takePictures();
    gtk_widget_queue_draw(d->area_);
    return FALSE;
}

void LayerAbovePages::pictureLater() {
    if (!picturesSource_) picturesSource_ = g_idle_add_full(GDK_PRIORITY_REDRAW - 1, onPicturesDue, this, nullptr);
}

gboolean LayerAbovePages::onPicturesDue(gpointer data) {
    auto* d = static_cast<LayerAbovePages*>(data);
    d->picturesSource_ = 0;
    d->takePictures();
    gtk_widget_queue_draw(d->area_);
    return G_SOURCE_REMOVE;
}

// A picture of each page the layer paints over, for its next paint. Taken outside GDK's
// paint of the layer: WebKit's widget drawn within it put the layer's paint on the screen
// half made (the screen below the pages only, without the pages, the dim or the sheet
// over them) until the paint ended.
void LayerAbovePages::takePictures() {
    dropPictures();
    for (const Stacked& s : stacked_) {
        GtkWidget* widget = screen_.pageWidget(s.view);
        cairo_surface_t* picture = nullptr;
        if (widget && gtk_widget_is_drawable(widget) && s.clip.width() > 0 && s.clip.height() > 0)
            picture = pagePicture(widget);
        pictures_.push_back(picture);
    }
}

void LayerAbovePages::dropPictures() {
    for (auto* p : pictures_) {
        if (p) cairo_surface_destroy(p);
    }
    pictures_.clear();
}

cairo_surface_t* LayerAbovePages::pagePicture(GtkWidget* widget) {
    int scale = std::max(1, screen_.scale());
    int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    if (w <= 0 || h <= 0) return nullptr;
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
    cairo_surface_set_device_scale(page, scale, scale);
    cairo_t* cr = cairo_create(page);
    drawingPage_ = true;
    gtk_widget_draw(widget, cr);
    drawingPage_ = false;
    cairo_destroy(cr);
    return page;
}

// ---- where the pointer reaches the web views ------------------------------------------
//
// The layer's input covers the whole screen; the points where a touch would hit a web
// view are cut out of it, so the X server sends presses there to the WebKit widget below.
// The cut follows hit testing: a view comes before everything painted earlier, and takes
// the points of its touch area inside those of its superviews.

// Walks the tree in painting order: what comes later is hit first.
void LayerAbovePages::collectWebInput(const ui::View& v, ui::Point origin, const ui::Rect& reach,
                                      cairo_region_t* web) const {
    if (v.isHidden() || !v.isUserInteractionEnabled() || v.alpha() < 0.01) return;
    ui::Rect area = intersect(reach, v.convertRectToView(v.enlargedRect(), nullptr).offsetBy(origin.x, origin.y));
    if (area.width() <= 0 || area.height() <= 0) return;
    if (isLivePage(v)) {
        addRect(web, intersect(area, visibleRect(v, origin, screen_.size())), true);
        return;
    }
    addRect(web, area, false);
    for (auto& s : v.subviews()) collectWebInput(*s, origin, area, web);
}

void LayerAbovePages::cutInput(bool anyLive) {
    cairo_region_t* web = cairo_region_create();
    if (anyLive) {
        ui::Size s = screen_.size();
        ui::Rect screenRect{0, 0, s.width, s.height};
        for (auto& w : ui::windowsInDrawingOrder()) collectWebInput(*w, w->frame().origin, screenRect, web);
    }
    if (inputHoles_ && cairo_region_equal(inputHoles_, web)) {
        cairo_region_destroy(web);
        return;
    }
    if (inputHoles_) cairo_region_destroy(inputHoles_);
    inputHoles_ = web;
    applyInputShape();
}

bool LayerAbovePages::takeMoving() {
    bool moving = moving_;
    moving_ = false;
    return moving;
}

// Within the layer's shape: what lies below, each page, and what lies over each one.
gboolean LayerAbovePages::onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* d = static_cast<LayerAbovePages*>(data);
    d->drawPending_ = false;
    if (!d->shape_ || cairo_region_is_empty(d->shape_)) return TRUE;
    gint64 start = g_get_monotonic_time();
    cairo_save(cr);
    gdk_cairo_region(cr, d->shape_);
    cairo_clip(cr);
    {
        graphics::Canvas canvas(cr);
        ui::DrawPass p = pagesPass(ui::DrawPass::Part::Below);
        d->screen_.drawing(true);
        ui::drawScreen(canvas, d->screen_.size(), p);
        d->screen_.drawing(false);
    }
    for (std::size_t n = 0; n < d->stacked_.size() && n < d->layers_.size(); ++n) {
        const Stacked& s = d->stacked_[n];
        // Through a picture of its own: drawn straight into the window's paint, WebKit's
        // widget may put its pixels on the window past this drawing.
        cairo_surface_t* page = n < d->pictures_.size() ? d->pictures_[n] : nullptr;
        // A page placed in this frame has no size yet when the frame is prepared: its
        // picture comes once it has one.
        if (!page && s.clip.width() > 0 && s.clip.height() > 0) {
            GtkWidget* widget = d->screen_.pageWidget(s.view);
            if (widget && gtk_widget_is_drawable(widget) && gtk_widget_get_allocated_width(widget) > 0 &&
                gtk_widget_get_allocated_height(widget) > 0)
                d->pictureLater();
        }
        if (page) {
            cairo_save(cr);
            cairo_rectangle(cr, px(s.clip.x()), px(s.clip.y()), px(s.clip.width()), px(s.clip.height()));
            cairo_clip(cr);
            cairo_set_source_surface(cr, page, px(s.frame.x()), px(s.frame.y()));
            cairo_paint(cr);
            cairo_restore(cr);
        }
        // Switched off (tests), the layer still takes its presses but shows what lies below.
        if (!d->shown_) continue;
        cairo_set_source_surface(cr, d->layers_[n], 0, 0);
        cairo_paint(cr);
    }
    cairo_restore(cr);
    d->drawTime_ += double(g_get_monotonic_time() - start) / 1e6;
    return TRUE;
}

}  // namespace host

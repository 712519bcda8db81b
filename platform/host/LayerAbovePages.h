#pragma once

#include <functional>
#include <vector>

#include <gtk/gtk.h>

#include "platform/ui/Render.h"
#include "platform/ui/View.h"

namespace host {

// Whether a view is a live web page: its pixels come from WebKit's widget, not from drawing.
bool isLivePage(const ui::View& view);
// A drawing pass of the screen's part below or above the live pages.
ui::DrawPass pagesPass(ui::DrawPass::Part part);

// The layer of the host window that lies over the live web pages. Painted into the same X
// window as WebKit's widgets, what cairo draws over a page does not reach the screen (the
// widget puts its pixels there by a way of its own), so the layer is an X window of its
// own, stacked over them and cut to the pixels it paints. Where those are translucent
// over a page it paints the page beneath itself, as a phone's compositor would blend
// them. Its presses come through an input-only X window stacked over it, cut where hit
// testing reaches a web view.
class LayerAbovePages {
public:
    // What the layer asks of the window it lies in.
    struct Screen {
        std::function<ui::Size()> size;   // points, as the screen is turned now
        std::function<int()> scale;       // desktop pixels per point
        // The live widget that shows a web view, or null.
        std::function<GtkWidget*(const ui::View*)> pageWidget;
        // The window's own drawing of its view trees runs (a layout it makes asks for no frame).
        std::function<void(bool)> drawing;
    };

    // `area` is the drawing area the layer paints in, not yet realized.
    LayerAbovePages(GtkWidget* area, Screen screen);
    ~LayerAbovePages();
    LayerAbovePages(const LayerAbovePages&) = delete;
    LayerAbovePages& operator=(const LayerAbovePages&) = delete;

    // Draws what lies over each live page and cuts the layer to the pixels that show.
    void paint(bool anyLive);
    // Cuts the layer's input where a press would reach a web view.
    void cutInput(bool anyLive);
    // Keeps the layer and its input over the pages' widgets.
    void raise();
    // Follows the screen's size.
    void resize();
    // Redraws the layer when a page it paints over draws.
    void followPage(GtkWidget* pageWidget);
    // Stops: the page's widget outlives the layer (it goes back to its offscreen window).
    void unfollowPage(GtkWidget* pageWidget);

    bool isDrawPending() const { return drawPending_; }
    // Whether a view it drew is moving (another frame is due); cleared by the asking.
    bool takeMoving();
    // Seconds its drawing took since the window's last frame began.
    double drawTime() const { return drawTime_; }
    void resetDrawTime() { drawTime_ = 0; }
    // For tests that prove a check of the window's pixels: whether the layer shows what it
    // draws (it takes its presses either way).
    void setShown(bool shown) { shown_ = shown; }

    // Where a view shows on a screen of this size: its frame cut by the screen and its
    // clipping superviews (screen points).
    static ui::Rect visibleRect(const ui::View& view, ui::Point windowOrigin, ui::Size screen);

private:
    struct Stacked {
        const ui::View* view = nullptr;
        ui::Rect frame, clip;  // screen points
    };

    void dropLayers();
    void applyInputShape();
    cairo_surface_t* pagePicture(GtkWidget* widget);
    void takePictures();
    void dropPictures();
    void pictureLater();
    static gboolean onPicturesDue(gpointer data);
    void collectWebInput(const ui::View& v, ui::Point origin, const ui::Rect& reach, cairo_region_t* web) const;
    static void onRealize(GtkWidget* widget, gpointer data);
    static void onUnrealize(GtkWidget* widget, gpointer data);
    static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
    static gboolean onPageDrawn(GtkWidget*, cairo_t*, gpointer data);

    GtkWidget* area_;
    Screen screen_;
    std::vector<Stacked> stacked_;  // live web views in painting order
    // Per live view, what comes after it and before the next one.
    std::vector<cairo_surface_t*> layers_;
    // Per live view, a picture of its page taken after it last drew (or null).
    std::vector<cairo_surface_t*> pictures_;
    guint picturesSource_ = 0;
    cairo_region_t* shape_ = nullptr;
    bool shown_ = true;
    bool drawPending_ = false;
    bool drawingPage_ = false;
    bool moving_ = false;
    double drawTime_ = 0;
    // The screen points where the pointer reaches a web view (cut out of the input).
    cairo_region_t* inputHoles_ = nullptr;
    // The layer's input: an X window of its own that takes no paint. Cut to what the layer
    // paints, the drawing window would let the X server send presses on a clear part of a
    // native control (a clear button, the space between a sheet's texts) to the page
    // beneath; this one covers every point where hit testing names a native view.
    GdkWindow* input_ = nullptr;
};

}  // namespace host

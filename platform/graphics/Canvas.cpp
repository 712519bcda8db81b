/*
 * Draws onto a cairo context passed in as a native pointer; nothing here destroys that context.
 * Each shape is built as a cairo path and then filled, stroked or clipped, and colors are set as
 * the source just before. Scale and transform calls nudge zero factors to 1e-6, since cairo
 * rejects singular matrices. Image drawing wraps its clips and transform in save/restore, and
 * beginGroup must be paired with a later endGroup.
 */
#include "platform/graphics/Canvas.h"

#include <cairo.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/graphics/Image.h"
#include "platform/graphics/ImageImpl.h"

namespace graphics {

// Each component uses general format with 4 significant digits: 0.5 gives "0.5", 1/3 gives
// "0.3333", and 1.0 gives "1". A failed conversion appends nothing, giving text such as "rgba(1,
// 0.5, 0, 1)".
std::string Color::description() const {
    // A decimal point whatever the user's locale says.
    std::string out = "rgba(";
    const double parts[] = {red, green, blue, alpha};
    for (std::size_t i = 0; i < 4; ++i) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, parts[i], std::chars_format::general, 4);
        out.append(buf, ec == std::errc() ? end : buf);
        out += i < 3 ? ", " : ")";
    }
    return out;
}

struct Canvas::Impl {
    cairo_t* cr;
};

namespace {

// The radius is clamped to half the shorter side: 100x40 with radius 30 uses 20. The corners are
// traced top-right, bottom-right, bottom-left, top-left. The new sub-path keeps the first arc from
// joining any current point with a line.
void roundedPath(cairo_t* cr, const Rect& r, double radius) {
    double x = r.minX(), y = r.minY(), w = std::fabs(r.width()), h = std::fabs(r.height());
    radius = std::max(0.0, std::min(radius, std::min(w, h) / 2));
    if (radius <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

}  // namespace

Canvas::Canvas(void* nativeContext) : impl_(new Impl{static_cast<cairo_t*>(nativeContext)}) {}
Canvas::~Canvas() = default;

void* Canvas::native() const { return impl_->cr; }
void Canvas::save() { cairo_save(impl_->cr); }
void Canvas::restore() { cairo_restore(impl_->cr); }
void Canvas::translate(double dx, double dy) { cairo_translate(impl_->cr, dx, dy); }
void Canvas::scale(double sx, double sy) {
    if (sx == 0 || sy == 0) {
        // A zero scale collapses everything; cairo rejects a singular matrix.
        sx = sx == 0 ? 1e-6 : sx;
        sy = sy == 0 ? 1e-6 : sy;
    }
    cairo_scale(impl_->cr, sx, sy);
}
void Canvas::concat(const Transform& t) {
    Transform s = t;
    // Near-singular matrices get only their exactly-zero diagonal entries replaced.
    if (std::fabs(s.a * s.d - s.b * s.c) < 1e-12) {
        s.a = s.a == 0 ? 1e-6 : s.a;
        s.d = s.d == 0 ? 1e-6 : s.d;
    }
    cairo_matrix_t m;
    cairo_matrix_init(&m, s.a, s.b, s.c, s.d, s.tx, s.ty);
    cairo_transform(impl_->cr, &m);
}
void Canvas::clipRect(const Rect& r) {
    cairo_rectangle(impl_->cr, r.minX(), r.minY(), std::fabs(r.width()), std::fabs(r.height()));
    cairo_clip(impl_->cr);
}
void Canvas::clipRoundedRect(const Rect& r, double radius) {
    roundedPath(impl_->cr, r, radius);
    cairo_clip(impl_->cr);
}
void Canvas::fillRect(const Rect& r, const Color& c) { fillRoundedRect(r, 0, c); }
void Canvas::fillRoundedRect(const Rect& r, double radius, const Color& c) {
    // A fully transparent fill is skipped before any path is built.
    if (c.alpha <= 0) return;
    roundedPath(impl_->cr, r, radius);
    setColor(impl_->cr, c);
    cairo_fill(impl_->cr);
}
void Canvas::strokeRoundedRect(const Rect& r, double radius, double lineWidth, const Color& c) {
    if (c.alpha <= 0 || lineWidth <= 0) return;
    // The border lies inside the bounds, as a layer border does.
    Rect in = r.insetBy(lineWidth / 2, lineWidth / 2);
    roundedPath(impl_->cr, in, std::max(0.0, radius - lineWidth / 2));
    setColor(impl_->cr, c);
    cairo_set_line_width(impl_->cr, lineWidth);
    cairo_stroke(impl_->cr);
}
void Canvas::strokeLine(Point a, Point b, double lineWidth, const Color& c) {
    cairo_move_to(impl_->cr, a.x, a.y);
    cairo_line_to(impl_->cr, b.x, b.y);
    setColor(impl_->cr, c);
    cairo_set_line_width(impl_->cr, lineWidth);
    cairo_stroke(impl_->cr);
}
void Canvas::fillEllipse(const Rect& r, const Color& c) {
    // cairo stores the path in device space, so restoring the scale keeps the ellipse shape but
    // leaves the color and fill unscaled. The 1e-6 floor avoids a singular scale for zero or
    // negative sizes.
    cairo_save(impl_->cr);
    cairo_translate(impl_->cr, r.midX(), r.midY());
    cairo_scale(impl_->cr, std::max(1e-6, r.width() / 2), std::max(1e-6, r.height() / 2));
    cairo_arc(impl_->cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(impl_->cr);
    setColor(impl_->cr, c);
    cairo_fill(impl_->cr);
}
void Canvas::fillLinearGradient(const Rect& area, Point start, Point end, const std::vector<Color>& colors,
                                const std::vector<double>& locations) {
    if (colors.empty()) return;
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (size_t i = 0; i < colors.size(); ++i) {
        // Missing locations spread evenly: three colors get 0, 0.5 and 1, and a single color gets
        // 0. Locations beyond the color count are ignored.
        double at = i < locations.size() ? locations[i]
                                         : (colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1));
        const Color& c = colors[i];
        cairo_pattern_add_color_stop_rgba(p, at, c.red, c.green, c.blue, c.alpha);
    }
    // PAD repeats the end colors beyond the start and end points across the area.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_rectangle(impl_->cr, area.minX(), area.minY(), area.width(), area.height());
    cairo_set_source(impl_->cr, p);
    cairo_fill(impl_->cr);
    cairo_pattern_destroy(p);
}
void Canvas::drawImage(const Image& image, const Rect& dest, double alpha) {
    drawImage(image, dest, dest, alpha);
}
void Canvas::drawImage(const Image& image, const Rect& dest, const Rect& clip, double alpha) {
    if (dest.isEmpty() || alpha <= 0) return;
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_rectangle(cr, clip.minX(), clip.minY(), clip.width(), clip.height());
    cairo_clip(cr);
    cairo_translate(cr, dest.minX(), dest.minY());
    // Scaling maps the image's pixel grid onto dest, so pixel coordinates can be used below.
    cairo_scale(cr, dest.width() / image.pixelWidth(), dest.height() / image.pixelHeight());
    cairo_set_source_surface(cr, image.impl().surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // PAD keeps the filtered edges from fading into transparency. The second clip stops the
    // padding from painting outside the image's own bounds.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, image.pixelWidth(), image.pixelHeight());
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}
void Canvas::beginGroup() { cairo_push_group(impl_->cr); }
void Canvas::endGroup(double alpha) {
    // Pops the group pushed by beginGroup and composites it once with the given alpha, so
    // overlapping shapes inside it fade as one.
    cairo_pop_group_to_source(impl_->cr);
    cairo_paint_with_alpha(impl_->cr, alpha);
}

}  // namespace graphics

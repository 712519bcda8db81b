/*
 * Draws view trees onto a canvas and into PNG images. drawOne walks a view and then its subviews
 * in order, applying the presentation centre, transform and alpha, then the shadow, mask,
 * background, gradient, content and border. A DrawPass lets a walk split the scene at live views:
 * a Below pass stops at the first one, and an Above pass draws only what comes after. The pass
 * also counts views and records whether any is moving. Screen rendering stacks the visible windows
 * by level, with the key window last in its level.
 */
#include "platform/ui/Render.h"

#include <algorithm>

#include "platform/graphics/Canvas.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

namespace {

void drawShadow(graphics::Canvas& c, const View& v, const Rect& local) {
    const Layer& l = v.layer();
    if (l.shadowOpacity() <= 0) return;
    Color sc = l.shadowColor();
    Rect r = local.offsetBy(l.shadowOffset().width, l.shadowOffset().height);
    // A few widening passes stand in for the blur.
    int steps = std::max(1, int(l.shadowRadius()));
    // Each of steps + 1 fills gets an equal share of the alpha. With radius 4, opacity 0.5 and
    // colour alpha 1, five fills of 0.1 stack to 0.5 in the middle, starting from the widest.
    double a = sc.alpha * l.shadowOpacity() / (steps + 1);
    for (int i = steps; i >= 0; --i) {
        double g = double(i);
        c.fillRoundedRect(r.insetBy(-g, -g), l.cornerRadius() + g, sc.withAlpha(a));
    }
}

bool drawing(const DrawPass& p) {
    switch (p.part) {
        case DrawPass::Part::All: return true;
        case DrawPass::Part::Below: return !p.passedLive;
        // Above draws only after a live view; when onlyAfterLive is set, it draws only after
        // exactly that many live views.
        case DrawPass::Part::Above: return p.passedLive && (p.onlyAfterLive == 0 || p.livesPassed == p.onlyAfterLive);
    }
    return true;
}

void drawOne(graphics::Canvas& c, const View& v, DrawPass& pass, bool root = false) {
    // The root is drawn even when hidden, so renderView can capture a hidden view.
    if (v.isHidden() && !root) return;
    // What lies above the first live view is not this part's: it is not walked through.
    if (pass.part == DrawPass::Part::Below && pass.passedLive) return;
    double alpha = v.presentationAlpha();
    // A nearly transparent view is skipped along with its whole subtree.
    if (alpha <= 0.001) return;
    // A live view is neither drawn nor walked; passing it switches the pass from Below to Above.
    if (pass.isLive && pass.isLive(v)) {
        pass.passedLive = true;
        ++pass.livesPassed;
        return;
    }
    if (View::Internal::isMoving(v)) pass.moving = true;
    Point center = v.presentationCenter();
    Rect b = View::Internal::presentationBounds(v);
    Transform t = v.presentationTransform();
    c.save();
    c.translate(center.x, center.y);
    if (!t.isIdentity()) c.concat(t);
    // The origin is moved to the view's top-left, with any transform applied about its centre.
    c.translate(-b.width() / 2, -b.height() / 2);
    bool group = alpha < 1;
    // A group applies alpha once to the combined result, so overlapping subviews fade together.
    if (group) c.beginGroup();
    Rect local{0, 0, b.width(), b.height()};
    const Layer& layer = v.layer();
    // When own is false, subviews are still walked so that live views inside are passed and what
    // follows them can draw.
    bool own = drawing(pass);
    if (own) {
        ++pass.viewsDrawn;
        drawShadow(c, v, local);
    }
    if (layer.mask()) {
        const Mask& m = *layer.mask();
        c.clipRoundedRect(m.rect.offsetBy(-b.x(), -b.y()), m.cornerRadius);
    }
    if (auto bg = v.presentationBackgroundColor(); bg && own) c.fillRoundedRect(local, layer.cornerRadius(), *bg);
    c.save();
    // The inner save limits the clip to content and subviews; the border drawn after the restore
    // is not clipped.
    if (v.clipsToBounds()) c.clipRoundedRect(local, layer.cornerRadius());
    if (layer.gradient() && own) {
        const Gradient& g = *layer.gradient();
        // Gradient points are fractions of the rect: start (0, 0.5) in a 100x40 rect lands at (0,
        // 20).
        Rect gr = g.frame ? g.frame->offsetBy(-b.x(), -b.y()) : local;
        Point s{gr.x() + g.startPoint.x * gr.width(), gr.y() + g.startPoint.y * gr.height()};
        Point e{gr.x() + g.endPoint.x * gr.width(), gr.y() + g.endPoint.y * gr.height()};
        c.save();
        if (layer.cornerRadius() > 0 && !g.frame) c.clipRoundedRect(gr, layer.cornerRadius());
        c.fillLinearGradient(gr, s, e, g.colors, g.locations);
        c.restore();
    }
    // Shifting by the bounds origin puts content and subviews in bounds coordinates, so a moved
    // origin scrolls them.
    c.translate(-b.x(), -b.y());
    if (own) v.draw(c, b);
    for (const auto& s : v.subviews()) drawOne(c, *s, pass);
    c.restore();
    // drawing is asked again because the subviews may have passed a live view.
    if (layer.borderWidth() > 0 && drawing(pass)) {
        c.strokeRoundedRect(local, layer.cornerRadius(), layer.borderWidth(), layer.borderColor());
    }
    if (group) c.endGroup(alpha);
    c.restore();
}

}  // namespace

void drawViewTree(graphics::Canvas& canvas, const View& view) {
    DrawPass pass;
    drawOne(canvas, view, pass);
}

void drawViewTree(graphics::Canvas& canvas, const View& view, DrawPass& pass) { drawOne(canvas, view, pass); }

std::shared_ptr<graphics::Image> renderView(View& view, double scale) {
    if (scale <= 0) scale = mainScreenProfile().scale;
    view.layoutIfNeeded();
    Rect b = view.bounds();
    // Only a window renders into an opaque bitmap.
    bool opaque = dynamic_cast<Window*>(&view) != nullptr;
    return graphics::Image::create(b.size, scale, opaque, [&](graphics::Canvas& c) {
        // Draw as if the view's centre sat in the middle of the bitmap, untransformed.
        Point center = view.presentationCenter();
        c.translate(b.width() / 2 - center.x, b.height() / 2 - center.y);
        Transform t = view.presentationTransform();
        if (!t.isIdentity()) {
            c.translate(center.x, center.y);
            // The view's own transform is undone, so the image shows it unrotated and unscaled.
            c.concat(t.inverted());
            c.translate(-center.x, -center.y);
        }
        DrawPass pass;
        drawOne(c, view, pass, true);
    });
}

bool renderWindowToPNG(Window& window, const std::string& path, double scale) {
    auto img = renderView(window, scale);
    return img && img->writePNG(path);
}

std::vector<std::shared_ptr<Window>> windowsInDrawingOrder() {
    std::vector<std::shared_ptr<Window>> out;
    auto key = Application::shared().keyWindow();
    for (auto& w : Application::shared().windows()) {
        if (w->isHidden()) continue;
        out.push_back(w);
    }
    // Windows come sorted by level; the key window moves to the top of its own level.
    auto it = std::find(out.begin(), out.end(), key);
    if (it != out.end()) {
        // end is the first window of a higher level. Levels [0 key, 0, 0, 1] become [0, 0, key,
        // 1].
        auto end = std::find_if(it, out.end(), [&](auto& w) { return w->windowLevel() > key->windowLevel(); });
        std::rotate(it, it + 1, end);
    }
    return out;
}

void drawScreen(graphics::Canvas& canvas, Size screen, DrawPass& pass) {
    // An Above pass overlays earlier drawing, so it skips the black fill.
    if (pass.part != DrawPass::Part::Above) canvas.fillRect({0, 0, screen.width, screen.height}, Color::black());
    for (auto& w : windowsInDrawingOrder()) {
        // Pending layout is done first, so frames are current when drawn.
        w->layoutIfNeeded();
        drawOne(canvas, *w, pass);
    }
}

bool renderScreenToPNG(const std::string& path, Size screen, double scale) {
    if (scale <= 0) scale = mainScreenProfile().scale;
    auto img = graphics::Image::create(screen, scale, true, [&](graphics::Canvas& c) {
        DrawPass pass;
        drawScreen(c, screen, pass);
    });
    return img && img->writePNG(path);
}

}  // namespace ui

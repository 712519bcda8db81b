/*
 * These free functions each read or change one part of a view's frame or centre. Each frame setter
 * reads the current frame and writes back a whole new one with just that part replaced. Positions
 * can also be added up along the superview chain, and touch margins are passed through to the
 * view. A name-to-factory registry serves the nib loaders in the header, which scan the made
 * objects for the wanted class.
 */
#include "common/ui/UIViewExtend.h"

#include "common/ui/ErrorView.h"

#include <map>

double x(const ui::View& v) { return v.frame().x(); }
// Because every setter starts from the current frame, calls compose: setX then setWidth keeps both
// changes.
void setX(ui::View& v, double value) {
    ui::Rect f = v.frame();
    v.setFrame({value, f.y(), f.width(), f.height()});
}
double left(const ui::View& v) { return x(v); }
void setLeft(ui::View& v, double value) { setX(v, value); }
double y(const ui::View& v) { return v.frame().y(); }
void setY(ui::View& v, double value) {
    ui::Rect f = v.frame();
    v.setFrame({f.x(), value, f.width(), f.height()});
}
double top(const ui::View& v) { return y(v); }
void setTop(ui::View& v, double value) { setY(v, value); }
double width(const ui::View& v) { return v.frame().width(); }
void setWidth(ui::View& v, double value) {
    ui::Rect f = v.frame();
    v.setFrame({f.x(), f.y(), value, f.height()});
}
double height(const ui::View& v) { return v.frame().height(); }
void setHeight(ui::View& v, double value) {
    ui::Rect f = v.frame();
    v.setFrame({f.x(), f.y(), f.width(), value});
}
ui::Size size(const ui::View& v) { return v.frame().size; }
void setSize(ui::View& v, ui::Size value) {
    ui::Rect f = v.frame();
    v.setFrame({f.origin, value});
}
double right(const ui::View& v) { return v.frame().x() + v.frame().width(); }
// With a width of 50, setRight(v, 200) sets x to 150; the width is unchanged.
void setRight(ui::View& v, double value) {
    ui::Rect f = v.frame();
    v.setFrame({value - f.width(), f.y(), f.width(), f.height()});
}
double bottom(const ui::View& v) { return v.frame().y() + v.frame().height(); }
void setBottom(ui::View& v, double value) {
    ui::Rect f = v.frame();
    v.setFrame({f.x(), value - f.height(), f.width(), f.height()});
}
double centerX(const ui::View& v) { return v.center().x; }
void setCenterX(ui::View& v, double value) { v.setCenter({value, v.center().y}); }
double centerY(const ui::View& v) { return v.center().y; }
void setCenterY(ui::View& v, double value) { v.setCenter({v.center().x, value}); }

double screenX(const ui::View* v) {
    double sum = 0;
    // This adds the frame x of each level: a view at 10, inside one at 20, inside a root at 0,
    // gives 30.
    for (; v; v = v->superview()) sum += left(*v);
    return sum;
}

double screenY(const ui::View* v) {
    double sum = 0;
    for (; v; v = v->superview()) sum += top(*v);
    return sum;
}

void addSubviews(ui::View& v, const std::vector<std::shared_ptr<ui::View>>& subviews) {
    for (const auto& s : subviews) v.addSubview(s);
}

void setEnlargeEdgeWithTop(ui::View& v, double top, double right, double bottom, double left) {
    // The margins are narrowed to float here.
    v.setEnlargeEdge(float(top), float(right), float(bottom), float(left));
}

ui::Rect enlargedRect(const ui::View& v) { return v.enlargedRect(); }

bool pointInside(const ui::View& v, ui::Point p) { return v.pointInside(p); }

namespace {
// The application's own nibs are registered here, not from static initialisers in
// their files, which the linker drops when nothing else refers to them.
std::map<std::string, NibFactory>& nibs() {
    // A function-local static is built on first use, so a registerNib call from any translation
    // unit finds the map ready.
    static std::map<std::string, NibFactory> m = {
        {"ErrorView", &ErrorView::makeNib},
    };
    return m;
}
}  // namespace

// operator[] overwrites, so a later registration under the same name, ErrorView included, replaces
// the earlier factory.
void registerNib(const std::string& name, NibFactory factory) { nibs()[name] = std::move(factory); }

// An entry with an empty factory still counts here, although instantiateNib throws for it.
bool hasNib(const std::string& name) { return nibs().count(name) > 0; }

std::vector<std::shared_ptr<ui::View>> instantiateNib(const std::string& name) {
    auto it = nibs().find(name);
    // A missing name and an empty factory raise the same exception.
    if (it == nibs().end() || !it->second) {
        throw NibException("NSInternalInconsistencyException", "Could not load NIB in bundle with name '" + name + "'");
    }
    // The factory runs on every call, and its objects come back in the factory's order.
    return it->second();
}

std::string wrongNibFormatReason(const std::string& nibName, const std::string& className) {
    return "Nib for '" + nibName + "' must contain one UIView, and its class must be '" + className + "'";
}

/*
 * Double-precision value types for screen geometry: points, sizes, rectangles, edge insets and 2D
 * affine transforms. Rect's min and max accessors put negative sizes in order, and `intersection`,
 * `contains` and `intersects` build on them. A Transform's six fields map a point as given in the
 * comment on Transform. `concat` composes two transforms so that the left one is applied first.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace graphics {

// Points, double precision; y grows downwards as on the phone platform.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // Negative sizes are put in order: `Rect(10, 0, -4, 5)` has minX 6 and maxX 10. `isEmpty`
    // still reports it empty, because its width is not positive.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    // This takes origin plus half the width without putting a negative width in order. For
    // `Rect(10, 0, -4, 5)` that still gives 8, halfway between 6 and 10.
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Left and top edges inside, right and bottom edges outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // The same amount comes off both sides: `Rect(0, 0, 10, 10).insetBy(2, 3)` is `(2, 3, 6, 4)`.
    // Negative amounts grow the rect. Too large an amount leaves a negative size, which `isEmpty`
    // treats as empty.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Rects that only share an edge give a default Rect, so `intersects` is false for them.
        // Any other result has positive sides.
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }
    bool operator==(const Rect&) const = default;
};

// Top, left, bottom, right: the phone platform's order.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

inline Rect insetRect(const Rect& r, const EdgeInsets& e) {
    return {r.origin.x + e.left, r.origin.y + e.top, r.size.width - e.left - e.right,
            r.size.height - e.top - e.bottom};
}

// 2D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Transform identity() { return {}; }
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // With y growing downwards, a positive angle turns clockwise on screen: a quarter turn maps
    // `(1, 0)` to `(0, 1)`.
    static Transform rotation(double radians) {
        double c = std::cos(radians), s = std::sin(radians);
        return {c, s, -s, c, 0, 0};
    }
    // this then other
    Transform concat(const Transform& o) const {
        // The result applies this first and then `o`. For example, `translation(5,
        // 0).concat(scale(2, 2))` maps `(1, 0)` to `(6, 0)` and then to `(12, 0)`.
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d,
                tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Transform inverted() const {
        double det = a * d - b * c;
        // A transform with a zero determinant returns identity, so the result cannot be told apart
        // from the inverse of a real identity.
        if (det == 0) return {};
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    // The comparison is exact; `nearlyEqual` is for checks that need a tolerance.
    bool isIdentity() const { return *this == Transform{}; }
    bool operator==(const Transform&) const = default;
};

// The tolerance is absolute, not relative to the size of the values.
inline bool nearlyEqual(double a, double b, double eps = 1e-9) { return std::fabs(a - b) <= eps; }

}  // namespace graphics

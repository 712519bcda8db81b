#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace graphics {

class Image;

// Drawing on a bitmap, in points. Wraps the native drawing context; views draw
// themselves through it.
class Canvas {
public:
    struct Impl;
    explicit Canvas(void* nativeContext);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void save();
    void restore();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void concat(const Transform& t);
    void clipRect(const Rect& r);
    void clipRoundedRect(const Rect& r, double radius);

    void fillRect(const Rect& r, const Color& c);
    void fillRoundedRect(const Rect& r, double radius, const Color& c);
    void strokeRoundedRect(const Rect& r, double radius, double lineWidth, const Color& c);
    void strokeLine(Point a, Point b, double lineWidth, const Color& c);
    void fillEllipse(const Rect& r, const Color& c);
    // Linear gradient from `start` to `end` through `colors`; `locations` empty means
    // evenly spaced. The end colours continue beyond both ends.
    void fillLinearGradient(const Rect& area, Point start, Point end, const std::vector<Color>& colors,
                            const std::vector<double>& locations = {});
    void drawImage(const Image& image, const Rect& dest, double alpha = 1);
    void drawImage(const Image& image, const Rect& dest, const Rect& clip, double alpha);

    // Everything drawn between begin and end is composited once with `alpha`.
    void beginGroup();
    void endGroup(double alpha);

    void* native() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace graphics

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace graphics {

class Canvas;

// A bitmap with a point size and a scale (pixels per point). Immutable once made.
class Image {
public:
    struct Impl;
    explicit Image(std::unique_ptr<Impl> impl);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A new bitmap of `size` points at `scale`, cleared to transparent (or black when
    // opaque), then drawn by `draw` in point coordinates.
    static std::shared_ptr<Image> create(Size size, double scale, bool opaque,
                                         const std::function<void(Canvas&)>& draw);
    // One of the application's own images, looked up in the resource folder by name
    // ("logo.png", "icon_bg", "HUD.bundle/error.png"); @2x/@3x variants are preferred to
    // match the main screen. Loaded images are cached by name. Null when missing.
    static std::shared_ptr<Image> named(const std::string& name);
    static std::shared_ptr<Image> fromFile(const std::string& path, double scale = 1);
    // Decodes PNG, JPEG and whatever else gdk-pixbuf reads. Null on bad data, on a PNG,
    // JPEG or GIF cut short, and on a picture of more than `maxPixels` pixels. Its cost
    // grows with the data: call it off the main loop for outside pictures.
    static std::shared_ptr<Image> fromData(const std::string& bytes, double scale = 1,
                                           long long maxPixels = kMaxDecodedPixels);
    // Like fromData, decoded no larger than it is shown in a box of `box` pixels: scaled down
    // (never up, keeping its sides' ratio) until it just fits the box (`cover` false: a
    // picture shown whole) or just covers it (`cover` true: one filling the box), whichever
    // way the picture is turned. The image keeps the whole picture's point size: its scale
    // (pixels per point) falls with its pixels. JPEG is scaled while it decodes; other
    // formats are decoded whole first, so `maxPixels`, checked at the header, bounds that cost.
    static std::shared_ptr<Image> fromDataWithin(const std::string& bytes, Size box, bool cover, double scale = 1,
                                                 long long maxPixels = kMaxDecodedPixels);
    // Every frame of an animated GIF with its delay, composed as shown (one frame of
    // delay 0 for still pictures). Frames past kMaxAnimationPixels in all are left out.
    // Empty on bad data. Off the main loop, like fromData.
    struct Frame {
        std::shared_ptr<Image> image;
        double delay = 0;  // seconds
    };
    static std::vector<Frame> framesFromData(const std::string& bytes, double scale = 1,
                                             long long maxPixels = kMaxDecodedPixels);
    static constexpr long long kMaxAnimationPixels = 64LL * 1024 * 1024;
    // A GIF of more frames is refused, by fromData too, before anything is decoded.
    static constexpr int kMaxGifFrames = 1000;
    // Decoding refuses images wider or taller than this, or of more pixels than
    // kMaxDecodedPixels, at the header, before any pixel memory is taken.
    static constexpr int kMaxDecodedSide = 32767;
    static constexpr long long kMaxDecodedPixels = 64LL * 1024 * 1024;

    Size size() const;  // points
    double scale() const;
    int pixelWidth() const;
    int pixelHeight() const;
    bool isOpaque() const;
    // The name it was loaded by (empty for drawn or decoded images).
    const std::string& name() const;

    // Straight (not premultiplied) colour of one pixel; clear outside the bitmap.
    Color pixelAt(int px, int py) const;
    // Pixel at a point position (x, y in points).
    Color colorAtPoint(double x, double y) const { return pixelAt(int(x * scale()), int(y * scale())); }

    std::string encodePNG() const;
    // Quality 0..100. Transparent pixels are laid on white.
    std::string encodeJPEG(int quality = 90) const;
    bool writePNG(const std::string& path) const;

    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Signature sniffing of encoded image data.
enum class ImageFormat { Unknown, PNG, JPEG, GIF, HEIC, HEIF };
ImageFormat detectImageFormat(const std::string& bytes);

// Where named images live: $KELVO_SOURCE_DIR/resources, else "resources" beside the
// executable or one folder above it. Settable (tests, packaged runs).
std::string resourceRoot();
void setResourceRoot(const std::string& path);
// Drops cached named images (after changing the root).
void clearImageCache();
// The pixels per point named pictures are shown at (a desktop window at 1x shows the
// phone's 2x pictures at half their pixels): a packaged PNG drawn at a whole fraction of its
// own density is decoded at this one, which saves decoding, memory and scaling at every
// frame. 0, the default, keeps every picture as its file has it. Drops the cache.
void setNamedImageDensity(double pixelsPerPoint);

}  // namespace graphics

#include "platform/graphics/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/ImageImpl.h"
#include "platform/device/ScreenProfile.h"

namespace graphics {

namespace {

std::mutex gMutex;
std::optional<std::string> gRoot;
std::map<std::string, std::shared_ptr<Image>> gCache;

std::string exeDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return std::filesystem::path(buf).parent_path().string();
}

// One row of 8-bit RGB or RGBA into premultiplied ARGB32. One loop per pixel shape, so each
// is a plain loop the compiler can vectorise: a start-up decodes full-screen pictures.
void convertRow(const unsigned char* p, uint32_t* q, int w, int channels, bool alpha) {
    if (alpha && channels == 4) {
        for (int x = 0; x < w; ++x, p += 4) {
            uint32_t a = p[3];
            uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
            q[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    } else if (!alpha && channels == 3) {
        for (int x = 0; x < w; ++x, p += 3) q[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    } else {
        for (int x = 0; x < w; ++x, p += channels) {
            uint32_t a = alpha ? p[3] : 255;
            uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
            q[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pb) {
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int channels = gdk_pixbuf_get_n_channels(pb);
    bool alpha = gdk_pixbuf_get_has_alpha(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int dstride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        convertRow(src + y * stride, reinterpret_cast<uint32_t*>(dst + y * dstride), w, channels, alpha);
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// A PNG decoded straight into a surface, without the loader's picture-sized buffer that it
// clears first and that is then copied: the same pixels as the loader and surfaceFromPixbuf
// give, as libpng is asked for the same transforms (palette, grey and transparency expanded
// to RGB or RGBA of 8 bits, no gamma) and rows are turned by the same convertRow. Anything
// unusual (interlacing, a bad or cut file, too many pixels) returns null and the caller takes
// the loader's path, which decides what such a file gives.
struct PngRead {
    const std::string* bytes = nullptr;
    int shrink = 1;  // each side divided by this, whole blocks averaged
    std::size_t at = 0;
    cairo_surface_t* surface = nullptr;
    unsigned char* row = nullptr;
    uint32_t* line = nullptr;  // a converted row, when shrinking
    uint32_t* sums = nullptr;  // a block row's channel sums, when shrinking
    bool alpha = false;
};

// Adds a premultiplied ARGB row to its blocks' channel sums, `n` pixels a block.
void addToBlocks(const uint32_t* line, uint32_t* sums, int w, int n) {
    for (int x = 0; x < w; ++x) {
        uint32_t v = line[x];
        uint32_t* s = sums + (x / n) * 4;
        s[0] += v >> 24;
        s[1] += (v >> 16) & 255;
        s[2] += (v >> 8) & 255;
        s[3] += v & 255;
    }
}

// Block averages, rounded, into a row of the shrunk surface.
void writeBlocks(const uint32_t* sums, uint32_t* q, int blocks, int n) {
    const uint32_t count = uint32_t(n * n);
    for (int b = 0; b < blocks; ++b) {
        const uint32_t* s = sums + b * 4;
        auto avg = [&](int c) { return (s[c] + count / 2) / count; };
        q[b] = (avg(0) << 24) | (avg(1) << 16) | (avg(2) << 8) | avg(3);
    }
}

void readPngBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (n > r->bytes->size() - r->at) png_error(png, "cut short");
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
}

// Between setjmp and libpng's longjmp: nothing here has a destructor to skip.
void readPngInto(png_structp png, png_infop info, PngRead* r, long long maxPixels) {
    png_set_read_fn(png, r, readPngBytes);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    if (interlace != PNG_INTERLACE_NONE || w == 0 || h == 0 || w > png_uint_32(Image::kMaxDecodedSide) ||
        h > png_uint_32(Image::kMaxDecodedSide) || static_cast<long long>(w) * h > maxPixels) {
        png_error(png, "left to the loader");
    }
    if ((color == PNG_COLOR_TYPE_PALETTE && depth <= 8) || (color == PNG_COLOR_TYPE_GRAY && depth < 8) ||
        png_get_valid(png, info, PNG_INFO_tRNS) || depth < 8) {
        png_set_expand(png);
    }
    if (depth == 16) png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    const int channels = png_get_channels(png, info);
    r->alpha = (color & PNG_COLOR_MASK_ALPHA) != 0;
    if (depth != 8 || (color != PNG_COLOR_TYPE_RGB && color != PNG_COLOR_TYPE_RGB_ALPHA) ||
        channels != (r->alpha ? 4 : 3)) {
        png_error(png, "left to the loader");
    }
    // Only sides that divide evenly shrink, so the picture keeps its exact point size.
    if (w % png_uint_32(r->shrink) || h % png_uint_32(r->shrink)) r->shrink = 1;
    const int n = r->shrink;
    const int ow = int(w) / n, oh = int(h) / n;
    r->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ow, oh);
    r->row = static_cast<unsigned char*>(std::malloc(png_get_rowbytes(png, info)));
    if (n > 1) {
        r->line = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * w));
        r->sums = static_cast<uint32_t*>(std::calloc(std::size_t(ow) * 4, sizeof(uint32_t)));
    }
    if (cairo_surface_status(r->surface) != CAIRO_STATUS_SUCCESS || !r->row || (n > 1 && (!r->line || !r->sums))) {
        png_error(png, "out of memory");
    }
    cairo_surface_flush(r->surface);
    unsigned char* dst = cairo_image_surface_get_data(r->surface);
    const int stride = cairo_image_surface_get_stride(r->surface);
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, r->row, nullptr);
        if (n == 1) {
            convertRow(r->row, reinterpret_cast<uint32_t*>(dst + y * stride), int(w), channels, r->alpha);
            continue;
        }
        convertRow(r->row, r->line, int(w), channels, r->alpha);
        addToBlocks(r->line, r->sums, int(w), n);
        if (int(y) % n == n - 1) {
            writeBlocks(r->sums, reinterpret_cast<uint32_t*>(dst + (int(y) / n) * stride), ow, n);
            std::memset(r->sums, 0, sizeof(uint32_t) * std::size_t(ow) * 4);
        }
    }
    // The rest of the file is read and checked too, as the loader reads it.
    png_read_end(png, nullptr);
    cairo_surface_mark_dirty(r->surface);
}

// `shrink` asks for each side that many times smaller; it is set to what was done.
cairo_surface_t* surfaceFromPNG(const std::string& bytes, long long maxPixels, bool& alpha, int* shrink = nullptr) {
    // Quiet: a file this path leaves is not a fault, and the loader reports its own.
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    auto* const r = new PngRead{&bytes, shrink ? std::max(*shrink, 1) : 1};
    if (!info || setjmp(png_jmpbuf(png))) {
        if (r->surface) cairo_surface_destroy(r->surface);
        std::free(r->row);
        std::free(r->line);
        std::free(r->sums);
        delete r;
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return nullptr;
    }
    readPngInto(png, info, r, maxPixels);
    png_destroy_read_struct(&png, &info, nullptr);
    cairo_surface_t* surface = r->surface;
    alpha = r->alpha;
    if (shrink) *shrink = r->shrink;
    std::free(r->row);
    std::free(r->line);
    std::free(r->sums);
    delete r;
    return surface;
}

GdkPixbuf* pixbufFromSurface(cairo_surface_t* s, bool onWhite) {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, !onWhite, 8, w, h);
    int stride = gdk_pixbuf_get_rowstride(pb);
    int channels = gdk_pixbuf_get_n_channels(pb);
    guchar* dst = gdk_pixbuf_get_pixels(pb);
    const unsigned char* src = cairo_image_surface_get_data(s);
    int sstride = cairo_image_surface_get_stride(s);
    bool hasAlpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<const uint32_t*>(src + y * sstride);
        guchar* q = dst + y * stride;
        for (int x = 0; x < w; ++x, q += channels) {
            uint32_t v = p[x];
            uint32_t a = hasAlpha ? (v >> 24) : 255;
            uint32_t r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
            if (onWhite) {
                q[0] = guchar(r + (255 - a));
                q[1] = guchar(g + (255 - a));
                q[2] = guchar(b + (255 - a));
            } else {
                q[0] = guchar(a ? r * 255 / a : 0);
                q[1] = guchar(a ? g * 255 / a : 0);
                q[2] = guchar(a ? b * 255 / a : 0);
                q[3] = guchar(a);
            }
        }
    }
    return pb;
}

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::shared_ptr<Image> imageFromSurface(cairo_surface_t* surface, double scale, bool opaque, std::string name) {
    auto impl = std::make_unique<Image::Impl>();
    impl->surface = surface;
    impl->scale = scale > 0 ? scale : 1;
    impl->opaque = opaque;
    impl->name = std::move(name);
    return std::make_shared<Image>(std::move(impl));
}

Image::Image(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Image::~Image() = default;

std::shared_ptr<Image> Image::create(Size size, double scale, bool opaque, const std::function<void(Canvas&)>& draw) {
    if (scale <= 0) scale = 1;
    int pw = std::max(1, int(std::ceil(size.width * scale - 1e-9)));
    int ph = std::max(1, int(std::ceil(size.height * scale - 1e-9)));
    cairo_surface_t* s = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(s);
    if (opaque) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_scale(cr, scale, scale);
    if (draw) {
        Canvas canvas(cr);
        draw(canvas);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return imageFromSurface(s, scale, opaque);
}

// The blocks are read as gdk-pixbuf reads them, since its reading decides what gets decoded:
// a count that differs from it either lets a file of many hidden frames past the cap or
// makes an animation of frames that are not there.
int gifFrameCount(const std::string& b, long long maxPixels) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() < 13 || detectImageFormat(b) != ImageFormat::GIF) return -1;
    std::size_t i = 13;
    // The disposal of the frames to come, as gdk-pixbuf keeps it: from the last graphic
    // control block, until the next one. An empty first sub-block leaves gdk-pixbuf reading
    // whatever its buffer held: any disposal.
    int disposal = 0;
    constexpr int kAnyDisposal = -1;
    if (byte(10) & 0x80) i += 3u * (1u << ((byte(10) & 7) + 1));
    // Data sub-blocks: a length byte, that many bytes, until a zero length.
    auto skipBlocks = [&](std::size_t& at) {
        while (at < b.size()) {
            const std::size_t n = byte(at);
            ++at;
            if (n == 0) return true;
            at += n;
        }
        return false;
    };
    int frames = 0;
    while (i < b.size()) {
        const unsigned char kind = byte(i++);
        if (kind == 0x3B) return frames;
        if (kind == 0x21) {
            if (i >= b.size()) return -1;
            const unsigned char label = byte(i++);
            if (label == 0xF9 && i < b.size())
                disposal = byte(i) == 0 ? kAnyDisposal : i + 1 < b.size() ? (byte(i + 1) >> 2) & 7 : kAnyDisposal;
            // gdk-pixbuf takes an empty first sub-block of a graphic control or application
            // extension as that block's data and reads on to the end of the chain after it.
            if ((label == 0xF9 || label == 0xFF) && i < b.size() && byte(i) == 0) ++i;
            if (!skipBlocks(i)) return -1;
        } else if (kind == 0x2C) {
            if (i + 9 > b.size()) return -1;
            // gdk-pixbuf sizes its work on a frame by the frame's own sides, whatever the
            // screen's: each frame is held to the bounds before anything is decoded.
            const long long width = byte(i + 4) | byte(i + 5) << 8, height = byte(i + 6) | byte(i + 7) << 8;
            if (width > Image::kMaxDecodedSide || height > Image::kMaxDecodedSide || width * height > maxPixels)
                return -1;
            // gdk-pixbuf clears a frame disposed of to the background (disposal 2) that starts
            // past the screen's right edge with a negative length: such a file is refused.
            // Kept or restored, such a frame only draws nothing.
            if ((disposal == 2 || disposal == kAnyDisposal) && (byte(i) | byte(i + 1) << 8) > (byte(6) | byte(7) << 8))
                return -1;
            const unsigned char flags = byte(i + 8);
            i += 9;
            if (flags & 0x80) i += 3u * (1u << ((flags & 7) + 1));
            ++i;  // LZW minimum code size
            if (!skipBlocks(i)) return -1;
            ++frames;
        } else {
            // gdk-pixbuf steps over a stray byte here; such a file is refused instead.
            return -1;
        }
    }
    return -1;
}

namespace {

// gdk-pixbuf shows a PNG or JPEG cut short as a whole picture with the rest blank: only
// data that reaches the format's end mark is a picture.
bool reachesItsEnd(const std::string& b, long long maxPixels) {
    switch (detectImageFormat(b)) {
    case ImageFormat::PNG: {
        // Chunks from byte 8: length, type, data, CRC; the last is IEND.
        std::size_t i = 8;
        while (i + 12 <= b.size()) {
            const std::size_t length = (std::size_t(static_cast<unsigned char>(b[i])) << 24) |
                                       (std::size_t(static_cast<unsigned char>(b[i + 1])) << 16) |
                                       (std::size_t(static_cast<unsigned char>(b[i + 2])) << 8) |
                                       std::size_t(static_cast<unsigned char>(b[i + 3]));
            if (length > b.size() - i - 12) return false;
            if (b.compare(i + 4, 4, "IEND") == 0) return true;
            i += 12 + length;
        }
        return false;
    }
    case ImageFormat::JPEG:
        return b.find("\xFF\xD9", 2) != std::string::npos;
    case ImageFormat::GIF: {
        // gdk-pixbuf decodes every frame before any cap can apply: the count is read first.
        const int frames = gifFrameCount(b, maxPixels);
        return frames >= 0 && frames <= Image::kMaxGifFrames;
    }
    default:
        return true;  // left to the decoder
    }
}

struct Limits {
    long long maxPixels;
    bool tooLarge = false;
    // A box in pixels to decode no larger than (none when empty), and the picture's own sides.
    Size box{};
    bool cover = false;
    int width = 0, height = 0;
};

// The factor (at most 1) that fits the picture into the box, or covers it, turned either way.
double boxFactor(const Limits& lim, int w, int h) {
    auto factor = [&](double bw, double bh) {
        return lim.cover ? std::max(bw / w, bh / h) : std::min(bw / w, bh / h);
    };
    return std::min(1.0, std::max(factor(lim.box.width, lim.box.height), factor(lim.box.height, lim.box.width)));
}

// A loader fed the whole of `bytes` in one write and closed; null when gdk-pixbuf refuses
// them or they pass the limits.
GdkPixbufLoader* feedLoader(const std::string& bytes, Limits& limits) {
    if (bytes.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // Too large: a zero size tells the decoder to stop before it allocates the pixels.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                         auto* lim = static_cast<Limits*>(data);
                         if (w > Image::kMaxDecodedSide || h > Image::kMaxDecodedSide ||
                             static_cast<long long>(w) * h > lim->maxPixels) {
                             lim->tooLarge = true;
                             gdk_pixbuf_loader_set_size(l, 0, 0);
                             return;
                         }
                         lim->width = w;
                         lim->height = h;
                         if (w > 0 && h > 0 && lim->box.width > 0 && lim->box.height > 0) {
                             if (const double f = boxFactor(*lim, w, h); f < 1) {
                                 gdk_pixbuf_loader_set_size(l, std::max(1, int(std::lround(w * f))),
                                                            std::max(1, int(std::lround(h * f))));
                             }
                         }
                     }),
                     &limits);
    GError* err = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &err);
    if (err) g_clear_error(&err);
    bool closed = gdk_pixbuf_loader_close(loader, &err);
    if (err) g_clear_error(&err);
    if (!ok || !closed || limits.tooLarge) {
        g_object_unref(loader);
        return nullptr;
    }
    return loader;
}

// The same, for data that reaches its end mark within the caps only.
GdkPixbufLoader* loadAll(const std::string& bytes, Limits& limits) {
    return reachesItsEnd(bytes, limits.maxPixels) ? feedLoader(bytes, limits) : nullptr;
}

// Frames of the animation as gdk-pixbuf itself counts them: stepped by each frame's own
// delay from a fixed start until it says the frame is its last. At most `most`.
int pixbufFrameCount(GdkPixbufAnimation* animation, int most) {
    if (!animation) return 0;
    if (gdk_pixbuf_animation_is_static_image(animation)) return 1;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal at{0, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &at);
    int count = 1;
    while (count < most && !gdk_pixbuf_animation_iter_on_currently_loading_frame(iter)) {
        const int delayMs = gdk_pixbuf_animation_iter_get_delay_time(iter);
        if (delayMs <= 0) break;
        g_time_val_add(&at, static_cast<glong>(delayMs) * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &at);
        ++count;
    }
    g_object_unref(iter);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return count;
}

std::shared_ptr<Image> imageFromPixbuf(GdkPixbuf* pb, double scale) {
    GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pb);
    std::shared_ptr<Image> result;
    // Orientation may swap the sides; a surface that cannot be made is a failed decode.
    if (cairo_surface_t* s = surfaceFromPixbuf(oriented ? oriented : pb)) {
        result = imageFromSurface(s, scale, !gdk_pixbuf_get_has_alpha(pb));
    }
    if (oriented) g_object_unref(oriented);
    return result;
}

}  // namespace

std::shared_ptr<Image> Image::fromData(const std::string& bytes, double scale, long long maxPixels) {
    Limits limits{maxPixels};
    GdkPixbufLoader* loader = loadAll(bytes, limits);
    if (!loader) return nullptr;
    std::shared_ptr<Image> result;
    if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) result = imageFromPixbuf(pb, scale);
    g_object_unref(loader);
    return result;
}

std::shared_ptr<Image> Image::fromDataWithin(const std::string& bytes, Size box, bool cover, double scale,
                                             long long maxPixels) {
    Limits limits{maxPixels};
    limits.box = box;
    limits.cover = cover;
    GdkPixbufLoader* loader = loadAll(bytes, limits);
    if (!loader) return nullptr;
    std::shared_ptr<Image> result;
    if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) {
        // Fewer pixels for the same points: the scale falls by what the decoder took off.
        const double shrunk = limits.width > 0 ? double(gdk_pixbuf_get_width(pb)) / limits.width : 1;
        result = imageFromPixbuf(pb, (scale > 0 ? scale : 1) * (shrunk > 0 ? shrunk : 1));
    }
    g_object_unref(loader);
    return result;
}

std::vector<Image::Frame> Image::framesFromData(const std::string& bytes, double scale, long long maxPixels) {
    Limits limits{maxPixels};
    GdkPixbufLoader* loader = loadAll(bytes, limits);
    if (!loader) return {};
    std::vector<Frame> frames;
    GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
    if (animation && !gdk_pixbuf_animation_is_static_image(animation)) {
        // The iterator composes each frame over the ones before; it is stepped by each
        // frame's own delay from a fixed start, never by the clock, and stops at the frame
        // gdk-pixbuf calls its last, so no frame comes twice.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GTimeVal at{0, 0};
        GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &at);
        long long pixels = 0;
        for (int i = 0; i < kMaxGifFrames; ++i) {
            GdkPixbuf* pb = gdk_pixbuf_animation_iter_get_pixbuf(iter);
            const int delayMs = gdk_pixbuf_animation_iter_get_delay_time(iter);
            if (!pb) break;
            pixels += static_cast<long long>(gdk_pixbuf_get_width(pb)) * gdk_pixbuf_get_height(pb);
            if (pixels > kMaxAnimationPixels && !frames.empty()) break;
            auto image = imageFromPixbuf(pb, scale);
            if (!image) break;
            frames.push_back({image, delayMs > 0 ? delayMs / 1000.0 : 0.1});
            if (delayMs <= 0 || gdk_pixbuf_animation_iter_on_currently_loading_frame(iter)) break;
            g_time_val_add(&at, static_cast<glong>(delayMs) * 1000);
            gdk_pixbuf_animation_iter_advance(iter, &at);
        }
        g_object_unref(iter);
        G_GNUC_END_IGNORE_DEPRECATIONS
    } else if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) {
        if (auto image = imageFromPixbuf(pb, scale)) frames.push_back({image, 0});
    }
    g_object_unref(loader);
    return frames;
}

int decodedGifFrameCount(const std::string& bytes, int most) {
    if (detectImageFormat(bytes) != ImageFormat::GIF) return -1;
    Limits limits{Image::kMaxDecodedPixels};
    GdkPixbufLoader* loader = feedLoader(bytes, limits);
    if (!loader) return -1;
    const int count = pixbufFrameCount(gdk_pixbuf_loader_get_animation(loader), most);
    g_object_unref(loader);
    return count;
}

namespace {

// A packaged picture: a PNG is decoded straight into its surface, `shrink` times smaller on
// each side; anything else, and a PNG that path leaves, takes the loader's, whole.
std::shared_ptr<Image> decodeResource(const std::string& path, double scale, int shrink) {
    auto data = readFile(path);
    if (!data) return nullptr;
    if (detectImageFormat(*data) == ImageFormat::PNG && reachesItsEnd(*data, Image::kMaxDecodedPixels)) {
        bool alpha = false;
        if (cairo_surface_t* s = surfaceFromPNG(*data, Image::kMaxDecodedPixels, alpha, &shrink)) {
            // The same points in fewer pixels.
            return imageFromSurface(s, scale / shrink, !alpha);
        }
    }
    return Image::fromData(*data, scale);
}

double gNamedDensity = 0;  // under gMutex

}  // namespace

std::shared_ptr<Image> Image::fromFile(const std::string& path, double scale) {
    auto data = readFile(path);
    if (!data) return nullptr;
    return fromData(*data, scale);
}

std::shared_ptr<Image> Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    {
        std::lock_guard lock(gMutex);
        auto it = gCache.find(name);
        if (it != gCache.end()) return it->second;
    }
    namespace fs = std::filesystem;
    fs::path root = resourceRoot();
    fs::path given(name);
    std::string ext = given.extension().string();
    std::string stem = (given.parent_path() / given.stem()).string();
    if (ext.empty() || (ext != ".png" && ext != ".jpg" && ext != ".jpeg")) {
        stem = name;
        ext = ".png";
    }
    int screenScale = int(std::lround(device::mainScreenProfile().scale));
    std::vector<std::pair<std::string, double>> candidates;
    candidates.push_back({stem + "@" + std::to_string(screenScale) + "x" + ext, double(screenScale)});
    for (int s : {2, 3}) candidates.push_back({stem + "@" + std::to_string(s) + "x" + ext, double(s)});
    candidates.push_back({stem + ext, 1.0});
    candidates.push_back({name, 1.0});
    double density = 0;
    {
        std::lock_guard lock(gMutex);
        density = gNamedDensity;
    }
    for (auto& [file, scale] : candidates) {
        fs::path p = root / file;
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) continue;
        int shrink = 1;
        if (density > 0 && scale > density) {
            const double n = scale / density;
            if (std::abs(n - std::round(n)) < 1e-9) shrink = int(std::lround(n));
        }
        auto img = decodeResource(p.string(), scale, shrink);
        if (!img) continue;
        img->impl_->name = name;
        std::lock_guard lock(gMutex);
        gCache[name] = img;
        return img;
    }
    return nullptr;
}

Size Image::size() const {
    return {pixelWidth() / impl_->scale, pixelHeight() / impl_->scale};
}
double Image::scale() const { return impl_->scale; }
int Image::pixelWidth() const { return cairo_image_surface_get_width(impl_->surface); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(impl_->surface); }
bool Image::isOpaque() const { return impl_->opaque; }
const std::string& Image::name() const { return impl_->name; }

Color Image::pixelAt(int px, int py) const {
    if (px < 0 || py < 0 || px >= pixelWidth() || py >= pixelHeight()) return Color::clear();
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    int stride = cairo_image_surface_get_stride(impl_->surface);
    uint32_t v = reinterpret_cast<const uint32_t*>(data + py * stride)[px];
    bool hasAlpha = cairo_image_surface_get_format(impl_->surface) == CAIRO_FORMAT_ARGB32;
    double a = hasAlpha ? ((v >> 24) & 255) : 255;
    double r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    if (a == 0) return Color::clear();
    return {r / a, g / a, b / a, a / 255.0};
}

std::string Image::encodePNG() const {
    std::string out;
    cairo_surface_write_to_png_stream(impl_->surface, appendToString, &out);
    return out;
}

std::string Image::encodeJPEG(int quality) const {
    GdkPixbuf* pb = pixbufFromSurface(impl_->surface, true);
    gchar* buf = nullptr;
    gsize len = 0;
    GError* err = nullptr;
    std::string q = std::to_string(std::clamp(quality, 0, 100));
    std::string out;
    if (gdk_pixbuf_save_to_buffer(pb, &buf, &len, "jpeg", &err, "quality", q.c_str(), nullptr)) {
        out.assign(buf, len);
        g_free(buf);
    }
    if (err) g_clear_error(&err);
    g_object_unref(pb);
    return out;
}

bool Image::writePNG(const std::string& path) const {
    return cairo_surface_write_to_png(impl_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

ImageFormat detectImageFormat(const std::string& b) {
    auto starts = [&](const char* sig, size_t n, size_t at = 0) {
        return b.size() >= at + n && b.compare(at, n, sig, n) == 0;
    };
    if (starts("\x89PNG", 4)) return ImageFormat::PNG;
    if (starts("\xFF\xD8\xFF", 3)) return ImageFormat::JPEG;
    if (starts("GIF8", 4)) return ImageFormat::GIF;
    if (starts("ftyp", 4, 4) && b.size() >= 12) {
        std::string brand = b.substr(8, 4);
        if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx") return ImageFormat::HEIC;
        if (brand == "mif1" || brand == "msf1") return ImageFormat::HEIF;
    }
    return ImageFormat::Unknown;
}

std::string resourceRoot() {
    std::lock_guard lock(gMutex);
    if (gRoot) return *gRoot;
    namespace fs = std::filesystem;
    if (const char* src = std::getenv("KELVO_SOURCE_DIR"); src && *src) {
        return (fs::path(src) / "resources").string();
    }
    fs::path dir = exeDir();
    std::error_code ec;
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        if (fs::is_directory(p / "resources", ec)) return (p / "resources").string();
        if (p == p.parent_path()) break;
    }
    return (dir / "resources").string();
}

void setResourceRoot(const std::string& path) {
    std::lock_guard lock(gMutex);
    gRoot = path;
    gCache.clear();
}

void clearImageCache() {
    std::lock_guard lock(gMutex);
    gCache.clear();
}
void setNamedImageDensity(double pixelsPerPoint) {
    std::lock_guard lock(gMutex);
    gNamedDensity = pixelsPerPoint > 0 ? pixelsPerPoint : 0;
    gCache.clear();
}

}  // namespace graphics

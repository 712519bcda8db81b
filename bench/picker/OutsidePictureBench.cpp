// Decoding an outside picture in the media helper against the anchor, bare gdk-pixbuf
// decoding the same bytes in-process the plain way: a loader fed the whole file, scaled to
// the same box as it decodes (size-prepared), its pixels turned into a cairo surface, every
// frame of an animation stepped by its delays and kept until the picture is done. The project: MediaHelper::decodePicture with
// the same request, in a running helper that has decoded only this kind ("first kind": the
// helper started and given one such picture before the round), in one kept after every
// other kind ("after others", as the client keeps it), and started again for each picture
// as after a refused one ("fresh"). Then 20 animated ads queued at once through the
// client's decoder on the main loop, against the same 20 decoded in-process on one thread
// and posted to the loop: the time until all are in, and the loop's longest gap between
// the ticks of a 1 ms timer against the same loop left idle. Rounds alternate, anchor
// first; printed: medians and the min / median / max of project time over anchor time.

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/LoopGap.h"
#include "bench/support/Rounds.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/OutsidePicture.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/picker/OutsidePictures.h"
#include "tests/platform/graphics/HeifSample.h"
#include "tests/support/PictureFiles.h"

namespace {

struct Box {
    int width, height;
    bool cover;
};

cairo_surface_t* surfaceOf(GdkPixbuf* pb) {
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb), n = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const guchar* p = src + y * stride;
        auto* q = reinterpret_cast<uint32_t*>(dst + y * dstride);
        for (int x = 0; x < w; ++x, p += n) {
            const uint32_t a = alpha ? p[3] : 255;
            q[x] = (a << 24) | (p[0] * a / 255 << 16) | (p[1] * a / 255 << 8) | (p[2] * a / 255);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// Bare gdk-pixbuf: the frames' pixel count, 0 when it failed.
long long bareDecode(const std::string& bytes, Box box, bool animated) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (!animated) {
        g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                             const auto* b = static_cast<const Box*>(data);
                             auto f = [&](double bw, double bh) {
                                 return b->cover ? std::max(bw / w, bh / h) : std::min(bw / w, bh / h);
                             };
                             const double k = std::min(1.0, std::max(f(b->width, b->height), f(b->height, b->width)));
                             if (k < 1) gdk_pixbuf_loader_set_size(l, int(std::lround(w * k)), int(std::lround(h * k)));
                         }),
                         &box);
    }
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    long long pixels = 0;
    if (!animated) {
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) {
            cairo_surface_t* s = surfaceOf(pb);
            pixels = (long long)cairo_image_surface_get_width(s) * cairo_image_surface_get_height(s);
            cairo_surface_destroy(s);
        }
    } else if (GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GTimeVal at{0, 0};
        GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &at);
        // Every frame is kept until the picture is done, as a decode that hands them over keeps them.
        std::vector<cairo_surface_t*> frames;
        for (int i = 0; i < 1000; ++i) {
            cairo_surface_t* s = surfaceOf(gdk_pixbuf_animation_iter_get_pixbuf(iter));
            pixels += (long long)cairo_image_surface_get_width(s) * cairo_image_surface_get_height(s);
            frames.push_back(s);
            const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
            if (delay <= 0 || gdk_pixbuf_animation_iter_on_currently_loading_frame(iter)) break;
            g_time_val_add(&at, delay * 1000L);
            gdk_pixbuf_animation_iter_advance(iter, &at);
        }
        g_object_unref(iter);
        for (cairo_surface_t* s : frames) cairo_surface_destroy(s);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    g_object_unref(loader);
    return pixels;
}

// Bare libheif and gdk-pixbuf: a HEIC decoded to RGB and saved as JPEG at quality 100, in
// process; the JPEG's size, 0 when it failed.
std::size_t bareJpegFromHeic(const std::string& bytes) {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    std::size_t size = 0;
    if (heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code == heif_error_Ok) {
        int stride = 0;
        const uint8_t* rgb = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        GdkPixbuf* pb = gdk_pixbuf_new_from_data(rgb, GDK_COLORSPACE_RGB, FALSE, 8,
                                                 heif_image_get_width(image, heif_channel_interleaved),
                                                 heif_image_get_height(image, heif_channel_interleaved), stride, nullptr,
                                                 nullptr);
        gchar* jpeg = nullptr;
        gsize length = 0;
        if (gdk_pixbuf_save_to_buffer(pb, &jpeg, &length, "jpeg", nullptr, "quality", "100", nullptr)) size = length;
        g_free(jpeg);
        g_object_unref(pb);
        heif_image_release(image);
    }
    if (handle) heif_image_handle_release(handle);
    heif_context_free(ctx);
    return size;
}

std::shared_ptr<graphics::Image> photo(int w, int h) {
    return graphics::Image::create({double(w), double(h)}, 1, true, [&](graphics::Canvas& c) {
        for (int i = 0; i < 24; ++i) {
            c.fillRect({double(i * w / 24), double((i * 37) % h), w / 6.0, h / 5.0},
                       graphics::Color::rgba((i % 5) / 4.0, (i % 3) / 2.0, (i % 7) / 6.0, 1));
        }
    });
}

}  // namespace

int main() {
    foundation::MainLoop::shared().useRealClock();
    struct Case {
        const char* name;
        std::string bytes;
        Box box;
        bool animated;
    };
    const Case cases[] = {
        {"web picture: 1920 x 1440 JPEG covering a 750 x 500 view", photo(1920, 1440)->encodeJPEG(85), {750, 500, true}, false},
        {"launch ad: 750 x 1334 PNG, its own size", photo(750, 1334)->encodePNG(), {750, 1334, true}, false},
        {"animated ad: 375 x 667 GIF of 12 frames", testsupport::gif(375, 667, [] {
             std::vector<testsupport::GifFrame> frames;
             for (int i = 0; i < 12; ++i) frames.push_back({0, 0, 375, 667, 1, 10, std::uint8_t(1 + i % 3)});
             return frames;
         }()), {750, 1334, true}, true},
    };
    const int rounds = benchsupport::rounds();
    const int repeats = 10;
    std::printf("anchor: bare gdk-pixbuf in-process (loader scaled to the box, pixels to a cairo surface, every frame kept until the picture is done);"
                " project: the media helper's decode of the same request, %d pictures a round\n",
                repeats);
    picker::MediaHelper warm;
    // gdk-pixbuf loads its modules once per process: not a picture's cost.
    for (const auto& c : cases) bareDecode(c.bytes, c.box, c.animated);
    for (const auto& c : cases) {
        graphics::OutsidePictureRequest request;
        request.box = {double(c.box.width), double(c.box.height)};
        request.cover = c.box.cover;
        request.animated = c.animated;
        auto anchor = [&] {
            return benchsupport::timed([&] {
                for (int i = 0; i < repeats; ++i) bareDecode(c.bytes, c.box, c.animated);
            });
        };
        // A running helper that has decoded this kind only: started, and given one such
        // picture, before the round is timed.
        auto first = benchsupport::alternate(rounds, anchor, [&] {
            picker::MediaHelper fresh;
            if (fresh.decodePicture(c.bytes, request).frames.empty()) return 0.0;
            return benchsupport::timed([&] {
                for (int i = 0; i < repeats; ++i) fresh.decodePicture(c.bytes, request);
            });
        });
        benchsupport::printCost(std::string(c.name) + ", first kind in a running helper", first, "goal: 1.3 at most");
    }
    for (const auto& c : cases) {
        graphics::OutsidePictureRequest request;
        request.box = {double(c.box.width), double(c.box.height)};
        request.cover = c.box.cover;
        request.animated = c.animated;
        if (bareDecode(c.bytes, c.box, c.animated) <= 0 || warm.decodePicture(c.bytes, request).frames.empty()) {
            std::printf("%s: does not decode\n", c.name);
            return 1;
        }
        auto anchor = [&] {
            return benchsupport::timed([&] {
                for (int i = 0; i < repeats; ++i) bareDecode(c.bytes, c.box, c.animated);
            });
        };
        auto paired = benchsupport::alternate(rounds, anchor, [&] {
            return benchsupport::timed([&] {
                for (int i = 0; i < repeats; ++i) warm.decodePicture(c.bytes, request);
            });
        });
        benchsupport::printCost(std::string(c.name) + ", running helper after other kinds", paired, "goal: 1.3 at most");
        auto fresh = benchsupport::alternate(rounds, anchor, [&] {
            return benchsupport::timed([&] {
                for (int i = 0; i < repeats; ++i) picker::MediaHelper().decodePicture(c.bytes, request);
            });
        });
        benchsupport::printCost(std::string(c.name) + ", fresh helper", fresh, "the helper's start on top");
    }

    // A photo picked for upload: HEIC to JPEG in the helper, the bytes sent there and back.
    const std::string heic = makeHeicSample(4032, 3024, 10, 200, 30);
    if (bareJpegFromHeic(heic) == 0 || warm.jpegFromHeif(heic).jpeg.empty()) {
        std::printf("the HEIC photo does not convert\n");
        return 1;
    }
    std::printf("anchor: bare libheif decode and gdk-pixbuf JPEG save in-process; project: the helper's conversion\n");
    auto heicAnchor = [&] { return benchsupport::timed([&] { bareJpegFromHeic(heic); }); };
    benchsupport::printCost("upload photo: 4032 x 3024 HEIC to JPEG, warm helper",
                            benchsupport::alternate(rounds, heicAnchor,
                                                    [&] { return benchsupport::timed([&] { warm.jpegFromHeif(heic); }); }),
                            "a little over the anchor");

    // 20 animated ads at once through the client's decoder, answered on the main loop.
    const Case& ad = cases[2];
    constexpr int kQueued = 20;
    graphics::OutsidePictureRequest adRequest;
    adRequest.box = {double(ad.box.width), double(ad.box.height)};
    adRequest.cover = ad.box.cover;
    adRequest.animated = true;
    picker::installOutsidePictureDecoder();
    const auto adBytes = std::make_shared<const std::string>(ad.bytes);
    auto queued = [&](bool project, double& gap) {
        int done = 0;
        std::thread worker;
        const double seconds = benchsupport::timed([&] {
            gap = benchsupport::longestGapUntil(
                [&] {
                    if (project) {
                        for (int i = 0; i < kQueued; ++i)
                            graphics::decodeOutsidePicture(adBytes, adRequest,
                                                           [&](std::vector<graphics::Image::Frame>) { ++done; });
                        return;
                    }
                    worker = std::thread([&] {
                        for (int i = 0; i < kQueued; ++i) {
                            bareDecode(ad.bytes, ad.box, true);
                            foundation::post([&] { ++done; });
                        }
                    });
                },
                [&] { return done == kQueued; });
        });
        if (worker.joinable()) worker.join();
        return seconds;
    };
    // The helper is running before the rounds, as after the client's first picture.
    double gap = 0;
    queued(true, gap);
    std::vector<double> gapOver;
    benchsupport::Paired gaps;
    auto all = benchsupport::alternate(rounds, [&] { return queued(false, gap); }, [&] {
        const double idle = benchsupport::longestGapUntil(nullptr, [&, until = benchsupport::Clock::now() +
                                                                  std::chrono::milliseconds(300)] {
            return benchsupport::Clock::now() >= until;
        });
        double busy = 0;
        const double seconds = queued(true, busy);
        gaps.anchor.push_back(idle);
        gaps.project.push_back(busy);
        gapOver.push_back((busy - idle) * 1e3);
        return seconds;
    });
    benchsupport::printCost("20 animated ads queued at once, until all are in (anchor: one thread in-process)", all,
                            "goal: 1.3 at most");
    const auto over = benchsupport::spread(gapOver);
    std::printf("20 animated ads queued at once, the main loop's longest gap: idle %.2f ms, while decoding %.2f ms "
                "(medians); over idle min %.2f median %.2f max %.2f ms (goal: 16 at most)\n",
                benchsupport::spread(gaps.anchor).median * 1e3, benchsupport::spread(gaps.project).median * 1e3,
                over.min, over.median, over.max);
    return 0;
}

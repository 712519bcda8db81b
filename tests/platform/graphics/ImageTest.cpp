#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageImpl.h"
#include "tests/support/PictureFiles.h"
#include "platform/ui/Screen.h"
#include "tests/platform/graphics/GifSample.h"
#include "tests/support/TestSupport.h"

using namespace graphics;

namespace {

std::shared_ptr<Image> quadrants() {
    return Image::create({4, 4}, 1, false, [](Canvas& c) {
        c.fillRect({0, 0, 2, 2}, Color::rgba(1, 0, 0, 1));
        c.fillRect({2, 0, 2, 2}, Color::rgba(0, 1, 0, 1));
        c.fillRect({0, 2, 2, 2}, Color::rgba(0, 0, 1, 0.5));
    });
}

TEST(Image, PngRoundTripKeepsPixelsAndAlpha) {
    auto img = quadrants();
    std::string png = img->encodePNG();
    EXPECT_EQ(detectImageFormat(png), ImageFormat::PNG);
    auto back = Image::fromData(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 4);
    EXPECT_EQ(back->pixelAt(0, 0), Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(back->pixelAt(3, 1), Color::rgba(0, 1, 0, 1));
    Color half = back->pixelAt(1, 3);
    EXPECT_NEAR(half.blue, 1, 0.01);
    EXPECT_NEAR(half.alpha, 0.5, 0.01);
    EXPECT_EQ(back->pixelAt(3, 3).alpha, 0);
    EXPECT_EQ(back->pixelAt(9, 9), Color::clear());
}

TEST(Image, JpegIsOpaqueOnWhite) {
    auto img = Image::create({16, 16}, 1, false, [](Canvas& c) { c.fillRect({0, 0, 8, 16}, Color::rgba(0, 0, 0, 1)); });
    std::string jpg = img->encodeJPEG(95);
    EXPECT_EQ(detectImageFormat(jpg), ImageFormat::JPEG);
    auto back = Image::fromData(jpg);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isOpaque());
    EXPECT_LT(back->pixelAt(2, 8).red, 0.1);
    EXPECT_GT(back->pixelAt(13, 8).red, 0.9);  // transparent became white
}

TEST(Image, BadDataAndFormats) {
    EXPECT_EQ(Image::fromData(""), nullptr);
    EXPECT_EQ(Image::fromData("not an image at all"), nullptr);
    std::string heic = std::string("\0\0\0\x18", 4) + "ftypheic" + std::string(8, '\0');
    EXPECT_EQ(detectImageFormat(heic), ImageFormat::HEIC);
    std::string heif = std::string("\0\0\0\x18", 4) + "ftypmif1" + std::string(8, '\0');
    EXPECT_EQ(detectImageFormat(heif), ImageFormat::HEIF);
    EXPECT_EQ(detectImageFormat("GIF89a"), ImageFormat::GIF);
    EXPECT_EQ(detectImageFormat("xx"), ImageFormat::Unknown);
}

// A PNG of the given size, as a photo or a hostile server would send it.
std::string pngOfSize(int w, int h) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, w, h);
    gdk_pixbuf_fill(pb, 0xff000000);
    gchar* buf = nullptr;
    gsize len = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &len, "png", nullptr, nullptr));
    std::string out(buf, len);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

// A GIF whose screen and one frame are w x h, two colours, no pixel data.
std::string gifOfSize(unsigned w, unsigned h) {
    auto le = [](unsigned v) { return std::string{char(v & 255), char(v >> 8)}; };
    std::string g = "GIF89a" + le(w) + le(h) + std::string("\x80\0\0", 3) + std::string("\0\0\0\xff\xff\xff", 6);
    g += "\x2c" + le(0) + le(0) + le(w) + le(h) + std::string("\0", 1);
    g += std::string("\x02\x01\x2c\0\x3b", 5);  // clear and end codes, trailer
    return g;
}

TEST(Image, ImagesPastTheSizeCapAreRefusedAtTheHeader) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"png 32768 x 1", pngOfSize(32768, 1)},
        {"png 1 x 32768", pngOfSize(1, 32768)},
        {"gif 65025 x 1", gifOfSize(65025, 1)},
        {"gif 65535 x 65535", gifOfSize(65535, 65535)},
    };
    for (const auto& c : cases) EXPECT_EQ(Image::fromData(c.bytes), nullptr) << c.name;
    // The largest side a surface takes still decodes.
    auto edge = Image::fromData(pngOfSize(32767, 1));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->pixelWidth(), 32767);
    EXPECT_EQ(edge->pixelAt(32766, 0), Color::rgba(1, 0, 0, 1));
}

TEST(Image, NamedImagesPreferTheScreenScale) {
    std::string root = testsupport::makeTempDir("res");
    auto two = Image::create({3, 2}, 2, false, [](Canvas& c) { c.fillRect({0, 0, 3, 2}, Color::rgba(1, 0, 0, 1)); });
    auto three = Image::create({3, 2}, 3, false, [](Canvas& c) { c.fillRect({0, 0, 3, 2}, Color::rgba(0, 0, 1, 1)); });
    ASSERT_TRUE(two->writePNG(root + "/dot@2x.png"));
    ASSERT_TRUE(three->writePNG(root + "/dot@3x.png"));
    std::filesystem::create_directories(root + "/Kit.bundle");
    ASSERT_TRUE(two->writePNG(root + "/Kit.bundle/mark@2x.png"));
    setResourceRoot(root);
    ui::mainScreenProfile() = ui::ScreenProfile::width375();
    auto a = Image::named("dot.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->scale(), 2);
    EXPECT_EQ(a->size(), Size(3, 2));
    EXPECT_EQ(a->name(), "dot.png");
    EXPECT_EQ(Image::named("dot.png"), a);  // cached
    clearImageCache();
    ui::mainScreenProfile() = ui::ScreenProfile::width414();
    auto b = Image::named("dot");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->scale(), 3);
    EXPECT_EQ(b->pixelAt(0, 0), Color::rgba(0, 0, 1, 1));
    EXPECT_TRUE(Image::named("Kit.bundle/mark.png"));
    EXPECT_EQ(Image::named("missing"), nullptr);
    ui::mainScreenProfile() = ui::ScreenProfile::width375();
    setResourceRoot(testsupport::sourceDir() + "/resources");
    // The project's own resources are there.
    auto logo = Image::named("logo.png");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->size(), Size(38, 42));
    EXPECT_TRUE(Image::named("HUD.bundle/error.png"));
}

}  // namespace

namespace {

const std::array<std::array<std::uint8_t, 3>, 4> kPalette{{{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}}};

// Two frames, red for 0.1 s then blue for 0.3 s.
std::string redThenBlue(int w = 6, int h = 4) {
    const std::size_t n = std::size_t(w) * std::size_t(h);
    return testsupport::gifSample(w, h, kPalette,
                                  {{std::vector<std::uint8_t>(n, 0), 10}, {std::vector<std::uint8_t>(n, 1), 30}});
}

TEST(Image, GifFramesComeWithTheirDelays) {
    const auto frames = Image::framesFromData(redThenBlue());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].image->pixelWidth(), 6);
    EXPECT_EQ(frames[0].image->pixelAt(3, 2), Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(frames[1].image->pixelAt(3, 2), Color::rgba(0, 0, 1, 1));
    EXPECT_DOUBLE_EQ(frames[0].delay, 0.1);
    EXPECT_DOUBLE_EQ(frames[1].delay, 0.3);

    const auto still = Image::framesFromData(quadrants()->encodePNG());
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].image->pixelAt(0, 0), Color::rgba(1, 0, 0, 1));
}

// A picture cut short is no picture: gdk-pixbuf alone shows what arrived over a blank rest.
TEST(Image, PicturesCutShortAreRefused) {
    auto big = Image::create({600, 400}, 1, true, [](Canvas& c) {
        for (int i = 0; i < 600; i += 7) c.fillRect({double(i), 0, 3, 400}, Color::rgba(i / 600.0, 0.5, 0.2, 1));
    });
    const std::string png = big->encodePNG();
    const std::string jpeg = big->encodeJPEG(80);
    const std::string gif = redThenBlue(60, 40);
    struct Row {
        const char* name;
        std::string bytes;
    };
    const Row rows[] = {
        {"PNG cut after 100 bytes", png.substr(0, 100)},
        {"PNG cut in half", png.substr(0, png.size() / 2)},
        {"PNG without its last byte", png.substr(0, png.size() - 1)},
        {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2)},
        {"GIF without its trailer", gif.substr(0, gif.size() - 1)},
        {"GIF cut in its second frame", gif.substr(0, gif.size() - 20)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(Image::fromData(row.bytes));
        EXPECT_TRUE(Image::framesFromData(row.bytes).empty());
    }
    for (const auto* whole : {&png, &jpeg, &gif}) EXPECT_TRUE(Image::fromData(*whole));
}

// Frames of one pixel cost the decoder per frame, not per pixel: the count is the bound.
TEST(Image, GifOfTooManyFramesIsRefusedBeforeDecoding) {
    auto framesOf = [](int count) {
        return testsupport::gifSample(1, 1, kPalette, std::vector<std::pair<std::vector<std::uint8_t>, int>>(
                                                          std::size_t(count), {std::vector<std::uint8_t>{1}, 1}));
    };
    const std::string most = framesOf(Image::kMaxGifFrames), tooMany = framesOf(Image::kMaxGifFrames + 1);
    EXPECT_TRUE(Image::fromData(most));
    EXPECT_FALSE(Image::framesFromData(most).empty());
    EXPECT_FALSE(Image::fromData(tooMany));
    EXPECT_TRUE(Image::framesFromData(tooMany).empty());
}

// GIF blocks of 1 x 1 frames over a four-colour table, for files whose blocks are read two ways.
std::string gifHeader() {
    std::string out("GIF89a\x01\x00\x01\x00\x81\x00\x00", 13);
    for (const auto& c : kPalette) out.append({char(c[0]), char(c[1]), char(c[2])});
    return out;
}

// A frame of one pixel of `colour` shown for 0.1 s: its picture data is one sub-block of
// `dataBytes` bytes, the codes (clear, colour, end) first and filler after.
std::string pixelFrame(int colour, std::size_t dataBytes = 2) {
    std::string out("\x21\xF9\x04\x04\x0A\x00\x00\x00", 8);
    out += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02", 11);
    const unsigned codes = 4u | unsigned(colour) << 3 | 5u << 6;
    std::string data(dataBytes, '\xAA');
    data[0] = char(codes & 255);
    data[1] = char(codes >> 8);
    out += char(dataBytes);
    out += data;
    out += '\0';
    return out;
}

// `n` frames that gdk-pixbuf decodes behind a graphic control extension whose first
// sub-block is empty ("21 F9 00"): it reads on through the next chain of sub-blocks. Read
// as if that empty block ended the extension, the same bytes are one frame whose picture
// data spans the rest, the n frames included.
std::string framesBehindAnEmptyBlock(int n) {
    std::string hidden = std::string("\x21\xF9\x00", 3);
    // For gdk-pixbuf a 44-byte sub-block and the end of the chain; for the other reading a
    // frame descriptor, a code size and a 134-byte sub-block that runs on into the frames.
    std::string head(46, '\0');
    head[0] = 0x2C;
    head[5] = head[7] = 1;
    head[10] = 2;
    head[11] = char(134);
    hidden += head;
    const std::size_t framesAt = hidden.size();
    for (int i = 0; i < n; ++i) hidden += pixelFrame(i % 4, 235);  // 256 bytes each
    // That reading's sub-block lengths sit in the frames' filler, 256 bytes apart; the last
    // ends where the last frame's picture data ends.
    for (int i = 0; i < n; ++i) hidden[framesAt + 256 * std::size_t(i) + 100] = char(i + 1 < n ? 255 : 154);
    return gifHeader() + hidden + ";";
}

// Two frames, an application extension with an empty first sub-block, then a chain that
// reads as a frame when the empty block is taken as the extension's end, then two frames.
std::string aFrameInsideAnEmptyBlockChain() {
    std::string chain = pixelFrame(2).substr(8);  // 15 bytes: no graphic control
    chain += std::string("\x21\xFE\x1B", 3) + std::string(27, 'c') + std::string(1, '\0');
    // gdk-pixbuf: one 44-byte sub-block (from the descriptor's 0x2C) and the chain's end.
    return gifHeader() + pixelFrame(0) + pixelFrame(1) + std::string("\x21\xFF\x00", 3) + chain + pixelFrame(3) +
           pixelFrame(0) + ";";
}

// The frame count read before decoding is gdk-pixbuf's own: frames hidden from another
// reading of extensions with an empty first sub-block count (so the cap holds), and frames
// that only that reading sees do not (so no frame repeats).
TEST(Image, GifFramesAreCountedAsGdkPixbufReadsThem) {
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<int> colours;  // frame by frame, as decoded
    };
    const Row rows[] = {
        {"three frames behind 21 F9 00", framesBehindAnEmptyBlock(3), {0, 1, 2}},
        {"two frames, 21 F9 00 00, two frames",
         gifHeader() + pixelFrame(0) + pixelFrame(1) + std::string("\x21\xF9\x00\x00", 4) + pixelFrame(2) +
             pixelFrame(3) + ";",
         {0, 1, 2, 3}},
        {"two frames, 21 FF 00 03 xyz 00, two frames",
         gifHeader() + pixelFrame(0) + pixelFrame(1) + std::string("\x21\xFF\x00\x03xyz\x00", 8) + pixelFrame(2) +
             pixelFrame(3) + ";",
         {0, 1, 2, 3}},
        {"a frame read into the chain after 21 FF 00", aFrameInsideAnEmptyBlockChain(), {0, 1, 3, 0}},
        {"two frames, a comment with an empty first sub-block, two frames",
         gifHeader() + pixelFrame(0) + pixelFrame(1) + std::string("\x21\xFE\x00", 3) + pixelFrame(2) + pixelFrame(3) +
             ";",
         {0, 1, 2, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int decoded = decodedGifFrameCount(row.bytes, Image::kMaxGifFrames + 1);
        EXPECT_EQ(decoded, int(row.colours.size()));
        EXPECT_EQ(gifFrameCount(row.bytes), decoded);
        const auto frames = Image::framesFromData(row.bytes);
        ASSERT_EQ(frames.size(), row.colours.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto& c = kPalette[std::size_t(row.colours[i])];
            EXPECT_EQ(frames[i].image->pixelAt(0, 0), Color::rgba(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1))
                << "frame " << i;
        }
    }

    // Past the cap behind an empty first sub-block: refused before anything is decoded.
    const std::string tooMany = framesBehindAnEmptyBlock(Image::kMaxGifFrames + 1);
    EXPECT_EQ(gifFrameCount(tooMany), Image::kMaxGifFrames + 1);
    EXPECT_FALSE(Image::fromData(tooMany));
    EXPECT_TRUE(Image::framesFromData(tooMany).empty());
}

// gdk-pixbuf clears a frame disposed of to the background (disposal 2) that starts past the
// screen's right edge with a negative length: only such a file is refused before it is
// decoded. A frame kept or restored there draws nothing and the GIF is still a picture.
TEST(Image, AGifFramePastTheScreensRightEdgeIsRefusedOnlyWhenClearedToTheBackground) {
    using testsupport::gif;
    // An empty first sub-block of a graphic control block: gdk-pixbuf takes whatever its
    // buffer held for the disposal.
    std::string stale = gif(16, 1, {{100, 0, 50, 50, -1, 10, 1}, {0, 0, 16, 1, 1, 10, 2}});
    stale.insert(stale.find('\x2C'), std::string("\x21\xF9\x00\x00", 4));
    struct Row {
        const char* name;
        std::string bytes;
        std::size_t frames;  // 0: refused
    };
    const Row rows[] = {
        {"the crash file: cleared past the edge", testsupport::gifFrameOutsideTheScreen(), 0},
        {"cleared past the edge by a disposal set for the frame before",
         gif(16, 1, {{0, 0, 16, 1, 2, 10, 2}, {100, 0, 50, 50, -1, 10, 1}, {0, 0, 16, 1, 1, 10, 2}}), 0},
        {"a disposal gdk-pixbuf reads from its buffer", stale, 0},
        {"cleared at the edge", gif(16, 1, {{16, 0, 50, 50, 2, 10, 1}, {0, 0, 16, 1, 1, 10, 2}}), 2},
        {"kept past the edge", gif(16, 1, {{100, 0, 50, 50, 1, 10, 1}, {0, 0, 16, 1, 1, 10, 2}}), 2},
        {"cleared below the bottom edge", gif(16, 1, {{0, 5, 16, 1, 2, 10, 1}, {0, 0, 16, 1, 1, 10, 2}}), 2},
        {"four frames, the first kept past the edge", testsupport::gifFramesOutOfBounds(), 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gifFrameCount(row.bytes), row.frames ? int(row.frames) : -1);
        const auto frames = Image::framesFromData(row.bytes);
        EXPECT_EQ(frames.size(), row.frames);
        // Composed at the screen's sides.
        for (const auto& f : frames) {
            EXPECT_EQ(f.image->pixelWidth(), static_cast<unsigned char>(row.bytes[6]));
            EXPECT_EQ(f.image->pixelHeight(), static_cast<unsigned char>(row.bytes[8]));
        }
    }
    const auto suite = Image::framesFromData(testsupport::gifFramesOutOfBounds());
    ASSERT_EQ(suite.size(), 4u);
    for (const auto& f : suite) EXPECT_DOUBLE_EQ(f.delay, 1.0);
    // Nothing of the first frame shows; each later one is laid over those before it.
    EXPECT_EQ(suite[0].image->pixelAt(5, 5).alpha, 0);
    EXPECT_EQ(suite[1].image->pixelAt(25, 25), Color::rgba(0, 1, 0, 1));
    EXPECT_EQ(suite[3].image->pixelAt(75, 75), Color::rgba(0, 0, 1, 1));
    EXPECT_EQ(suite[3].image->pixelAt(25, 75), Color::rgba(1, 0, 0, 1));
}

// Every frame is held to the pixel bound at its own declared sides, before anything is
// decoded, however small the screen it is shown on.
TEST(Image, EveryGifFramesOwnSidesAreHeldToTheBoundsBeforeDecoding) {
    using testsupport::gif;
    const std::string larger = testsupport::gifFrameLargerThanItsScreen();
    ASSERT_EQ(larger.size(), 41u);
    const std::string frame100x50 = gif(10, 10, {{0, 0, 100, 50, 1, 10, 1}});
    const std::string secondFrame100x50 = gif(10, 10, {{0, 0, 10, 10, 1, 10, 2}, {0, 0, 100, 50, 1, 10, 1}});
    const std::string wide = gif(10, 1, {{0, 0, Image::kMaxDecodedSide + 1, 1, 1, 10, 1}});
    struct Row {
        const char* name;
        const std::string& bytes;
        long long maxPixels;
        bool decodes;
    };
    const Row rows[] = {
        {"64257 x 8193 on a 2049 x 1 screen", larger, Image::kMaxDecodedPixels, false},
        {"a 100 x 50 frame on a 10 x 10 screen, at the cap", frame100x50, 5000, true},
        {"the same, one pixel over the cap", frame100x50, 4999, false},
        {"a second frame over the cap", secondFrame100x50, 4999, false},
        {"a frame wider than the side bound", wide, Image::kMaxDecodedPixels, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gifFrameCount(row.bytes, row.maxPixels) >= 0, row.decodes);
        EXPECT_EQ(bool(Image::fromData(row.bytes, 1, row.maxPixels)), row.decodes);
        EXPECT_EQ(!Image::framesFromData(row.bytes, 1, row.maxPixels).empty(), row.decodes);
    }
}

TEST(Image, ACallerMaySetALowerPixelCap) {
    const std::string png = Image::create({100, 50}, 1, true, nullptr)->encodePNG();
    EXPECT_TRUE(Image::fromData(png, 1, 5000));
    EXPECT_FALSE(Image::fromData(png, 1, 4999));
    EXPECT_TRUE(Image::framesFromData(redThenBlue(100, 50), 1, 4999).empty());
}

}  // namespace

TEST(Image, AColourDescriptionKeepsItsDecimalPointUnderACommaLocale) {
    testsupport::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale can be made here (localedef or de_DE sources missing)";
    EXPECT_EQ(Color::rgba(0.5, 0.25, 1, 0.12345).description(), "rgba(0.5, 0.25, 1, 0.1235)");
    EXPECT_EQ(Color::rgba(0, 1.0 / 3, 2.0 / 3, 1).description(), "rgba(0, 0.3333, 0.6667, 1)");
}

namespace {

// A PNG written by libpng: `channels` samples a pixel of `depth` bits, each from `sample`
// (pixel, channel, the depth's largest value); a palette and transparency chunk as given.
struct PngKind {
    const char* name;
    int colorType;
    int depth;
    bool interlaced = false;
    bool palette = false;
    bool transparency = false;
};

std::string writePng(const PngKind& kind, int w, int h) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, kind.depth, kind.colorType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (kind.palette) {
        png_color colors[4] = {{255, 0, 0}, {0, 128, 255}, {10, 200, 30}, {250, 250, 250}};
        png_set_PLTE(png, info, colors, 4);
    }
    if (kind.transparency) {
        if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_byte alpha[3] = {0, 77, 200};
            png_set_tRNS(png, info, alpha, 3, nullptr);
        } else {
            png_color_16 key{};
            key.red = key.green = key.blue = key.gray = 1;
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    png_write_info(png, info);
    if (kind.depth == 16) png_set_swap(png);  // rows below are little-endian 16-bit samples
    const int channels = png_get_channels(png, info);
    const int maxValue = (1 << kind.depth) - 1;
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(rowBytes));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Every value the depth has turns up, alpha 0 and full among them.
                const int v = (x * 37 + y * 11 + c * 53) % (maxValue + 1);
                const int sample = kind.palette ? v % 4 : v;
                if (kind.depth == 16) {
                    rows[y][(x * channels + c) * 2] = png_byte(sample & 255);
                    rows[y][(x * channels + c) * 2 + 1] = png_byte(sample >> 8);
                } else if (kind.depth == 8) {
                    rows[y][x * channels + c] = png_byte(sample);
                } else {
                    const int bit = (x * channels + c) * kind.depth;
                    rows[y][bit / 8] |= png_byte(sample << (8 - kind.depth - bit % 8));
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The same pixels, row by row, and the same opacity.
void expectSamePicture(const std::shared_ptr<Image>& a, const std::shared_ptr<Image>& b, const std::string& what) {
    ASSERT_TRUE(a) << what;
    ASSERT_TRUE(b) << what;
    ASSERT_EQ(a->pixelWidth(), b->pixelWidth()) << what;
    ASSERT_EQ(a->pixelHeight(), b->pixelHeight()) << what;
    EXPECT_EQ(a->isOpaque(), b->isOpaque()) << what;
    EXPECT_EQ(a->scale(), b->scale()) << what;
    cairo_surface_t* sa = a->impl().surface;
    cairo_surface_t* sb = b->impl().surface;
    EXPECT_EQ(cairo_image_surface_get_format(sa), cairo_image_surface_get_format(sb)) << what;
    const int rowBytes = a->pixelWidth() * 4;
    int differing = 0;
    for (int y = 0; y < a->pixelHeight(); ++y) {
        const unsigned char* ra = cairo_image_surface_get_data(sa) + y * cairo_image_surface_get_stride(sa);
        const unsigned char* rb = cairo_image_surface_get_data(sb) + y * cairo_image_surface_get_stride(sb);
        if (std::memcmp(ra, rb, rowBytes) != 0) ++differing;
    }
    EXPECT_EQ(differing, 0) << what << ": rows that differ";
}

// Packaged pictures are decoded by a path of their own: it must give what the general
// decoder gives for the same bytes, pixel for pixel, for every kind of PNG.
TEST(Image, NamedPngsGiveTheGeneralDecodersPixels) {
    const PngKind kinds[] = {
        {"rgb8", PNG_COLOR_TYPE_RGB, 8},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1},
        {"grey4", PNG_COLOR_TYPE_GRAY, 4},
        {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, true},
        {"palette8-trns", PNG_COLOR_TYPE_PALETTE, 8, false, true, true},
        {"rgb8-trns", PNG_COLOR_TYPE_RGB, 8, false, false, true},
        {"grey8-trns", PNG_COLOR_TYPE_GRAY, 8, false, false, true},
        {"rgba8-interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
    };
    const std::string root = testsupport::makeTempDir("res");
    setResourceRoot(root);
    ui::mainScreenProfile() = ui::ScreenProfile::width375();
    for (const auto& kind : kinds) {
        const std::string bytes = writePng(kind, 67, 13);
        ASSERT_FALSE(bytes.empty()) << kind.name;
        std::ofstream(root + "/" + kind.name + "@2x.png", std::ios::binary) << bytes;
        expectSamePicture(Image::named(kind.name), Image::fromData(bytes, 2), kind.name);
    }
    // A broken file is what the general decoder makes of it: nothing.
    std::string bad = writePng(kinds[1], 67, 13);
    bad[bad.find("IDAT") + 10] ^= 0x55;
    std::ofstream(root + "/bad@2x.png", std::ios::binary) << bad;
    EXPECT_EQ(Image::fromData(bad, 2), nullptr);
    EXPECT_EQ(Image::named("bad"), nullptr);
    // And the project's own pictures, the launch picture among them.
    const std::string resources = testsupport::sourceDir() + "/resources";
    setResourceRoot(resources);
    int compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(resources)) {
        if (entry.path().extension() != ".png") continue;
        const std::string relative = std::filesystem::relative(entry.path(), resources).string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto named = Image::named(relative);
        expectSamePicture(named, Image::fromData(bytes, named ? named->scale() : 1), relative);
        ++compared;
    }
    EXPECT_GT(compared, 30);
    clearImageCache();
}

// Each pixel of `small` is the rounded mean of the n x n block of `whole` it stands for,
// channel by channel, premultiplied as cairo keeps them.
int pixelsOffTheBlockMean(const Image& small, const Image& whole, int n) {
    cairo_surface_t* s = small.impl().surface;
    cairo_surface_t* w = whole.impl().surface;
    auto at = [](cairo_surface_t* surface, int x, int y) {
        return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                 y * cairo_image_surface_get_stride(surface))[x];
    };
    int off = 0;
    for (int y = 0; y < small.pixelHeight(); ++y) {
        for (int x = 0; x < small.pixelWidth(); ++x) {
            uint32_t expected = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                for (int dy = 0; dy < n; ++dy)
                    for (int dx = 0; dx < n; ++dx) sum += (at(w, x * n + dx, y * n + dy) >> shift) & 255;
                expected |= ((sum + n * n / 2) / (n * n)) << shift;
            }
            if (at(s, x, y) != expected) ++off;
        }
    }
    return off;
}

TEST(Image, NamedPngsAtALowerDensityAreDecodedToItsPixels) {
    const std::string root = testsupport::makeTempDir("res");
    setResourceRoot(root);
    ui::mainScreenProfile() = ui::ScreenProfile::width375();
    const PngKind rgba{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8};
    const PngKind trns{"palette8-trns", PNG_COLOR_TYPE_PALETTE, 8, false, true, true};
    const PngKind rgb{"rgb8", PNG_COLOR_TYPE_RGB, 8};
    struct Case {
        std::string name;
        PngKind kind;
        int w, h;
        int fileScale;
        double density;
        int shrink;  // 1: kept whole
    } cases[] = {
        {"half", rgba, 68, 14, 2, 1, 2},
        {"half-palette", trns, 68, 14, 2, 1, 2},
        {"third", rgb, 69, 15, 3, 1, 3},
        {"odd-sides", rgba, 67, 13, 2, 1, 1},        // half a pixel would change its size
        {"not-whole", rgba, 66, 12, 3, 2, 1},        // 1.5 times: no whole blocks
        {"at-its-density", rgba, 68, 14, 2, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = writePng(c.kind, c.w, c.h);
        std::ofstream(root + "/" + c.name + "@" + std::to_string(c.fileScale) + "x.png", std::ios::binary) << bytes;
        auto whole = Image::fromData(bytes, c.fileScale);
        ASSERT_TRUE(whole);
        setNamedImageDensity(c.density);
        auto named = Image::named(c.name);
        setNamedImageDensity(0);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->size(), whole->size());
        EXPECT_EQ(named->isOpaque(), whole->isOpaque());
        EXPECT_EQ(named->pixelWidth(), c.w / c.shrink);
        EXPECT_DOUBLE_EQ(named->scale(), double(c.fileScale) / c.shrink);
        EXPECT_EQ(pixelsOffTheBlockMean(*named, *whole, c.shrink), 0);
    }
    // The launch picture, as a window at 1x shows it.
    setResourceRoot(testsupport::sourceDir() + "/resources");
    auto whole = Image::named("LaunchImage");
    setNamedImageDensity(1);
    auto launch = Image::named("LaunchImage");
    setNamedImageDensity(0);
    ASSERT_TRUE(whole && launch);
    EXPECT_EQ(launch->size(), whole->size());
    EXPECT_EQ(launch->pixelWidth() * 2, whole->pixelWidth());
    EXPECT_EQ(pixelsOffTheBlockMean(*launch, *whole, 2), 0);
    clearImageCache();
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Screen.h"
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

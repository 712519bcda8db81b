/*
 * Checks HEIC detection, decoding and JPEG re-encoding on a 64 by 48 solid-colour sample,
 * including refusal over a pixel cap and on truncated data.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Heif.h"
#include "tests/platform/graphics/HeifSample.h"

namespace {

TEST(Heif, DecodedUnderThePixelCapAndReencodedAsJpeg) {
    const std::string heic = makeHeicSample(64, 48, 200, 30, 40);
    ASSERT_FALSE(heic.empty());
    EXPECT_EQ(graphics::detectImageFormat(heic), graphics::ImageFormat::HEIC);

    auto image = graphics::decodeHeif(heic);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 64);
    EXPECT_EQ(image->pixelHeight(), 48);
    auto c = image->pixelAt(32, 24);
    // HEVC is lossy, so the colour is compared within 0.1 of 200 / 255 rather than exactly.
    EXPECT_NEAR(c.red, 200 / 255.0, 0.1);
    EXPECT_NEAR(c.green, 30 / 255.0, 0.1);

    // Refused before decoding when over the cap; damaged data refused too.
    EXPECT_FALSE(graphics::decodeHeif(heic, 64 * 48 - 1));
    EXPECT_FALSE(graphics::decodeHeif(heic.substr(0, heic.size() / 2)));
    EXPECT_TRUE(graphics::jpegFromHeif(heic.substr(0, heic.size() / 2)).empty());

    const std::string jpeg = graphics::jpegFromHeif(heic, 100);
    EXPECT_EQ(graphics::detectImageFormat(jpeg), graphics::ImageFormat::JPEG);
    auto back = graphics::Image::fromData(jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 64);
    // Input starting with the PNG signature is expected back unchanged rather than converted.
    EXPECT_EQ(graphics::jpegFromHeif("\x89PNG rest"), "\x89PNG rest");
}

}  // namespace

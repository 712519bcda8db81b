/*
 * Builds the sample media the picker tests share. Clips come from a gst-launch description run by
 * hostile::record, and photos are drawn on a canvas and encoded as JPEG.
 */
#include "tests/platform/kits/picker/MediaSamples.h"

#include <gtest/gtest.h>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "tests/platform/kits/picker/HostileVideos.h"

namespace pickertest {

bool makeClip(const std::string& path, int width, int height, const char* muxer, bool audio,
              const char* videoEncoder, int frames) {
    const std::string n = std::to_string(frames);
    // The video chain ends in a muxer named "mux" and then the filesink "out". The audio chain,
    // when there is one, is added as a second branch that feeds "mux.", so both tracks end up in
    // one file.
    std::string description = "videotestsrc num-buffers=" + n + " pattern=smpte ! video/x-raw,width=" +
                              std::to_string(width) + ",height=" + std::to_string(height) +
                              ",framerate=20/1 ! videoconvert ! " + videoEncoder + " ! " + muxer +
                              " name=mux ! filesink name=out";
    if (audio)
        description += " audiotestsrc num-buffers=" + n + " samplesperbuffer=2205 ! audioconvert ! avenc_aac ! mux.";
    const bool ok = hostile::record(description, path);
    // A failed recording is marked on the running test but is not fatal, so the caller decides
    // whether to go on.
    if (!ok) ADD_FAILURE() << "could not record " << path;
    return ok;
}

std::string makeJpeg(int width, int height, int seed) {
    auto image = graphics::Image::create({double(width), double(height)}, 1, true, [&](graphics::Canvas& c) {
        for (int band = 0; band < 4; ++band) {
            // The image is split into four bands, each a quarter of the height, with one extra
            // point so no gap is left between them. For example, seed 1 and band 2 give the colour
            // (173, 97, 160).
            c.fillRect({0, double(height) * band / 4, double(width), double(height) / 4 + 1},
                       graphics::Color::rgb255((seed * 53 + band * 60) % 256, (seed * 97) % 256, (band * 80) % 256));
        }
    });
    return image->encodeJPEG(85);
}

}  // namespace pickertest

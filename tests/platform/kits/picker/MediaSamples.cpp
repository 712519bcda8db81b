#include "tests/platform/kits/picker/MediaSamples.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"

namespace pickertest {

bool makeClip(const std::string& path, int width, int height, const char* muxer, bool audio,
              const char* videoEncoder, int frames) {
    gst_init(nullptr, nullptr);
    const std::string n = std::to_string(frames);
    std::string description = "videotestsrc num-buffers=" + n + " pattern=smpte ! video/x-raw,width=" +
                              std::to_string(width) + ",height=" + std::to_string(height) +
                              ",framerate=20/1 ! videoconvert ! " + videoEncoder + " ! " + muxer +
                              " name=mux ! filesink name=out";
    if (audio)
        description += " audiotestsrc num-buffers=" + n + " samplesperbuffer=2205 ! audioconvert ! avenc_aac ! mux.";
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &err);
    if (err) {
        ADD_FAILURE() << err->message;
        g_error_free(err);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    // The file name is a property, never part of the pipeline text.
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", path.c_str(), nullptr);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

std::string makeJpeg(int width, int height, int seed) {
    auto image = graphics::Image::create({double(width), double(height)}, 1, true, [&](graphics::Canvas& c) {
        for (int band = 0; band < 4; ++band) {
            c.fillRect({0, double(height) * band / 4, double(width), double(height) / 4 + 1},
                       graphics::Color::rgb255((seed * 53 + band * 60) % 256, (seed * 97) % 256, (band * 80) % 256));
        }
    });
    return image->encodeJPEG(85);
}

}  // namespace pickertest

// GStreamer for the one video the client makes of its own picture (the simulated camera's
// recording), loaded with the first recording. Outside videos are decoded only in the
// media helper process.
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>

namespace {

// Copies at most errorSize - 1 bytes and always terminates, so a long text is cut; with no room at
// all it writes nothing.
void copyError(const char* text, char* error, std::size_t errorSize) {
    if (errorSize == 0) return;
    std::strncpy(error, text, errorSize - 1);
    error[errorSize - 1] = '\0';
}

}  // namespace

// H.264 in MP4, `seconds` long at 10 frames a second, of a w x h picture of cairo's 32-bit
// pixels scaled to tw x th. 0 when written; otherwise `error` says why.
extern "C" __attribute__((visibility("default"))) int kelvo_record_still(const unsigned char* pixels, int w, int h,
                                                                         int stride, int tw, int th,
                                                                         const char* output, double seconds,
                                                                         char* error, std::size_t errorSize) {
    // gst_init runs once per process, also when recordings start on several threads at once.
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
    GstElement* pipeline = gst_pipeline_new("still");
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* encoder = gst_element_factory_make("x264enc", nullptr);
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    GstElement* all[] = {src, convert, scale, filter, encoder, mux, sink};
    // The elements are not yet in the bin, so each one that was made is released on its own before
    // failing.
    if (!pipeline || std::any_of(std::begin(all), std::end(all), [](GstElement* e) { return !e; })) {
        for (GstElement* e : all) {
            if (e) gst_object_unref(e);
        }
        if (pipeline) gst_object_unref(pipeline);
        copyError("no pipeline", error, errorSize);
        return 1;
    }
    constexpr int kRate = 10;
    // Cairo's 32-bit pixels are B, G, R, A/x in memory on this byte order.
    GstCaps* in = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, w, "height",
                                      G_TYPE_INT, h, "framerate", GST_TYPE_FRACTION, kRate, 1, "pixel-aspect-ratio",
                                      GST_TYPE_FRACTION, 1, 1, nullptr);
    // Time format makes appsrc use the timestamps set on each buffer below.
    g_object_set(src, "caps", in, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(in);
    // videoconvert turns BGRx into I420, and videoscale then brings it to tw x th, which these
    // caps force.
    GstCaps* out = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, tw,
                                       "height", G_TYPE_INT, th, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(filter, "caps", out, nullptr);
    gst_caps_unref(out);
    // The preset is an enum property, so it is set from its name as text.
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "veryfast");
    g_object_set(sink, "location", output, nullptr);
    // From here the pipeline owns every element, and unreffing it releases them all.
    gst_bin_add_many(GST_BIN(pipeline), src, convert, scale, filter, encoder, mux, sink, nullptr);
    // The && keeps the pipeline from playing when a link fails.
    bool ok = gst_element_link_many(src, convert, scale, filter, encoder, mux, sink, nullptr) &&
              gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    // There is at least one frame: 2.34 seconds gives 23 frames, while zero or negative seconds
    // give 1.
    const int frames = std::max(1, int(std::lround(seconds * kRate)));
    for (int i = 0; ok && i < frames; ++i) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(w) * 4 * h, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        // Source rows lie stride bytes apart, which may include padding past w * 4, so rows are
        // copied one by one into a packed buffer.
        for (int y = 0; y < h; ++y)
            std::copy_n(pixels + std::ptrdiff_t(y) * stride, std::size_t(w) * 4, map.data + std::size_t(y) * w * 4);
        gst_buffer_unmap(buffer, &map);
        // Frame 23 starts at 2.3 seconds, and each frame lasts a tenth of a second.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(i, GST_SECOND, kRate);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, kRate);
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(src, "push-buffer", buffer, &flow);
        // The push-buffer signal takes its own reference, so ours is dropped here.
        gst_buffer_unref(buffer);
        ok = flow == GST_FLOW_OK;
    }
    if (ok) {
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(src, "end-of-stream", &flow);
        GstBus* bus = gst_element_get_bus(pipeline);
        // mp4mux finishes the file only at end of stream, so this waits up to 120 seconds for EOS;
        // an error or a timeout counts as failure.
        GstMessage* msg =
            gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
        if (msg) gst_message_unref(msg);
        gst_object_unref(bus);
    }
    // The pipeline must reach NULL before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok) copyError("recording failed", error, errorSize);
    return ok ? 0 : 1;
}

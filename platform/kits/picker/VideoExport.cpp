#include "platform/kits/picker/VideoExport.h"

#include <cairo.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/graphics/ImageImpl.h"

namespace picker {

namespace {

constexpr const char* kAacEncoders[] = {"avenc_aac", "fdkaacenc", "voaacenc"};
// Video bit rate of the export, kbit/s: about what the 960 x 540 preset writes.
constexpr unsigned kVideoKbps = 3000;
constexpr unsigned kAudioBps = 128000;
constexpr int kStallSeconds = 20;

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

bool hasElement(const char* name) {
    GstElementFactory* f = gst_element_factory_find(name);
    if (!f) return false;
    gst_object_unref(f);
    return true;
}

const char* aacEncoder() {
    for (const char* e : kAacEncoders) {
        if (hasElement(e)) return e;
    }
    return nullptr;
}

// The display size of raw video caps (pixel aspect applied to the width).
bool displaySize(GstCaps* caps, double& w, double& h) {
    if (!caps || gst_caps_get_size(caps) == 0) return false;
    GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0, parN = 1, parD = 1;
    if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height)) return false;
    if (width <= 0 || height <= 0) return false;
    gst_structure_get_fraction(s, "pixel-aspect-ratio", &parN, &parD);
    if (parN <= 0 || parD <= 0) parN = parD = 1;
    w = double(width) * parN / parD;
    h = height;
    return true;
}

// A graph of filesrc ! decodebin whose first video stream goes through a branch made when
// decodebin offers it; `sizeFor` chooses the scaled size once the branch's caps are known
// (after the container's rotation is applied).
struct Graph {
    GstElement* pipeline = nullptr;
    GstElement* decoder = nullptr;
    std::function<bool(GstBin*, GstPad*)> linkVideo;
    std::function<bool(GstBin*, GstPad*)> linkAudio;
    std::mutex mutex;
    bool haveVideo = false;
    bool haveAudio = false;

    explicit Graph(const std::string& path) {
        pipeline = gst_pipeline_new("picker");
        GstElement* src = gst_element_factory_make("filesrc", nullptr);
        decoder = gst_element_factory_make("decodebin", nullptr);
        if (!pipeline || !src || !decoder) {
            if (src) gst_object_unref(src);
            if (decoder) gst_object_unref(decoder);
            decoder = nullptr;
            return;
        }
        g_object_set(src, "location", path.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline), src, decoder, nullptr);
        gst_element_link(src, decoder);
        g_signal_connect(decoder, "pad-added", G_CALLBACK(onPadAdded), this);
        g_signal_connect(decoder, "no-more-pads", G_CALLBACK(onNoMorePads), this);
    }
    ~Graph() {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    bool valid() const { return pipeline && decoder; }

    // Every stream is known and none is a picture: nothing will ever reach the encoder.
    std::atomic<bool> noVideo{false};
    static void onNoMorePads(GstElement*, gpointer data) {
        auto* g = static_cast<Graph*>(data);
        std::lock_guard lock(g->mutex);
        if (!g->haveVideo) g->noVideo = true;
    }

    static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto* g = static_cast<Graph*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const char* name = caps && gst_caps_get_size(caps) ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
        const bool video = g_str_has_prefix(name, "video/x-raw");
        const bool audio = g_str_has_prefix(name, "audio/x-raw");
        if (caps) gst_caps_unref(caps);
        std::lock_guard lock(g->mutex);
        if (video && !g->haveVideo && g->linkVideo) {
            g->haveVideo = g->linkVideo(GST_BIN(g->pipeline), pad);
        } else if (audio && !g->haveAudio && g->linkAudio) {
            g->haveAudio = g->linkAudio(GST_BIN(g->pipeline), pad);
        } else {
            // Streams nobody wants still have to flow, or decodebin stops on them.
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            gst_bin_add(GST_BIN(g->pipeline), sink);
            gst_element_sync_state_with_parent(sink);
            GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
            gst_pad_link(pad, sinkPad);
            gst_object_unref(sinkPad);
        }
    }
};

// Adds the elements to the bin, links them in a row and starts them. The first element's
// sink pad is linked to `from`.
bool chain(GstBin* bin, GstPad* from, std::initializer_list<GstElement*> elements) {
    for (GstElement* e : elements) {
        if (!e) {
            for (GstElement* o : elements) {
                if (o) gst_object_unref(o);
            }
            return false;
        }
    }
    for (GstElement* e : elements) gst_bin_add(bin, e);
    GstElement* prev = nullptr;
    for (GstElement* e : elements) {
        if (prev && !gst_element_link(prev, e)) return false;
        prev = e;
    }
    for (GstElement* e : elements) gst_element_sync_state_with_parent(e);
    GstPad* sink = gst_element_get_static_pad(*elements.begin(), "sink");
    const bool ok = gst_pad_link(from, sink) == GST_PAD_LINK_OK;
    gst_object_unref(sink);
    return ok;
}

// Sets the caps filter's size when the scaler learns its input's shape.
struct Sizer {
    GstElement* filter;
    std::function<std::pair<int, int>(double, double)> sizeFor;
    const char* format;

    static GstPadProbeReturn onEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* s = static_cast<Sizer*>(data);
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        double w = 0, h = 0;
        if (!displaySize(caps, w, h)) return GST_PAD_PROBE_OK;
        auto [tw, th] = s->sizeFor(w, h);
        GstCaps* out = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, tw, "height", G_TYPE_INT, th,
                                           "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "format", G_TYPE_STRING,
                                           s->format, nullptr);
        g_object_set(s->filter, "caps", out, nullptr);
        gst_caps_unref(out);
        return GST_PAD_PROBE_OK;
    }
};

// Rotation from the container, then a scaler whose output size `sizer` sets.
bool videoFront(GstBin* bin, GstPad* from, Sizer* sizer, GstElement* next) {
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* flip = gst_element_factory_make("videoflip", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* convert2 = gst_element_factory_make("videoconvert", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    if (flip) gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
    sizer->filter = filter;
    if (scale) {
        GstPad* pad = gst_element_get_static_pad(scale, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Sizer::onEvent, sizer, nullptr);
        gst_object_unref(pad);
    }
    return chain(bin, from, {queue, convert, flip, scale, convert2, filter, next});
}

}  // namespace

std::pair<int, int> VideoExporter::fittedSize(double width, double height, int maxWidth, int maxHeight) {
    if (width <= 0 || height <= 0) return {2, 2};
    const double f = std::min({1.0, maxWidth / width, maxHeight / height});
    // Nearest even side, but never past the box or the original.
    auto even = [](double v, double limit) {
        const int cap = std::max(2, int(std::floor(limit / 2 + 1e-6)) * 2);
        return std::clamp(int(std::lround(v / 2)) * 2, 2, cap);
    };
    return {even(width * f, std::min<double>(maxWidth, width)), even(height * f, std::min<double>(maxHeight, height))};
}

bool VideoExporter::isAvailable() {
    initialise();
    for (const char* e : {"filesrc", "decodebin", "videoconvert", "videoflip", "videoscale", "x264enc", "mp4mux",
                          "audioconvert", "audioresample", "filesink"}) {
        if (!hasElement(e)) return false;
    }
    return aacEncoder() != nullptr;
}

VideoExporter::Result VideoExporter::exportFile(const std::string& input, const std::string& output, int maxWidth,
                                                int maxHeight, const std::atomic<bool>* stop) {
    initialise();
    Result result;
    const char* aac = aacEncoder();
    if (!isAvailable() || !aac) {
        result.error = "the H.264, AAC or MP4 elements are not installed";
        return result;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(input, ec)) {
        result.error = "no such file";
        return result;
    }
    Graph graph(input);
    if (!graph.valid()) {
        result.error = "no pipeline";
        return result;
    }
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!mux || !sink) {
        if (mux) gst_object_unref(mux);
        if (sink) gst_object_unref(sink);
        result.error = "no muxer";
        return result;
    }
    g_object_set(sink, "location", output.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(graph.pipeline), mux, sink, nullptr);
    gst_element_link(mux, sink);

    std::mutex sizeMutex;
    Sizer sizer{nullptr,
                [&](double w, double h) {
                    auto size = fittedSize(w, h, maxWidth, maxHeight);
                    std::lock_guard lock(sizeMutex);
                    result.width = size.first;
                    result.height = size.second;
                    return size;
                },
                "I420"};
    auto linkToMux = [mux](GstElement* last, const char* padTemplate) {
        GstPad* src = gst_element_get_static_pad(last, "src");
        GstPad* muxPad = gst_element_request_pad_simple(mux, padTemplate);
        const bool ok = muxPad && gst_pad_link(src, muxPad) == GST_PAD_LINK_OK;
        gst_object_unref(src);
        if (muxPad) gst_object_unref(muxPad);
        return ok;
    };
    std::atomic<std::int64_t> frames{0};
    // Video: front, encoder, then the muxer.
    graph.linkVideo = [&](GstBin* bin, GstPad* pad) {
        GstElement* encoder = gst_element_factory_make("x264enc", nullptr);
        if (!encoder) return false;
        GstPad* encoderSink = gst_element_get_static_pad(encoder, "sink");
        gst_pad_add_probe(
            encoderSink, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer count) {
                ++*static_cast<std::atomic<std::int64_t>*>(count);
                return GST_PAD_PROBE_OK;
            },
            &frames, nullptr);
        gst_object_unref(encoderSink);
        g_object_set(encoder, "bitrate", kVideoKbps, nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "veryfast");
        if (!videoFront(bin, pad, &sizer, encoder)) return false;
        return linkToMux(encoder, "video_%u");
    };
    graph.linkAudio = [&](GstBin* bin, GstPad* pad) {
        GstElement* encoder = gst_element_factory_make(aac, nullptr);
        if (!encoder) return false;
        g_object_set(encoder, "bitrate", kAudioBps, nullptr);
        if (!chain(bin, pad,
                   {gst_element_factory_make("queue", nullptr), gst_element_factory_make("audioconvert", nullptr),
                    gst_element_factory_make("audioresample", nullptr), encoder}))
            return false;
        return linkToMux(encoder, "audio_%u");
    };

    GstBus* bus = gst_element_get_bus(graph.pipeline);
    bool ok = false;
    if (gst_element_set_state(graph.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        result.error = "cannot start";
    } else {
        // A broken file can leave the graph waiting for data that never comes: the export
        // fails when no picture has reached the encoder for kStallSeconds.
        std::int64_t lastPosition = -1;
        int stillTicks = 0;
        for (;;) {
            if (stop && stop->load()) {
                result.error = "stopped";
                break;
            }
            GstMessage* msg = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND,
                                                         GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
            if (!msg && graph.noVideo) {
                result.error = "no video stream";
                break;
            }
            if (!msg) {
                const std::int64_t position = frames.load();
                stillTicks = position == lastPosition ? stillTicks + 1 : 0;
                lastPosition = position;
                if (stillTicks >= kStallSeconds * 10) {
                    result.error = "the video stopped flowing";
                    break;
                }
                continue;
            }
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                GError* err = nullptr;
                gst_message_parse_error(msg, &err, nullptr);
                result.error = err ? err->message : "error";
                if (err) g_error_free(err);
            } else {
                ok = true;
            }
            gst_message_unref(msg);
            break;
        }
    }
    gst_element_set_state(graph.pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    {
        std::lock_guard lock(graph.mutex);
        if (ok && !graph.haveVideo) {
            ok = false;
            result.error = "no video stream";
        }
    }
    result.ok = ok;
    if (!ok) std::filesystem::remove(output, ec);
    return result;
}

VideoExporter::Result VideoExporter::recordStill(const graphics::Image& picture, const std::string& output,
                                                 double seconds) {
    initialise();
    Result result;
    cairo_surface_t* surface = picture.impl().surface;
    if (!surface || !isAvailable()) {
        result.error = "no picture or no encoder";
        return result;
    }
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    if (w <= 0 || h <= 0 || !pixels) {
        result.error = "empty picture";
        return result;
    }
    auto [tw, th] = fittedSize(w, h, 1920, 1080);
    GstElement* pipeline = gst_pipeline_new("still");
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* encoder = gst_element_factory_make("x264enc", nullptr);
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    GstElement* all[] = {src, convert, scale, filter, encoder, mux, sink};
    if (!pipeline || std::any_of(std::begin(all), std::end(all), [](GstElement* e) { return !e; })) {
        for (GstElement* e : all) {
            if (e) gst_object_unref(e);
        }
        if (pipeline) gst_object_unref(pipeline);
        result.error = "no pipeline";
        return result;
    }
    constexpr int kRate = 10;
    // Cairo's 32-bit pixels are B, G, R, A/x in memory on this byte order.
    GstCaps* in = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, w, "height",
                                      G_TYPE_INT, h, "framerate", GST_TYPE_FRACTION, kRate, 1, "pixel-aspect-ratio",
                                      GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(src, "caps", in, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(in);
    GstCaps* out = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, tw,
                                       "height", G_TYPE_INT, th, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(filter, "caps", out, nullptr);
    gst_caps_unref(out);
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "veryfast");
    g_object_set(sink, "location", output.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, convert, scale, filter, encoder, mux, sink, nullptr);
    bool ok = gst_element_link_many(src, convert, scale, filter, encoder, mux, sink, nullptr) &&
              gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    const int frames = std::max(1, int(std::lround(seconds * kRate)));
    for (int i = 0; ok && i < frames; ++i) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(w) * 4 * h, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        for (int y = 0; y < h; ++y)
            std::copy_n(pixels + std::ptrdiff_t(y) * stride, std::size_t(w) * 4, map.data + std::size_t(y) * w * 4);
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(i, GST_SECOND, kRate);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, kRate);
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(src, "push-buffer", buffer, &flow);
        gst_buffer_unref(buffer);
        ok = flow == GST_FLOW_OK;
    }
    if (ok) {
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(src, "end-of-stream", &flow);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* msg =
            gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
        if (msg) gst_message_unref(msg);
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    result.ok = ok;
    result.width = tw;
    result.height = th;
    if (!ok) {
        result.error = "recording failed";
        std::error_code ec;
        std::filesystem::remove(output, ec);
    }
    return result;
}

VideoProbe VideoExporter::probe(const std::string& path, int pixelSide) {
    initialise();
    VideoProbe out;
    Graph graph(path);
    if (!graph.valid()) return out;
    GstElement* appsink = gst_element_factory_make("appsink", nullptr);
    if (!appsink) return out;
    g_object_set(appsink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    // The branch takes the sink over once decodebin offers a video stream.
    bool handedOver = false;
    Sizer sizer{nullptr,
                [pixelSide](double w, double h) {
                    const double shorter = std::min(w, h);
                    const double f = shorter > pixelSide ? pixelSide / shorter : 1.0;
                    return std::pair<int, int>{std::max(1, int(std::lround(w * f))),
                                               std::max(1, int(std::lround(h * f)))};
                },
                "BGRx"};
    graph.linkVideo = [&](GstBin* bin, GstPad* pad) {
        handedOver = true;
        return videoFront(bin, pad, &sizer, appsink);
    };
    graph.linkAudio = nullptr;
    if (gst_element_set_state(graph.pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
        gst_element_get_state(graph.pipeline, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
        gint64 duration = 0;
        if (gst_element_query_duration(graph.pipeline, GST_FORMAT_TIME, &duration) && duration >= 0)
            out.duration = double(duration) / GST_SECOND;
        bool linked = false;
        {
            std::lock_guard lock(graph.mutex);
            linked = graph.haveVideo;
        }
        if (linked) {
            if (GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(appsink), 5 * GST_SECOND)) {
                GstVideoInfo info;
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                GstVideoFrame frame;
                if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
                    gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
                    const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
                    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
                    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
                        cairo_surface_flush(s);
                        auto* dst = cairo_image_surface_get_data(s);
                        const int dstStride = cairo_image_surface_get_stride(s);
                        const auto* src = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
                        const int srcStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
                        for (int y = 0; y < h; ++y)
                            std::copy_n(src + std::ptrdiff_t(y) * srcStride, std::size_t(w) * 4,
                                        dst + std::ptrdiff_t(y) * dstStride);
                        cairo_surface_mark_dirty(s);
                        out.frame = graphics::imageFromSurface(s, 1, true);
                    } else {
                        cairo_surface_destroy(s);
                    }
                    gst_video_frame_unmap(&frame);
                }
                gst_sample_unref(sample);
            }
        }
    }
    gst_element_set_state(graph.pipeline, GST_STATE_NULL);
    bool owned = false;
    {
        std::lock_guard lock(graph.mutex);
        owned = !handedOver;
    }
    if (owned) gst_object_unref(appsink);
    return out;
}

}  // namespace picker

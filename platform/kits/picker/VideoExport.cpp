/*
 * Builds GStreamer pipelines over QuickTime/MP4 files for two jobs. exportFile re-encodes a video
 * to H.264 and AAC in an MP4 fitted into a size box. probe pulls one scaled first picture and the
 * duration for a thumbnail. Both start from Graph, which counts the demuxer's streams and refuses
 * too many streams or oversized pictures before any decoder exists, then links the first video and
 * audio stream through decodebin to branches the caller supplies. Sizer sets the scaler's output
 * caps from the first decoded caps and the container's turn, while the calling thread waits on the
 * bus for an error, end of stream, a stall or its time limit.
 */
#include "platform/kits/picker/VideoExport.h"

#include <cairo.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/graphics/ImageImpl.h"

namespace picker {

namespace {

// Tried in this order; the first factory that is installed is used.
constexpr const char* kAacEncoders[] = {"avenc_aac", "fdkaacenc", "voaacenc"};
// Video bit rate of the export, kbit/s: about what the 960 x 540 preset writes.
constexpr unsigned kVideoKbps = 3000;
// Given in bit/s, while kVideoKbps is in kbit/s; each value is passed unchanged to its encoder's
// bitrate property.
constexpr unsigned kAudioBps = 128000;
// decodebin's autoplug-select answers (its enum is not in a public header).
constexpr int kAutoplugTry = 0;
constexpr int kAutoplugSkip = 2;
// How far the demuxer may read ahead of the decoders, in coded bytes a stream. Not in
// time: the encoder holds back pictures (its look-ahead) while the muxer waits for them,
// and where the pictures come slowly (a phone's variable frame rate) those span seconds of
// sound, which would fill a queue bound in time and stop the demuxer before the pictures come.
constexpr guint kCodedQueueBytes = 64u << 20;

// gst_init runs once per process, whichever entry point is reached first.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

bool hasElement(const char* name) {
    // A found factory comes with a reference, released at once because only its presence matters.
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
    // Example: 720 x 576 with a pixel aspect of 16/15 gives 768 x 576. A missing or nonpositive
    // aspect counts as square.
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

// Why caps describe a picture over the bounds; empty when they do not.
std::string oversize(GstCaps* caps) {
    if (!caps) return {};
    // Every structure of the caps is checked, not only the first, and structures without width and
    // height are passed over. The product is formed in long long so two large sides cannot
    // overflow int.
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* s = gst_caps_get_structure(caps, i);
        int w = 0, h = 0;
        if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h)) continue;
        if (w > VideoExporter::kMaxSide || h > VideoExporter::kMaxSide ||
            static_cast<long long>(w) * h > VideoExporter::kMaxPixels) {
            return "the picture is " + std::to_string(w) + " x " + std::to_string(h) + ", over the bound of " +
                   std::to_string(VideoExporter::kMaxSide) + " a side and " +
                   std::to_string(VideoExporter::kMaxPixels >> 20) + " Mi pixels";
        }
    }
    return {};
}

std::string capsName(GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) == 0) return {};
    return gst_structure_get_name(gst_caps_get_structure(caps, 0));
}

// filesrc ! qtdemux. The demuxer's streams are counted as it offers them and their caps
// checked once it has offered them all, before any decoder exists: only then do the first
// video stream (and, when `linkAudio` is set, the first audio stream) get a queue and a
// decodebin of their own, whose decoded pads go to `linkVideo` / `linkAudio`. Other streams
// stay unlinked, which the demuxer tolerates while one is linked.
struct Graph {
    GstElement* pipeline = nullptr;
    GstElement* demuxer = nullptr;
    // Called under mutex, from the decoder's pad-added signal, with a decoded pad; it returns
    // whether the branch was linked.
    std::function<bool(GstBin*, GstPad*)> linkVideo;
    std::function<bool(GstBin*, GstPad*)> linkAudio;
    std::mutex mutex;
    // Referenced demuxer pads in the order offered, released in the destructor.
    std::vector<GstPad*> streams;
    bool haveVideo = false;
    bool haveAudio = false;
    // Set by the first refusal, so only one error is posted and no stream is linked after it.
    std::atomic<bool> failed{false};
    // How the container says the picture is to be turned (its track header's matrix, which
    // the demuxer gives as a tag), known before the first picture is decoded.
    std::atomic<int> orientation{GST_VIDEO_ORIENTATION_IDENTITY};

    explicit Graph(const std::string& path) {
        pipeline = gst_pipeline_new("picker");
        GstElement* src = gst_element_factory_make("filesrc", nullptr);
        demuxer = gst_element_factory_make("qtdemux", nullptr);
        // Unowned elements are released here, a created pipeline is left to the destructor, and
        // demuxer is cleared so that valid() reports false.
        if (!pipeline || !src || !demuxer) {
            if (src) gst_object_unref(src);
            if (demuxer) gst_object_unref(demuxer);
            demuxer = nullptr;
            return;
        }
        g_object_set(src, "location", path.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline), src, demuxer, nullptr);
        gst_element_link(src, demuxer);
        // The signals carry this pointer, which is why the destructor takes the pipeline to NULL,
        // ending its streaming threads, before the object goes away.
        g_signal_connect(demuxer, "pad-added", G_CALLBACK(onStream), this);
        g_signal_connect(demuxer, "no-more-pads", G_CALLBACK(onAllStreams), this);
    }
    ~Graph() {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
        for (GstPad* p : streams) gst_object_unref(p);
    }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    bool valid() const { return pipeline && demuxer; }

    // Any thread: ends the work with an error on the bus (the first reason wins).
    void refuse(const std::string& why) {
        bool expected = false;
        // The exchange lets exactly one caller, on whatever thread, post the error.
        if (!failed.compare_exchange_strong(expected, true)) return;
        GError* e = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, why.c_str());
        // The error goes to the pipeline's bus, where the waiting loops of exportFile and probe
        // pick it up.
        gst_element_post_message(pipeline, gst_message_new_error(GST_OBJECT(pipeline), e, nullptr));
        g_error_free(e);
    }

    static void onStream(GstElement*, GstPad* pad, gpointer data) {
        auto* g = static_cast<Graph*>(data);
        {
            std::lock_guard lock(g->mutex);
            // Each offered pad is only recorded here; nothing is linked until all pads are known.
            // A pad offered once kMaxStreams are held is not kept and fails the whole job.
            if (g->streams.size() < std::size_t(VideoExporter::kMaxStreams)) {
                g->streams.push_back(GST_PAD(gst_object_ref(pad)));
                return;
            }
        }
        g->refuse("more than " + std::to_string(VideoExporter::kMaxStreams) + " streams");
    }

    static void onAllStreams(GstElement*, gpointer data) {
        auto* g = static_cast<Graph*>(data);
        if (g->failed) return;
        std::lock_guard lock(g->mutex);
        GstPad* video = nullptr;
        GstPad* audio = nullptr;
        for (GstPad* pad : g->streams) {
            GstCaps* caps = gst_pad_get_current_caps(pad);
            const std::string name = capsName(caps);
            const std::string why = oversize(caps);
            if (caps) gst_caps_unref(caps);
            if (!why.empty()) {
                g->refuse(why);
                return;
            }
            // Prefix tests: image/ streams count as pictures too, and the first picture stream and
            // first audio stream in offer order are chosen.
            const bool picture = name.rfind("video/", 0) == 0 || name.rfind("image/", 0) == 0;
            if (picture && !video) video = pad;
            if (name.rfind("audio/", 0) == 0 && !audio) audio = pad;
        }
        if (!video) {
            g->refuse("no video stream");
            return;
        }
        // A tag event sent before this point is read from the pad's sticky events; the probe added
        // next catches later ones.
        if (GstEvent* tags = gst_pad_get_sticky_event(video, GST_EVENT_TAG, 0)) {
            g->noteOrientation(tags);
            gst_event_unref(tags);
        }
        gst_pad_add_probe(video, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Graph::onStreamEvent, g, nullptr);
        if (!g->decode(video)) {
            g->refuse("cannot decode the video stream");
            return;
        }
        // Audio is optional: it is linked only when the caller gave an audio branch, and its
        // outcome does not refuse the job.
        if (audio && g->linkAudio) g->decode(audio);
    }

    void noteOrientation(GstEvent* event) {
        GstTagList* tags = nullptr;
        gst_event_parse_tag(event, &tags);
        GstVideoOrientationMethod method = GST_VIDEO_ORIENTATION_IDENTITY;
        // AUTO and CUSTOM name no fixed turn, so they leave the orientation seen before.
        if (tags && gst_video_orientation_from_tag(tags, &method) && method != GST_VIDEO_ORIENTATION_AUTO &&
            method != GST_VIDEO_ORIENTATION_CUSTOM)
            orientation = method;
    }

    static GstPadProbeReturn onStreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) static_cast<Graph*>(data)->noteOrientation(event);
        return GST_PAD_PROBE_OK;
    }

    // Each chosen stream gets its own queue, and so a streaming thread of its own, so one stream
    // waiting downstream does not stall the demuxer feeding the other.
    bool decode(GstPad* stream) {
        GstElement* queue = gst_element_factory_make("queue", nullptr);
        GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
        if (!queue || !decoder) {
            if (queue) gst_object_unref(queue);
            if (decoder) gst_object_unref(decoder);
            return false;
        }
        g_object_set(queue, "max-size-time", guint64(0), "max-size-buffers", 0u, "max-size-bytes", kCodedQueueBytes,
                     nullptr);
        g_signal_connect(decoder, "autoplug-continue", G_CALLBACK(onAutoplugContinue), this);
        g_signal_connect(decoder, "autoplug-select", G_CALLBACK(onAutoplugSelect), this);
        g_signal_connect(decoder, "pad-added", G_CALLBACK(onDecoded), this);
        gst_bin_add_many(GST_BIN(pipeline), queue, decoder, nullptr);
        if (!gst_element_link(queue, decoder)) return false;
        // Downstream first: the decoder and then the queue are brought to the pipeline's state
        // before the demuxer's pad is linked, so the first data finds them running.
        gst_element_sync_state_with_parent(decoder);
        gst_element_sync_state_with_parent(queue);
        GstPad* sink = gst_element_get_static_pad(queue, "sink");
        const bool ok = gst_pad_link(stream, sink) == GST_PAD_LINK_OK;
        gst_object_unref(sink);
        return ok;
    }

    // The parser's caps read the frame headers themselves: checked again before a decoder.
    static gboolean onAutoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer data) {
        auto* g = static_cast<Graph*>(data);
        const std::string why = oversize(caps);
        if (why.empty()) return TRUE;
        g->refuse(why);
        return FALSE;
    }

    // A stream is decoded, never demuxed again into streams nobody counted.
    static int onAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer) {
        const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        // Matched as a substring of the factory's class metadata, so any class naming a demuxer is
        // skipped.
        return klass && std::strstr(klass, "Demux") ? kAutoplugSkip : kAutoplugTry;
    }

    static void onDecoded(GstElement*, GstPad* pad, gpointer data) {
        auto* g = static_cast<Graph*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        // A pad without fixed caps yet is asked what it can produce.
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const std::string name = capsName(caps);
        if (caps) gst_caps_unref(caps);
        std::lock_guard lock(g->mutex);
        // Only the first raw video pad and the first raw audio pad are used. A failed video branch
        // refuses the job, while a failed audio branch only leaves haveAudio false.
        if (name == "video/x-raw" && !g->haveVideo && g->linkVideo) {
            g->haveVideo = g->linkVideo(GST_BIN(g->pipeline), pad);
            if (!g->haveVideo) g->refuse("cannot build the video branch");
        } else if (name == "audio/x-raw" && !g->haveAudio && g->linkAudio) {
            g->haveAudio = g->linkAudio(GST_BIN(g->pipeline), pad);
        }
    }
};

// Adds the elements to the bin, links them in a row and starts them. The first element's
// sink pad is linked to `from`.
bool chain(GstBin* bin, GstPad* from, std::initializer_list<GstElement*> elements) {
    // A null element means a factory failed. Every element of the list is then released, since
    // none has been added to the bin yet.
    for (GstElement* e : elements) {
        if (!e) {
            for (GstElement* o : elements) {
                if (o) gst_object_unref(o);
            }
            return false;
        }
    }
    // From here the bin holds the elements, so a later failure leaves them to the pipeline's
    // teardown.
    for (GstElement* e : elements) gst_bin_add(bin, e);
    GstElement* prev = nullptr;
    for (GstElement* e : elements) {
        if (prev && !gst_element_link(prev, e)) return false;
        prev = e;
    }
    // Started before the upstream pad is linked, so the first buffer finds a running chain.
    for (GstElement* e : elements) gst_element_sync_state_with_parent(e);
    GstPad* sink = gst_element_get_static_pad(*elements.begin(), "sink");
    const bool ok = gst_pad_link(from, sink) == GST_PAD_LINK_OK;
    gst_object_unref(sink);
    return ok;
}

// The quarter turns and the two diagonal flips swap width and height.
bool transposes(int method) {
    return method == GST_VIDEO_ORIENTATION_90R || method == GST_VIDEO_ORIENTATION_90L ||
           method == GST_VIDEO_ORIENTATION_UL_LR || method == GST_VIDEO_ORIENTATION_UR_LL;
}

// Turns the picture as its container says and sets the caps filter's size when the first
// decoded caps come: the turning is fixed before the flip sees a picture, so the encoder
// is given one size from the start.
struct Sizer {
    Graph* graph;
    GstElement* filter;
    // Maps the turned display size to the output size, which the caps filter then enforces.
    std::function<std::pair<int, int>(double, double)> sizeFor;
    const char* format;
    // Set by videoFront; while it is null, no turn is applied.
    GstElement* flip = nullptr;

    static GstPadProbeReturn onEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* s = static_cast<Sizer*>(data);
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        // Only caps events matter here; buffers and other events pass untouched.
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        // A decoder that makes a larger picture than its stream announced is stopped here.
        const std::string why = oversize(caps);
        if (!why.empty()) {
            s->graph->refuse(why);
            // The caps event is dropped too, so the oversized format never reaches the converters.
            return GST_PAD_PROBE_DROP;
        }
        double w = 0, h = 0;
        if (!displaySize(caps, w, h)) return GST_PAD_PROBE_OK;
        const int method = s->graph->orientation.load();
        if (s->flip) g_object_set(s->flip, "video-direction", GstVideoOrientationMethod(method), nullptr);
        // Swapping first fits the box to the picture as it will be shown: 1920 x 1080 turned a
        // quarter is sized as 1080 x 1920.
        if (transposes(method)) std::swap(w, h);
        auto [tw, th] = s->sizeFor(w, h);
        // Square pixels are required here because displaySize has already folded the pixel aspect
        // into the width.
        GstCaps* out = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, tw, "height", G_TYPE_INT, th,
                                           "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "format", G_TYPE_STRING,
                                           s->format, nullptr);
        g_object_set(s->filter, "caps", out, nullptr);
        gst_caps_unref(out);
        return GST_PAD_PROBE_OK;
    }
};

// The turn from the container, then a scaler whose output size `sizer` sets.
bool videoFront(GstBin* bin, GstPad* from, Sizer* sizer, GstElement* next) {
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* flip = gst_element_factory_make("videoflip", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* convert2 = gst_element_factory_make("videoconvert", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    // Stored before chain so the probe can reach the filter and the flip as soon as caps arrive.
    sizer->filter = filter;
    sizer->flip = flip;
    if (queue) {
        GstPad* pad = gst_element_get_static_pad(queue, "sink");
        // The probe sits on the queue's sink pad, ahead of every converter, so the filter's caps
        // are set before the first picture is scaled.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Sizer::onEvent, sizer, nullptr);
        gst_object_unref(pad);
    }
    // next is the caller's last element, the encoder or the appsink, and it is linked after the
    // caps filter.
    return chain(bin, from, {queue, convert, flip, scale, convert2, filter, next});
}

// Monotonic, so stall and timeout measurements ignore changes to the wall clock.
double monotonicSeconds() { return double(g_get_monotonic_time()) / G_USEC_PER_SEC; }

std::string errorText(GstMessage* msg) {
    GError* err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    std::string text = err && err->message ? err->message : "error";
    if (err) g_error_free(err);
    return text;
}

}  // namespace

// Checks every element that the export and the probe build, and requires at least one AAC encoder.
bool VideoExporter::isAvailable() {
    initialise();
    for (const char* e : {"filesrc", "qtdemux", "queue", "decodebin", "videoconvert", "videoflip", "videoscale",
                          "x264enc", "mp4mux", "audioconvert", "audioresample", "filesink", "appsink"}) {
        if (!hasElement(e)) return false;
    }
    return aacEncoder() != nullptr;
}

VideoExporter::Result VideoExporter::exportFile(const std::string& input, const std::string& output, int maxWidth,
                                                int maxHeight, const std::atomic<bool>* stop, const Progress& progress,
                                                double stallSeconds) {
    initialise();
    Result result;
    std::error_code ec;
    // Every failure return goes through here, which removes any output written so far.
    auto fail = [&](std::string why) {
        result.ok = false;
        result.error = std::move(why);
        std::filesystem::remove(output, ec);
        return result;
    };
    const char* aac = aacEncoder();
    if (!isAvailable() || !aac) return fail("the H.264, AAC or MP4 elements are not installed");
    if (!std::filesystem::is_regular_file(input, ec)) return fail("no such file");
    Graph graph(input);
    if (!graph.valid()) return fail("no pipeline");
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!mux || !sink) {
        if (mux) gst_object_unref(mux);
        if (sink) gst_object_unref(sink);
        return fail("no muxer");
    }
    g_object_set(sink, "location", output.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(graph.pipeline), mux, sink, nullptr);
    gst_element_link(mux, sink);

    std::mutex sizeMutex;
    // The size function runs on a streaming thread, so sizeMutex guards the result size it
    // records.
    Sizer sizer{&graph, nullptr,
                [&](double w, double h) {
                    auto [boxW, boxH] = orientedBox(w, h, maxWidth, maxHeight);
                    auto size = fittedSize(w, h, boxW, boxH);
                    std::lock_guard lock(sizeMutex);
                    result.width = size.first;
                    result.height = size.second;
                    return size;
                },
                "I420"};
    // Requests a new muxer pad for the branch from the given template. The extra references taken
    // by the lookups are released, while the muxer keeps the linked pad.
    auto linkToMux = [mux](GstElement* last, const char* padTemplate) {
        GstPad* src = gst_element_get_static_pad(last, "src");
        GstPad* muxPad = gst_element_request_pad_simple(mux, padTemplate);
        const bool ok = muxPad && gst_pad_link(src, muxPad) == GST_PAD_LINK_OK;
        gst_object_unref(src);
        if (muxPad) gst_object_unref(muxPad);
        return ok;
    };
    // The output's time: the latest picture time that reached the encoder. Frames that
    // arrive without moving it on are no progress.
    struct Counters {
        // In nanoseconds; -1 until a picture with a timestamp reaches the encoder.
        std::atomic<std::int64_t> outputTime{-1};
        std::atomic<std::int64_t> encoded{0};
    } counters;
    graph.linkVideo = [&](GstBin* bin, GstPad* pad) {
        GstElement* encoder = gst_element_factory_make("x264enc", nullptr);
        if (!encoder) return false;
        GstPad* encoderSink = gst_element_get_static_pad(encoder, "sink");
        gst_pad_add_probe(
            encoderSink, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto* c = static_cast<Counters*>(data);
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                if (buffer && GST_BUFFER_PTS_IS_VALID(buffer)) {
                    const auto pts = std::int64_t(GST_BUFFER_PTS(buffer));
                    std::int64_t seen = c->outputTime.load();
                    // A compare-exchange loop that keeps the largest timestamp. An earlier one
                    // leaves the value unchanged, and a failed exchange reloads seen and tests
                    // again.
                    while (pts > seen && !c->outputTime.compare_exchange_weak(seen, pts)) {
                    }
                }
                return GST_PAD_PROBE_OK;
            },
            &counters, nullptr);
        gst_object_unref(encoderSink);
        GstPad* encoderSrc = gst_element_get_static_pad(encoder, "src");
        gst_pad_add_probe(
            encoderSrc, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) {
                // Counts encoded buffers so that a run ending without any video output can be
                // reported as a failure.
                ++static_cast<Counters*>(data)->encoded;
                return GST_PAD_PROBE_OK;
            },
            &counters, nullptr);
        gst_object_unref(encoderSrc);
        g_object_set(encoder, "bitrate", kVideoKbps, nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "veryfast");
        // Called on the decoded video pad; the encoder is the chain's last element, and its output
        // then goes to the muxer.
        if (!videoFront(bin, pad, &sizer, encoder)) return false;
        return linkToMux(encoder, "video_%u");
    };
    graph.linkAudio = [&](GstBin* bin, GstPad* pad) {
        GstElement* encoder = gst_element_factory_make(aac, nullptr);
        if (!encoder) return false;
        g_object_set(encoder, "bitrate", kAudioBps, nullptr);
        // Factory results go straight into the list, since chain releases the others if one is
        // null.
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
        std::int64_t lastTime = -1;
        double lastMove = monotonicSeconds();
        for (;;) {
            // The stop flag is checked between bus waits of at most 100 ms, so a stop is noticed
            // within about that time.
            if (stop && stop->load()) {
                result.error = "stopped";
                break;
            }
            GstMessage* msg = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND,
                                                         GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
            // A quiet bus is when progress is checked. New output time resets the stall clock and
            // is reported in seconds, so an outputTime of 2500000000 reports 2.5.
            if (!msg) {
                const std::int64_t time = counters.outputTime.load();
                const double now = monotonicSeconds();
                if (time > lastTime) {
                    lastTime = time;
                    lastMove = now;
                    if (progress) progress(double(time) / GST_SECOND);
                } else if (now - lastMove >= stallSeconds) {
                    result.error = "the video's time stopped advancing";
                    break;
                }
                continue;
            }
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR)
                result.error = errorText(msg);
            else
                ok = true;
            gst_message_unref(msg);
            break;
        }
    }
    // The pipeline is stopped on every path before the Graph, the branches and the counters they
    // point to are destroyed.
    gst_element_set_state(graph.pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    // An end of stream with no encoded picture still counts as a failure.
    if (ok && counters.encoded.load() == 0) return fail("no video frame was encoded");
    if (!ok) return fail(result.error.empty() ? "export failed" : result.error);
    result.ok = true;
    return result;
}

// Prerolls the pipeline to PAUSED and pulls the first picture from an appsink, scaled so its
// shorter side is at most pixelSide. seconds bounds the whole wait, and an empty VideoProbe is
// returned on any failure.
VideoProbe VideoExporter::probe(const std::string& path, int pixelSide, double seconds) {
    initialise();
    VideoProbe out;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return out;
    Graph graph(path);
    if (!graph.valid()) return out;
    GstElement* appsink = gst_element_factory_make("appsink", nullptr);
    if (!appsink) return out;
    // With sync off and a one-buffer dropping queue, the sink neither waits on the clock nor piles
    // up pictures.
    g_object_set(appsink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    // The branch takes the sink over once the video stream is decoded.
    bool handedOver = false;
    Sizer sizer{&graph, nullptr,
                [pixelSide](double w, double h) {
                    const double shorter = std::min(w, h);
                    // With 1920 x 1080 and pixelSide 240, f is 240/1080, giving 427 x 240; a
                    // picture whose shorter side is already within pixelSide keeps its size.
                    const double f = shorter > pixelSide ? pixelSide / shorter : 1.0;
                    return std::pair<int, int>{std::max(1, int(std::lround(w * f))),
                                               std::max(1, int(std::lround(h * f)))};
                },
                "BGRx"};
    graph.linkVideo = [&](GstBin* bin, GstPad* pad) {
        // Marked when the video branch is built, while onDecoded holds the graph's mutex; from
        // then on the branch is responsible for the sink.
        handedOver = true;
        return videoFront(bin, pad, &sizer, appsink);
    };
    GstSample* sample = nullptr;
    GstBus* bus = gst_element_get_bus(graph.pipeline);
    if (gst_element_set_state(graph.pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        // The first picture reaches the sink while the graph prerolls.
        const double end = monotonicSeconds() + seconds;
        while (!sample && monotonicSeconds() < end) {
            // Any error, including the Graph's refusals, ends the wait at once.
            if (GstMessage* msg = gst_bus_timed_pop_filtered(bus, 20 * GST_MSECOND, GST_MESSAGE_ERROR)) {
                gst_message_unref(msg);
                break;
            }
            bool linked = false;
            {
                std::lock_guard lock(graph.mutex);
                // Read under the mutex that onDecoded holds while linking, so the sink is pulled
                // only after it is in the pipeline.
                linked = graph.haveVideo;
            }
            // In PAUSED the first picture waits in the sink as its preroll sample; the pull
            // returns it, or null after 20 ms.
            if (linked) sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(appsink), 20 * GST_MSECOND);
        }
    }
    if (sample) {
        gint64 duration = 0;
        // The duration is asked of the demuxer and stays unset when unknown.
        if (gst_element_query_duration(graph.demuxer, GST_FORMAT_TIME, &duration) && duration >= 0)
            out.duration = double(duration) / GST_SECOND;
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoFrame frame;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
            gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
            const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
            // RGB24 stores each pixel in four bytes with the top byte unused, which on a
            // little-endian machine has the same byte order as the BGRx requested from the scaler.
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
                cairo_surface_flush(s);
                auto* dst = cairo_image_surface_get_data(s);
                const int dstStride = cairo_image_surface_get_stride(s);
                const auto* src = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
                const int srcStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
                // Copied row by row because the frame's stride and cairo's stride may differ.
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
    gst_object_unref(bus);
    gst_element_set_state(graph.pipeline, GST_STATE_NULL);
    bool owned = false;
    {
        std::lock_guard lock(graph.mutex);
        // If the branch never took the appsink, the appsink was never added to the pipeline, so it
        // is released here.
        owned = !handedOver;
    }
    if (owned) gst_object_unref(appsink);
    return out;
}

}  // namespace picker

// Fills the desktop client's starting photo album: the fixture's pictures and one short
// clip with sound, made here so that no video file is kept in the source tree.
//   kelvo_make_album <album-dir> <picture>...

#include <gst/gst.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kClipName = "VID_0001.mp4";

// Two seconds of a moving test picture with a tone, H.264 and AAC in MP4, as a phone
// records.
bool makeClip(const std::filesystem::path& path) {
    const char* description =
        "videotestsrc num-buffers=40 pattern=ball background-color=0xff3dd187 ! "
        "video/x-raw,width=640,height=360,framerate=20/1 ! videoconvert ! x264enc ! mp4mux name=mux ! "
        "filesink name=out "
        "audiotestsrc num-buffers=40 samplesperbuffer=2205 freq=440 ! audioconvert ! avenc_aac ! mux.";
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(description, &err);
    if (err) {
        std::fprintf(stderr, "cannot make the clip: %s\n", err->message);
        g_error_free(err);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", path.c_str(), nullptr);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg =
        gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (!ok) std::fprintf(stderr, "cannot make the clip %s\n", path.c_str());
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <album-dir> <picture>...\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path album = argv[1];
    std::error_code ec;
    fs::create_directories(album, ec);
    if (ec) {
        std::fprintf(stderr, "cannot make %s: %s\n", album.c_str(), ec.message().c_str());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const fs::path picture = argv[i];
        fs::copy_file(picture, album / picture.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "cannot copy %s: %s\n", picture.c_str(), ec.message().c_str());
            return 1;
        }
    }
    gst_init(nullptr, nullptr);
    // Written beside and renamed, so an interrupted build leaves no half clip.
    const fs::path clip = album / kClipName, part = album / (std::string(kClipName) + ".part");
    if (!makeClip(part)) return 1;
    fs::rename(part, clip, ec);
    if (ec) {
        std::fprintf(stderr, "cannot write %s: %s\n", clip.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}

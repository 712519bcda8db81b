/*
 * Makes small test videos with GStreamer pipelines and then bends them by editing their MP4 box
 * tree in memory: declared sizes, copied tracks, truncations, frozen or uneven sample times and
 * rotation matrices. Shared helpers read and write big-endian words, list the boxes at one level
 * of the tree and find a box's first child of a type. Each maker records a clip, finds the boxes
 * it needs, patches or replaces them and writes the file back. Edits that grow a box demand that
 * the movie box end the file, and firstFrame decodes a result to BGRx pixels for checking.
 */
#include "tests/platform/kits/picker/HostileVideos.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace hostile {

namespace {

// Reads the big-endian word at bytes at to at + 3; callers keep those within the string.
std::uint32_t be32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

struct Box {
    std::size_t at;    // where its header starts
    std::size_t size;  // header included
};

// The boxes laid end to end in [begin, end) of the given type (32-bit sizes only: small files).
std::vector<Box> boxes(const std::string& b, std::size_t begin, std::size_t end, const char* type) {
    std::vector<Box> out;
    // Stops at a header that would not fit, a size below 8 (which also covers the 0 and 1 size
    // escapes) or a box running past end, so a damaged tail shortens the list instead of being
    // read.
    for (std::size_t at = begin; at + 8 <= end;) {
        const std::size_t size = be32(b, at);
        if (size < 8 || at + size > end) break;
        if (b.compare(at + 4, 4, type) == 0) out.push_back({at, size});
        at += size;
    }
    return out;
}

std::optional<Box> first(const std::string& b, const Box& in, const char* type) {
    // Looks only at direct children, whose list starts after the parent's 8-byte size and type
    // header.
    auto found = boxes(b, in.at + 8, in.at + in.size, type);
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::optional<Box> movie(const std::string& b) {
    auto found = boxes(b, 0, b.size(), "moov");
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::string be32Bytes(std::uint32_t v) {
    std::string b(4, '\0');
    put32(b, 0, v);
    return b;
}

// A full box (version 0, no flags) of the given type and body.
std::string fullBox(const char* type, const std::string& body) {
    // 12 is 4 size bytes, 4 type bytes and 4 version and flags bytes, so an 8-byte body makes a
    // 20-byte box.
    return be32Bytes(std::uint32_t(12 + body.size())) + type + std::string(4, '\0') + body;
}

}  // namespace

char Frame::colourAt(double fx, double fy) const {
    // fx and fy are fractions of the frame, with rows width * 4 bytes apart: fx 0.5 and fy 0.25 on
    // a 320x240 frame read pixel (160, 60) at byte (60 * 320 + 160) * 4. In BGRx blue comes first
    // and red third.
    const std::size_t at = (std::size_t(fy * height) * std::size_t(width) + std::size_t(fx * width)) * 4;
    // A point past the pixels, such as fx or fy of 1, reads as '?'.
    if (at + 3 >= pixels.size()) return '?';
    const int b = pixels[at], r = pixels[at + 2];
    if (r > 180 && b < 80) return 'r';
    if (b > 180 && r < 80) return 'b';
    return '?';
}

Frame firstFrame(const std::string& path) {
    gst_init(nullptr, nullptr);
    Frame f;
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "filesrc name=in ! decodebin ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink", &err);
    if (err) g_error_free(err);
    if (!pipeline) return f;
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(in, "location", path.c_str(), nullptr);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // Waits up to 60 s for the pipeline to preroll; only then does the sink hold the first decoded
    // frame.
    if (gst_element_get_state(pipeline, nullptr, nullptr, 60 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
        gint64 duration = 0;
        if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration)) f.seconds = double(duration) / GST_SECOND;
        GstSample* sample = nullptr;
        g_signal_emit_by_name(sink, "pull-preroll", &sample);
        if (sample) {
            GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
            gst_structure_get_int(s, "width", &f.width);
            gst_structure_get_int(s, "height", &f.height);
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // The whole mapped buffer is copied, and only when it holds at least width *
                // height * 4 bytes.
                if (map.size >= std::size_t(f.width) * std::size_t(f.height) * 4)
                    f.pixels.assign(map.data, map.data + map.size);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    // A frame with no pixels and zero size is how every failure reports itself.
    if (f.pixels.empty()) f.width = f.height = 0;
    return f;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

bool record(const std::string& description, const std::string& path) {
    gst_init(nullptr, nullptr);
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &err);
    // A parse error fails even when a partial pipeline came back, which is then released.
    if (err) {
        g_error_free(err);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    // The description must name its file sink out; that element's location becomes path.
    if (!out) {
        gst_object_unref(pipeline);
        return false;
    }
    g_object_set(out, "location", path.c_str(), nullptr);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks until end of stream or an error, for at most 120 s; a timeout yields no message and
    // so false.
    GstMessage* msg =
        gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

bool clip(const std::string& path, int width, int height, int frames, bool audio, const char* muxer, bool faststart) {
    const std::string n = std::to_string(frames);
    std::string d = "videotestsrc num-buffers=" + n + " pattern=ball ! video/x-raw,width=" + std::to_string(width) +
                    ",height=" + std::to_string(height) +
                    ",framerate=20/1 ! videoconvert ! x264enc speed-preset=ultrafast ! " + muxer + " name=mux" +
                    (faststart ? " faststart=true" : "") + " ! filesink name=out";
    // 2205 samples a buffer is a twentieth of a second at 44100 samples a second, as unevenTimes
    // also counts on, so the audio lasts as long as the 20/1 video.
    if (audio) d += " audiotestsrc num-buffers=" + n + " samplesperbuffer=2205 ! audioconvert ! avenc_aac ! mux.";
    return record(d, path);
}

bool declaredSize(const std::string& path, const char* encoder, int width, int height) {
    // Encodes a real 16x16 clip, so only the declared size disagrees with the pictures.
    const std::string d = std::string("videotestsrc num-buffers=4 ! video/x-raw,width=16,height=16,framerate=10/1 ! "
                                      "videoconvert ! ") +
                          encoder + " ! qtmux ! filesink name=out";
    if (!record(d, path)) return false;
    std::string b = readFile(path);
    auto moov = movie(b);
    if (!moov) return false;
    bool patched = false;
    for (const Box& trak : boxes(b, moov->at + 8, moov->at + moov->size, "trak")) {
        // The track header's size, 16.16 fixed point, ends the box.
        if (auto tkhd = first(b, trak, "tkhd")) {
            // 16.16 fixed point: a width of 640 is written as 640 << 16 = 0x02800000.
            put32(b, tkhd->at + tkhd->size - 8, std::uint32_t(width) << 16);
            put32(b, tkhd->at + tkhd->size - 4, std::uint32_t(height) << 16);
        }
        auto mdia = first(b, trak, "mdia");
        auto minf = mdia ? first(b, *mdia, "minf") : std::nullopt;
        auto stbl = minf ? first(b, *minf, "stbl") : std::nullopt;
        auto stsd = stbl ? first(b, *stbl, "stsd") : std::nullopt;
        if (!stsd) continue;
        // Past the box header, version, flags and entry count: the first sample entry,
        // whose width and height sit 24 and 26 bytes into its body.
        const std::size_t entry = stsd->at + 16;
        // The sample entry holds 16-bit sizes, so only the low 16 bits of width and height are
        // kept here.
        put16(b, entry + 8 + 24, std::uint16_t(width));
        put16(b, entry + 8 + 26, std::uint16_t(height));
        patched = true;
    }
    // False when no track had a sample description to patch.
    return patched && writeFile(path, b);
}

bool manyStreams(const std::string& path, int tracks) {
    if (!clip(path, 64, 48, 20, false)) return false;
    std::string b = readFile(path);
    auto moov = movie(b);
    // Only with the movie box ending the file can the copies be appended to it without moving
    // anything before it.
    if (!moov || moov->at + moov->size != b.size()) return false;
    auto traks = boxes(b, moov->at + 8, moov->at + moov->size, "trak");
    if (traks.size() != 1) return false;
    const std::string trak = b.substr(traks[0].at, traks[0].size);
    auto tkhd = first(trak, Box{0, trak.size()}, "tkhd");
    if (!tkhd) return false;
    // Version 0 header: flags, two times, then the track id.
    const std::size_t idAt = tkhd->at + 8 + 4 + 8;
    std::string more;
    for (int i = 2; i <= tracks; ++i) {
        // Each copy keeps the first track's sample tables, so every added track points at the same
        // media data; a tracks value of 1 or less adds none.
        std::string copy = trak;
        put32(copy, idAt, std::uint32_t(i));
        more += copy;
    }
    b += more;
    // The movie box now reaches the end of the file: its old size plus the copies.
    put32(b, moov->at, std::uint32_t(moov->size + more.size()));
    // The movie header's next track id, the last word of its version 0 body.
    for (const Box& mvhd : boxes(b, moov->at + 8, b.size(), "mvhd"))
        put32(b, mvhd.at + mvhd.size - 4, std::uint32_t(tracks + 1));
    return writeFile(path, b);
}

bool cutBeforeIndex(const std::string& path) {
    if (!clip(path, 320, 240, 20, false)) return false;
    std::string b = readFile(path);
    auto moov = movie(b);
    if (!moov) return false;
    return writeFile(path, b.substr(0, moov->at));
}

bool cutAfterIndex(const std::string& path) {
    // faststart puts the index ahead of the media, so the cut keeps the whole index and just 16
    // bytes past it; the check above makes sure something follows the index.
    if (!clip(path, 320, 240, 20, false, "mp4mux", true)) return false;
    std::string b = readFile(path);
    auto moov = movie(b);
    if (!moov || moov->at + moov->size >= b.size()) return false;
    return writeFile(path, b.substr(0, moov->at + moov->size + 16));
}

bool cutWithin(const std::string& path, int frames, double keep) {
    if (!clip(path, 320, 240, frames, false, "mp4mux", true)) return false;
    std::string b = readFile(path);
    auto moov = movie(b);
    if (!moov) return false;
    auto media = boxes(b, moov->at + moov->size, b.size(), "mdat");
    if (media.empty()) return false;
    // Keeps the media box header and the share keep of its payload: a 1008-byte mdat with keep 0.5
    // keeps 8 + 500 bytes, while its header still declares 1008.
    return writeFile(path, b.substr(0, media[0].at + 8 + std::size_t(double(media[0].size - 8) * keep)));
}

bool frozenTime(const std::string& path, int moving, int frozen) {
    // Starts from a one-frame clip, whose single picture every sample reuses.
    if (moving < 0 || frozen < 1 || !clip(path, 320, 240, 1, false)) return false;
    std::string b = readFile(path);
    auto moov = movie(b);
    // The index last: growing it moves no picture.
    if (!moov || moov->at + moov->size != b.size()) return false;
    auto traks = boxes(b, moov->at + 8, moov->at + moov->size, "trak");
    if (traks.size() != 1) return false;
    auto mdia = first(b, traks[0], "mdia");
    auto minf = mdia ? first(b, *mdia, "minf") : std::nullopt;
    auto stbl = minf ? first(b, *minf, "stbl") : std::nullopt;
    auto stsd = stbl ? first(b, *stbl, "stsd") : std::nullopt;
    auto stts = stbl ? first(b, *stbl, "stts") : std::nullopt;
    auto stsz = stbl ? first(b, *stbl, "stsz") : std::nullopt;
    auto stco = stbl ? first(b, *stbl, "stco") : std::nullopt;
    if (!stsd || !stts || !stsz || !stco) return false;
    // The one picture: its length in the track's time scale, its size (one for all, or the
    // first listed) and where it is.
    const std::uint32_t frameTime = be32(b, stts->at + 20);
    // A nonzero uniform size sits at 12; when it is zero, the first listed size follows the sample
    // count at 20.
    const std::uint32_t size = be32(b, stsz->at + 12) ? be32(b, stsz->at + 12) : be32(b, stsz->at + 20);
    // The first chunk offset follows the 4-byte entry count at 12.
    const std::uint32_t offset = be32(b, stco->at + 16);
    const auto n = std::uint32_t(moving + frozen);
    // The declared lengths (version 0 headers, the edit list's first entry) reach a frame
    // past the last time, or the demuxer would end the clip there.
    auto mvhd = first(b, *moov, "mvhd");
    auto tkhd = first(b, traks[0], "tkhd");
    auto edts = first(b, traks[0], "edts");
    auto mdhd = first(b, *mdia, "mdhd");
    // Every header must be version 0, so that time scales sit at 20, durations at 24 and the track
    // header's duration at 28.
    if (!mvhd || !tkhd || !mdhd || b[mvhd->at + 8] || b[tkhd->at + 8] || b[mdhd->at + 8]) return false;
    // Computed in 64 bits: moving 3 with frameTime 512 gives 2048 track units, and with time
    // scales 10240 and 1000 the movie duration is 2048 * 1000 / 10240 = 200.
    const std::uint64_t length = std::uint64_t(moving + 1) * frameTime;
    const std::uint64_t movieTime = be32(b, mvhd->at + 20), trackTime = be32(b, mdhd->at + 20);
    // A zero track time scale would divide by zero.
    if (!trackTime) return false;
    const auto inMovieTime = std::uint32_t(length * movieTime / trackTime);
    put32(b, mdhd->at + 24, std::uint32_t(length));
    put32(b, mvhd->at + 24, inMovieTime);
    put32(b, tkhd->at + 28, inMovieTime);
    // Looked up where it is used: an optional kept from above trips GCC's uninitialised
    // warning at -O2.
    if (const auto elst = edts ? first(b, *edts, "elst") : std::nullopt; elst) {
        // The edit list must be version 0 with at least one entry; the first entry's duration
        // follows the count.
        if (b[elst->at + 8] || !be32(b, elst->at + 12)) return false;
        put32(b, elst->at + 16, inMovieTime);
    }
    // With moving 2 and frozen 3 this gives two entries, 2 samples of frameTime then 3 of length
    // 0; with moving 0 only the zero-length entry remains.
    std::string times = moving > 0 ? be32Bytes(2) + be32Bytes(std::uint32_t(moving)) + be32Bytes(frameTime)
                                   : be32Bytes(1);
    times += be32Bytes(std::uint32_t(frozen)) + be32Bytes(0);
    std::string offsets;
    for (std::uint32_t i = 0; i < n; ++i) offsets += be32Bytes(offset);
    // Every sample a chunk of its own at the same place; no sync table, so each one is a
    // key frame.
    const std::string table = b.substr(stsd->at, stsd->size) + fullBox("stts", times) +
                              fullBox("stsc", be32Bytes(1) + be32Bytes(1) + be32Bytes(1) + be32Bytes(1)) +
                              fullBox("stsz", be32Bytes(size) + be32Bytes(n)) + fullBox("stco", be32Bytes(n) + offsets);
    const std::string newStbl = be32Bytes(std::uint32_t(8 + table.size())) + "stbl" + table;
    b.replace(stbl->at, stbl->size, newStbl);
    // These boxes all start before the sample table, so their positions stay put and only their
    // sizes change by the difference.
    for (const Box& outer : {*minf, *mdia, traks[0], *moov})
        put32(b, outer.at, std::uint32_t(outer.size - stbl->size + newStbl.size()));
    return writeFile(path, b);
}

namespace {

// The handler type follows the 8-byte header, version and flags and 4 pre-defined bytes, at 16;
// the first track of type vide is returned.
std::optional<Box> videoTrack(const std::string& b, const Box& moov) {
    for (const Box& trak : boxes(b, moov.at + 8, moov.at + moov.size, "trak")) {
        auto mdia = first(b, trak, "mdia");
        auto hdlr = mdia ? first(b, *mdia, "hdlr") : std::nullopt;
        if (hdlr && b.compare(hdlr->at + 16, 4, "vide") == 0) return trak;
    }
    return std::nullopt;
}

}  // namespace

bool turned(const std::string& path, int width, int height, int frames, int degrees, bool audio) {
    const std::string n = std::to_string(frames);
    // The source fills height / 2 rows red and videobox adds the rest below in blue, so 240 rows
    // give 120 red above 120 blue and colourAt can tell which way is up.
    std::string d = "videotestsrc num-buffers=" + n +
                    " pattern=solid-color foreground-color=0xffff0000 ! video/x-raw,width=" + std::to_string(width) +
                    ",height=" + std::to_string(height / 2) + ",framerate=20/1 ! videobox fill=blue bottom=-" +
                    std::to_string(height - height / 2) +
                    " ! videoconvert ! x264enc speed-preset=ultrafast ! mp4mux name=mux ! filesink name=out";
    if (audio) d += " audiotestsrc num-buffers=" + n + " samplesperbuffer=2205 ! audioconvert ! avenc_aac ! mux.";
    if (!record(d, path)) return false;
    std::string b = readFile(path);
    auto moov = movie(b);
    auto trak = moov ? videoTrack(b, *moov) : std::nullopt;
    auto tkhd = trak ? first(b, *trak, "tkhd") : std::nullopt;
    // A version 0 track header is 92 bytes; any other size or version puts the matrix elsewhere.
    if (!tkhd || b[tkhd->at + 8] != 0 || tkhd->size != 92) return false;
    // The matrix {a b u / c d v / x y w} in 16.16 (u, v, w in 2.30), 40 bytes into a
    // version 0 header's body.
    const std::uint32_t one = 0x10000, minus = 0xffff0000, w = std::uint32_t(width) << 16,
                        h = std::uint32_t(height) << 16;
    // The identity, kept for 0 degrees; 0x40000000 is 1.0 in 2.30.
    std::uint32_t m[9] = {one, 0, 0, 0, one, 0, 0, 0, 0x40000000};
    // a to d turn the picture; x and y shift it back to positive coordinates by the height at 90,
    // by both sizes at 180 and by the width at 270.
    if (degrees == 90) {
        std::uint32_t r[9] = {0, one, 0, minus, 0, 0, h, 0, 0x40000000};
        std::copy(r, r + 9, m);
    } else if (degrees == 180) {
        std::uint32_t r[9] = {minus, 0, 0, 0, minus, 0, w, h, 0x40000000};
        std::copy(r, r + 9, m);
    } else if (degrees == 270) {
        std::uint32_t r[9] = {0, minus, 0, one, 0, 0, 0, w, 0x40000000};
        std::copy(r, r + 9, m);
    } else if (degrees != 0) {
        return false;
    }
    // The nine words start at byte 48 of the box: its 8-byte header plus 40.
    for (int i = 0; i < 9; ++i) put32(b, tkhd->at + 8 + 40 + 4 * std::size_t(i), m[i]);
    return writeFile(path, b);
}

bool unevenTimes(const std::string& path, int frames, int fps, bool audio) {
    // The pattern repeats every four frames, and fps must divide 44100 so that each audio buffer
    // holds whole samples: fps 30 gives 1470.
    if (frames < 4 || frames % 4 || fps < 1 || 44100 % fps) return false;
    const std::string n = std::to_string(frames);
    std::string d = "videotestsrc num-buffers=" + n + " pattern=ball ! video/x-raw,width=320,height=240,framerate=" +
                    std::to_string(fps) + "/1 ! videoconvert ! x264enc speed-preset=ultrafast ! mp4mux name=mux ! "
                    "filesink name=out";
    if (audio)
        d += " audiotestsrc num-buffers=" + n + " samplesperbuffer=" + std::to_string(44100 / fps) +
             " ! audioconvert ! avenc_aac ! mux.";
    if (!record(d, path)) return false;
    std::string b = readFile(path);
    auto moov = movie(b);
    // The index last: growing it moves no picture.
    if (!moov || moov->at + moov->size != b.size()) return false;
    auto trak = videoTrack(b, *moov);
    auto mdia = trak ? first(b, *trak, "mdia") : std::nullopt;
    auto minf = mdia ? first(b, *mdia, "minf") : std::nullopt;
    auto stbl = minf ? first(b, *minf, "stbl") : std::nullopt;
    auto stts = stbl ? first(b, *stbl, "stts") : std::nullopt;
    // Accepts only a table with one entry covering every frame, whose delta then sits at 20.
    if (!stts || be32(b, stts->at + 12) != 1 || be32(b, stts->at + 16) != std::uint32_t(frames)) return false;
    // One entry for all: the even length, in the track's time scale.
    const std::uint32_t even = be32(b, stts->at + 20);
    if (even % 2) return false;
    // Every four frames take half, double, one and half the even length, which adds up to four
    // even lengths, so the total time is unchanged: 512 gives 256 + 1024 + 512 + 256 = 2048.
    const std::uint32_t lengths[4] = {even / 2, even * 2, even, even / 2};
    std::string times = be32Bytes(std::uint32_t(frames));
    // One entry per frame, each with a sample count of 1.
    for (int i = 0; i < frames; ++i) times += be32Bytes(1) + be32Bytes(lengths[i % 4]);
    const std::string newStts = fullBox("stts", times);
    const std::size_t grown = newStts.size() - stts->size;
    b.replace(stts->at, stts->size, newStts);
    // The sample table is listed here because stts sits inside it; all of these start earlier, so
    // only their sizes grow.
    for (const Box& outer : {*stbl, *minf, *mdia, *trak, *moov})
        put32(b, outer.at, std::uint32_t(outer.size + grown));
    return writeFile(path, b);
}

}  // namespace hostile

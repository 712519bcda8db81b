#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small videos made in the test itself, some of them hostile: GStreamer writes a clean
// file, and a few bytes of its boxes are then changed by hand. No test framework here, so
// the benchmark makes the same files.
namespace hostile {

// Runs `description` (gst-launch syntax, ending in a filesink named "out") into `path`.
bool record(const std::string& description, const std::string& path);
// A clean clip: `frames` test pictures at 20 a second, H.264 (and a tone when `audio`).
// `muxer`: "qtmux" or "mp4mux"; `faststart` puts the index before the media.
bool clip(const std::string& path, int width, int height, int frames, bool audio, const char* muxer = "mp4mux",
          bool faststart = false);
// A MOV of four 16 x 16 pictures coded with `encoder` ("pngenc", "jpegenc"), whose boxes
// declare width x height.
bool declaredSize(const std::string& path, const char* encoder, int width, int height);
// A clip whose movie holds its video track `tracks` times.
bool manyStreams(const std::string& path, int tracks);
// A clip cut short: before its index (index at the end), or just after it (index first).
bool cutBeforeIndex(const std::string& path);
bool cutAfterIndex(const std::string& path);
// A clip of `frames` pictures at 20 a second, index first, cut after `keep` (0 to 1) of its
// media data.
bool cutWithin(const std::string& path, int frames, double keep);
// A 320 x 240 clip whose time stops: `moving` pictures at 20 a second, then `frozen`
// pictures that all show at the time the last one ended. Its index points every sample at
// one coded picture, so a few bytes a frame keep frames coming while the time stands still.
bool frozenTime(const std::string& path, int moving, int frozen);

// A clip stored width x height whose top half is red and bottom half blue, with the track
// header's matrix turning it by `degrees` (0, 90, 180 or 270) clockwise, as phones store
// portrait video: `frames` pictures at 20 a second.
bool turned(const std::string& path, int width, int height, int frames, int degrees, bool audio = false);
// A 320 x 240 clip whose frames come at uneven times, as phones record: `frames` pictures
// (a multiple of four) whose lengths go round 1/2, 2, 1 and 1/2 of a frame at `fps` a
// second, so the clip lasts as long as at an even `fps`. When `audio`, a tone as long as
// the pictures.
bool unevenTimes(const std::string& path, int frames, int fps, bool audio = false);

// The first frame of a file as a plain decoder gives it (no turning applied), in BGRx, and
// the file's length.
struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    double seconds = 0;
    // 'r' or 'b' when the pixel at (fx, fy) (fractions of the sides) is red or blue; '?'.
    char colourAt(double fx, double fy) const;
};
Frame firstFrame(const std::string& path);

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace hostile

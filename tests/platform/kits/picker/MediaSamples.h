#pragma once

#include <string>

namespace pickertest {

// A short clip made with GStreamer itself: test pictures (and a tone when `audio`) in a
// chosen container. `muxer`: "qtmux" (MOV) or "mp4mux" (MP4, M4V). `frames` at 20 a second (half a second by default).
bool makeClip(const std::string& path, int width, int height, const char* muxer, bool audio,
              const char* videoEncoder = "x264enc", int frames = 10);

// A JPEG photo of the given size, in colour bands so thumbnails can be told apart.
std::string makeJpeg(int width, int height, int seed);

}  // namespace pickertest

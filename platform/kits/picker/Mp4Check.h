#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace picker {

// The first video track of an MP4 file as its boxes describe it.
struct Mp4VideoTrack {
    std::string codec;   // the sample entry's four characters ("avc1")
    int width = 0;       // of the sample entry, in pixels
    int height = 0;
    std::uint32_t samples = 0;
};

// Reads back a written MP4 without a media library: the file type box first, then the
// movie box (at most kMaxMovieBytes) with a track whose handler is video, a sample entry
// and at least one sample. None for anything else. The file is untrusted: every size is
// checked against what is left before it is used.
std::optional<Mp4VideoTrack> readMp4VideoTrack(const std::string& path);
// The same over a whole file's bytes.
std::optional<Mp4VideoTrack> readMp4VideoTrackFromBytes(std::string_view bytes);

constexpr std::uint64_t kMaxMovieBytes = 32u << 20;

}  // namespace picker

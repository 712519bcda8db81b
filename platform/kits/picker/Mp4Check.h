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
// and at least one sample. Every sample's place (its chunk's offset and the sizes before
// it) lies inside the media data. For H.264 ("avc1"), each sequence parameter set of the
// entry's configuration gives the entry's picture size, and the first sample (at most
// kMaxFirstSampleBytes) is a key picture: length-prefixed units that fill it exactly, one of
// them an IDR slice, any parameter set among them of the same size. None for anything
// else. The file is untrusted: every size is checked against what is left before it is used.
// Not checked: whether the other samples decode, and what a parameter set inside a later
// sample says.
std::optional<Mp4VideoTrack> readMp4VideoTrack(const std::string& path);
// The same over a whole file's bytes.
std::optional<Mp4VideoTrack> readMp4VideoTrackFromBytes(std::string_view bytes);

constexpr std::uint64_t kMaxMovieBytes = 32u << 20;
constexpr std::uint64_t kMaxFirstSampleBytes = 16u << 20;

}  // namespace picker

// Album videos through the media helper: the input is an album file, probed for the grid
// and exported to 96 x 64 by the helper process (the decoding happens there, bounded by
// the helper's deadlines), then the client's own read-back of the written MP4 runs, and
// the same bytes go through the read-back as if they were a written file. A helper that
// crashes or hangs fails its request only; this process must go on and leave no output.

#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/picker/Mp4Check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static picker::MediaHelper& helper = *[] {
        picker::MediaHelper::Limits limits;
        limits.probeSeconds = 3;
        limits.stallSeconds = 2;
        limits.exportSeconds = 6;
        return new picker::MediaHelper(limits);
    }();
    const std::string dir = fuzz::cleanDir("video");
    const std::string bytes = fuzz::text(data, size);
    if (auto track = picker::readMp4VideoTrackFromBytes(bytes); track && (track->samples == 0 || track->width <= 0))
        __builtin_trap();
    const std::string input = dir + "/input.mov", output = dir + "/output.mp4";
    fuzz::writeFile(input, bytes);
    auto probe = helper.probe(input, 32);
    if (probe.frame && std::min(probe.frame->pixelWidth(), probe.frame->pixelHeight()) > 32) __builtin_trap();
    fuzz::writeFile(output, "");
    auto result = helper.exportFile(input, output, 96, 64);
    if (result.ok) {
        auto track = picker::readMp4VideoTrack(output);
        if (!track || result.width > 96 || result.height > 96 || result.width != track->width) __builtin_trap();
    } else if (std::filesystem::exists(output)) {
        __builtin_trap();
    }
    return 0;
}

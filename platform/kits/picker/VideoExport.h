#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"

namespace picker {

// What a grid cell needs of a video: its length and a first frame.
struct VideoProbe {
    std::optional<double> duration;          // seconds
    std::shared_ptr<graphics::Image> frame;  // shorter side scaled to the asked size
};

// Video work with GStreamer: the export to an H.264/AAC MP4 that fits a box (the
// "AVAssetExportPreset960x540" export is a 960 x 540 box), and the probe for the grid.
//
// Every call blocks while GStreamer works: call it from a background queue, never the
// main thread. Inputs are any container the installed demuxers read (MP4, MOV, M4V...).
// File names are passed as element properties, never pasted into a pipeline text.
class VideoExporter {
public:
    struct Result {
        bool ok = false;
        std::string error;  // why it failed, for the log
        int width = 0;      // of the written video
        int height = 0;
    };

    // Writes `output` (replaced; removed again on failure). The picture keeps its shape
    // (pixel aspect and the container's rotation applied) and is scaled down to fit
    // maxWidth x maxHeight, never up; sides are even, as H.264 in 4:2:0 wants. Audio, when
    // the input has any, is AAC. An input without a video stream fails. `stop`, when set
    // from another thread, ends the work as a failure.
    static Result exportFile(const std::string& input, const std::string& output, int maxWidth, int maxHeight,
                             const std::atomic<bool>* stop = nullptr);

    // A video of a still picture (the simulated camera's recording): H.264 in MP4,
    // `seconds` long at 10 frames a second, scaled down to fit 1920 x 1080 with even sides.
    static Result recordStill(const graphics::Image& picture, const std::string& output, double seconds);

    // Length and first frame of a video; empty fields for what cannot be read.
    static VideoProbe probe(const std::string& path, int pixelSide);

    // The size a width x height picture takes inside the box: aspect kept, never larger
    // than it was, even sides of at least 2.
    static std::pair<int, int> fittedSize(double width, double height, int maxWidth, int maxHeight);

    // Whether the elements the export needs are installed (decoding, H.264, AAC, MP4).
    static bool isAvailable();
};

}  // namespace picker

#pragma once

#include <atomic>
#include <functional>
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
// "AVAssetExportPreset960x540" export is a 960 x 540 box, turned for a portrait video), and
// the probe for the grid.
//
// This decodes outside files: the client runs it only inside its media helper process
// (MediaHelper), never in its own. Every call blocks while GStreamer works. Inputs are
// QuickTime-family files (MP4, MOV, M4V). Before anything is decoded, the stream list and
// each stream's caps as the demuxer reads them are bounded (kMaxStreams; kMaxSide per side
// and kMaxPixels in all), and each decoded stream's parsed caps again: anything over them
// fails at once. File names are passed as element properties, never pasted into a
// pipeline text.
class VideoExporter {
public:
    static constexpr int kMaxSide = 8192;
    static constexpr long long kMaxPixels = 40LL * 1024 * 1024;
    static constexpr int kMaxStreams = 8;
    // Seconds the output's time may stand still before an export gives up.
    static constexpr double kStallSeconds = 20;

    struct Result {
        bool ok = false;
        std::string error;  // why it failed, for the log
        int width = 0;      // of the written video
        int height = 0;
    };

    // Told the output's time (seconds of video written so far) whenever it moves on.
    using Progress = std::function<void(double outputSeconds)>;

    // Writes `output` (replaced; removed on every failure). The picture keeps its shape
    // (pixel aspect and the container's rotation applied) and is scaled down to fit the box,
    // never up; the box turns with the picture, so a portrait video fits maxHeight x maxWidth
    // when maxWidth > maxHeight. Sides are even, as H.264 in 4:2:0 wants. Audio, when the
    // input has any, is AAC. It succeeds only when at least one video frame was encoded; an
    // input without a video stream fails. It fails when the output's time stands still for
    // `stallSeconds`, and when `stop`, set from another thread, becomes true.
    static Result exportFile(const std::string& input, const std::string& output, int maxWidth, int maxHeight,
                             const std::atomic<bool>* stop = nullptr, const Progress& progress = {},
                             double stallSeconds = kStallSeconds);

    // A video of a still picture (the simulated camera's recording): H.264 in MP4,
    // `seconds` long at 10 frames a second, scaled down to fit 1920 x 1080 with even sides.
    // Our own picture, so it runs in the client.
    static Result recordStill(const graphics::Image& picture, const std::string& output, double seconds);

    // Length and first frame of a video; empty fields for what cannot be read within
    // `seconds` or is over the bounds.
    static VideoProbe probe(const std::string& path, int pixelSide, double seconds = 10);

    // The size a width x height picture takes inside the box: aspect kept, never larger
    // than it was, even sides of at least 2.
    static std::pair<int, int> fittedSize(double width, double height, int maxWidth, int maxHeight);
    // The box a preset of maxWidth x maxHeight gives a picture of this shape: turned for a
    // portrait picture.
    static std::pair<int, int> orientedBox(double width, double height, int maxWidth, int maxHeight);

    // Whether the elements the export needs are installed (decoding, H.264, AAC, MP4).
    static bool isAvailable();
};

}  // namespace picker

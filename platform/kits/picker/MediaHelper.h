#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kits/picker/VideoExport.h"

namespace picker {

// The client's side of its media helper process (kelvo-media-helper, found next to the
// client): videos from the album are probed and exported there, never in the client, so a
// decoder that crashes, runs away with memory or hangs ends only the helper. The helper is
// started with GSubprocess when first needed, limited in address space and CPU time, kept
// for the next request, and started again after it died or was killed. Each request has a
// deadline; a helper that misses it, stops advancing or answers anything malformed or over
// the bounds is killed and the request fails. What the helper answers is untrusted: an
// export counts only when the written file reads back as an MP4 with a video track that
// fits the box. Pictures are searched for codes there too (the code reader can abort on
// an outside picture).
//
// One object per serial queue: the calls block and are not for the main thread. `stop`,
// set from any thread, ends a request at once (the helper is killed).
class MediaHelper {
public:
    struct Limits {
        std::uint64_t addressSpaceBytes = 3ULL << 30;
        // CPU seconds a helper may use in all; it is replaced once it used half of it.
        unsigned cpuSeconds = 1800;
        double exportSeconds = 1800;  // one export at most
        // The output's time may stand still this long (the helper's own guard); the helper
        // is killed when it does not answer for this and a grace more.
        double stallSeconds = VideoExporter::kStallSeconds;
        double probeSeconds = 15;
        double searchSeconds = 20;  // one picture searched for codes
        // The helper program; empty for executablePath().
        std::string program;
    };

    struct FoundCode {
        unsigned format = 0;  // one of the bits asked for
        std::string text;
    };
    struct CodeSearch {
        bool ok = false;
        std::string error;  // why the search failed, for the log
        std::vector<FoundCode> codes;
    };

    MediaHelper();
    explicit MediaHelper(Limits limits);
    ~MediaHelper();
    MediaHelper(const MediaHelper&) = delete;
    MediaHelper& operator=(const MediaHelper&) = delete;

    // As VideoExporter::exportFile; `output` is removed on every failure. The size given
    // back is the one read from the written file.
    VideoExporter::Result exportFile(const std::string& input, const std::string& output, int maxWidth, int maxHeight,
                                     const std::atomic<bool>* stop = nullptr);
    // As VideoExporter::probe, within the probe deadline.
    VideoProbe probe(const std::string& path, int pixelSide, const std::atomic<bool>* stop = nullptr);

    // Searches a width x height picture of 8-bit luminance (within the wire's bounds) for
    // codes of the formats asked for (scan::barcode bits), within the search deadline.
    // Texts are at most `maxText` bytes; longer ones are left out.
    CodeSearch searchCodes(std::string_view luminance, int width, int height, unsigned formats, std::size_t maxText,
                           const std::atomic<bool>* stop = nullptr);

    // The running helper's process id; 0 when none runs.
    int processId() const;
    // The helper program: beside the running program (the build's own tests, benchmarks
    // and fuzz targets also take it from where the build put it, the client never), and
    // only one that the user or root owns and no one else can change, nor any folder above
    // it (foundation::moduleTrustProblem); empty when there is none. A `Limits::program`
    // is held to the same rule: one that fails it is not started.
    static std::string executablePath();

private:
    struct Process;
    bool start(std::string& why);
    void end();
    Limits limits_;
    std::unique_ptr<Process> process_;
};

}  // namespace picker

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/OutsidePicture.h"
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_CLANG_ASAN 1
#endif
#endif
#include "platform/kits/picker/VideoExport.h"

namespace picker {

// The client's side of its media helper process (kelvo-media-helper, found next to the
// client): videos from the album are probed and exported there, never in the client, so a
// decoder that crashes, runs away with memory or hangs ends only the helper. The helper is
// started when first needed, limited in address space and CPU time, kept for the next
// request, and started again after it died or was killed; it is reaped by the object that
// started it, and killed as the client begins its exit. Each request has a
// deadline; a helper that misses it, stops advancing or answers anything malformed or over
// the bounds is killed and the request fails. What the helper answers is untrusted: an
// export counts only when the written file reads back as an MP4 with a video track that
// fits the box. Pictures are searched for codes there too (the code reader can abort on
// an outside picture; a picture file is decoded there for its codes), and pictures from
// outside the application's package are decoded there, each within a time and a memory
// budget: past either the helper is killed and the picture refused.
//
// One object per serial queue: the calls block and are not for the main thread. `stop`,
// set from any thread, ends a request at once (the helper is killed); so does `stopped`
// of a code search answering true.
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
        // One outside picture decoded, answer included, and the helper's peak resident
        // memory from the picture's start to its last pixel (the helper's peak is set back
        // before each picture, looked at while it decodes and once more when it answered;
        // the address-space limit is the hard stop).
        double pictureSeconds = 10;
        std::uint64_t pictureResidentBytes = kPictureResidentBytes;
        // What other helpers that share the memory budget hold now, in bytes, counted with
        // this helper's peak; asked on the calling thread while a picture decodes. Empty: none.
        std::function<std::uint64_t()> residentElsewhere;
        // Told each new helper's process id as it starts, on the calling thread.
        std::function<void(int pid)> started;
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

    // A sanitised helper holds its shadow memory and its quarantine of freed blocks too.
    static constexpr std::uint64_t kPictureResidentBytes =
#if defined(__SANITIZE_ADDRESS__) || defined(KELVO_CLANG_ASAN)
        1536ULL << 20;
#else
        512ULL << 20;
#endif

    struct Picture {
        std::vector<graphics::Image::Frame> frames;  // empty when refused
        std::string error;                            // why, for the log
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
    // Texts are at most `maxText` bytes; longer ones are left out. `stopped`, asked about
    // ten times a second on the calling thread while the helper works, ends the search
    // (and the helper) when it answers true.
    CodeSearch searchCodes(std::string_view luminance, int width, int height, unsigned formats, std::size_t maxText,
                           const std::function<bool()>& stopped = {});
    // The same for a picture file, which the helper reads and decodes itself: the client
    // never holds its bytes or its pixels. A path that is no regular file, or one of more
    // than `maxBytes`, is refused here before the helper is asked (and by the helper while
    // it reads, for a file that grew meanwhile); a file that is no picture fails.
    CodeSearch searchCodesInFile(const std::string& path, unsigned formats, std::size_t maxText, std::size_t maxBytes,
                                 const std::function<bool()>& stopped = {});

    // Decodes an outside picture (at most wire::kMaxPictureBytes) as the request asks. The
    // answer is checked again here: sides and pixels within the request's bounds and no
    // larger than the box needs, at most Image::kMaxGifFrames frames, Image::kMaxAnimationPixels
    // in all, finite delays. Past the picture budgets the helper is killed.
    Picture decodePicture(std::string_view bytes, const graphics::OutsidePictureRequest& request,
                          const std::atomic<bool>* stop = nullptr);
    // A photo file decoded as decodePhotoFile does, within the same budgets and checks.
    std::shared_ptr<graphics::Image> decodePhotoFile(const std::string& path, int pixelSide,
                                                     const std::atomic<bool>* stop = nullptr);

    // A HEIC or HEIF photo from outside (at most kMaxPhotoFileBytes), decoded in the helper
    // and encoded again there as JPEG at full quality, within the picture budgets. The answer
    // counts only as one whole JPEG within the same bound; empty `jpeg` when refused.
    struct Jpeg {
        std::string jpeg;
        std::string error;  // why, for the log
    };
    Jpeg jpegFromHeif(std::string_view bytes, const std::atomic<bool>* stop = nullptr);

    // The running helper's process id; 0 when none runs.
    int processId() const;
    // The highest resident memory the running helper has had since its last picture
    // began (its lifetime's before the first), in bytes; 0 when none runs or it cannot be read.
    std::uint64_t residentPeak() const;
    // The resident memory of a running helper, by its process id, in bytes; 0 for 0 or
    // when it cannot be read.
    static std::uint64_t residentOf(int pid);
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
    // Sets the helper's peak memory back before a picture (asking it once for the means).
    bool resetPeak(const std::function<bool()>& keepWaiting);
    Picture receivePicture(const graphics::OutsidePictureRequest& request, double deadline, int side,
                           const std::atomic<bool>* stop);
    void readCodes(CodeSearch& out, unsigned formats, std::size_t maxText, const std::function<bool()>& keepWaiting);
    Limits limits_;
    std::unique_ptr<Process> process_;
};

}  // namespace picker

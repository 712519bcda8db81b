/*
 * Records a still picture as a short video file by handing its pixels to a recording module that
 * is loaded on first use. recorder() resolves the module's entry point once per process.
 * recordStill reads the picture's cairo surface and creates the output file with owner-only
 * permissions before the module writes to that path. It removes the file again when recording
 * fails.
 */
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/foundation/Module.h"
#include "platform/graphics/ImageImpl.h"
#include "platform/kits/picker/VideoExport.h"

namespace picker {

namespace {

using RecordFunction = int (*)(const unsigned char*, int, int, int, int, int, const char*, double, char*,
                               std::size_t);

// The recording module, loaded once by the first recording; null when missing.
RecordFunction recorder() {
    // call_once runs the lookup and prints its error at most once, even when several threads
    // record at the same time. A failed lookup is not retried, so every later call returns null.
    static std::once_flag once;
    static RecordFunction record = nullptr;
    std::call_once(once, [] {
        std::string error;
        record = reinterpret_cast<RecordFunction>(foundation::moduleSymbol(
            KELVO_STILL_VIDEO_MODULE_FILE, KELVO_STILL_VIDEO_MODULE_PATH, "kelvo_record_still", &error));
        if (!record)
            std::fprintf(stderr, "kelvo: the video recorder (%s) could not be loaded: %s\n",
                         KELVO_STILL_VIDEO_MODULE_FILE, error.c_str());
    });
    return record;
}

}  // namespace

VideoExporter::Result VideoExporter::recordStill(const graphics::Image& picture, const std::string& output,
                                                 double seconds) {
    Result result;
    cairo_surface_t* surface = picture.impl().surface;
    RecordFunction record = recorder();
    // A picture without a cairo surface, or a missing module, ends here before any file is made.
    if (!surface || !record) {
        result.error = "no picture or no encoder";
        return result;
    }
    // Flushing makes pending drawing reach the pixel memory before that memory is read directly
    // below.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    if (w <= 0 || h <= 0 || !pixels) {
        result.error = "empty picture";
        return result;
    }
    // The encoder's file sink keeps the mode of a file that is there: the recording is the
    // user's own, readable by no one else, like every other file of the album.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The open mode applies only to a new file, so fchmod also forces 0600 on a file that was
    // already there. O_NOFOLLOW makes open fail when the path's last component is a symbolic link.
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0) ::close(fd);
        result.error = "cannot create " + output;
        return result;
    }
    ::close(fd);
    auto [tw, th] = fittedSize(w, h, 1920, 1080);
    char error[256] = "";
    // record returns zero on success and writes its message into the fixed buffer, whose size is
    // passed with it.
    result.ok = record(pixels, w, h, stride, tw, th, output.c_str(), seconds, error, sizeof error) == 0;
    result.width = tw;
    result.height = th;
    // On failure the partial output is removed, using the error_code form of remove, which does
    // not throw.
    if (!result.ok) {
        result.error = error;
        std::error_code ec;
        std::filesystem::remove(output, ec);
    }
    return result;
}

}  // namespace picker

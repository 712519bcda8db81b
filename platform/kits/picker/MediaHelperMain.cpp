// The media helper process: decodes and exports the album's videos, decodes pictures from
// outside the application's package and searches pictures for codes for the client, which
// starts it (MediaHelper) with its limits already set, and talks to it over the socket
// it hands over as descriptor 3. Requests come one at a time; the helper ends when the
// client closes the socket.

#include <cairo.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Heif.h"
#include "platform/graphics/ImageImpl.h"
#include "platform/foundation/Hex.h"
#include "platform/foundation/ProcessPrivacy.h"
#include "platform/kits/picker/MediaHelperWire.h"
#include "platform/kits/picker/PhotoDecode.h"
#include "platform/kits/picker/VideoExport.h"
#include "platform/kits/scan/CodeReader.h"
#include "platform/kits/scan/Luminance.h"

namespace {

using nlohmann::json;
using picker::VideoExporter;

constexpr int kChannel = 3;
// This process's record of its memory, opened while it still may be: writing "5" sets its
// peak back to what it holds now. Handed to the client, which sets it back before each
// picture and reads the peak of that picture alone.
int gPeakReset = -1;
// No picture file is read past this, whatever the request says.
constexpr long long kMaxPictureFileBytes = 1LL << 30;

std::string pathField(const json& request, const char* key) {
    auto it = request.find(key);
    if (it == request.end() || !it->is_string()) return {};
    return foundation::fromHex(it->get<std::string>()).value_or(std::string());
}

double numberField(const json& request, const char* key, double fallback, double low, double high) {
    auto it = request.find(key);
    if (it == request.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::clamp(v, low, high) : fallback;
}

bool exportVideo(const json& request) {
    const std::string input = pathField(request, "input");
    const std::string output = pathField(request, "output");
    const int maxWidth = int(numberField(request, "maxWidth", 960, 2, VideoExporter::kMaxSide));
    const int maxHeight = int(numberField(request, "maxHeight", 540, 2, VideoExporter::kMaxSide));
    const double stall = numberField(request, "stall", VideoExporter::kStallSeconds, 0.1, 3600);
    VideoExporter::Result result;
    if (input.empty() || output.empty()) {
        result.error = "no file named";
    } else {
        bool channelOpen = true;
        result = VideoExporter::exportFile(
            input, output, maxWidth, maxHeight, nullptr,
            [&](double seconds) {
                if (channelOpen) channelOpen = picker::wire::send(kChannel, json{{"progress", seconds}}.dump());
            },
            stall);
        if (!channelOpen) return false;
    }
    json answer{{"done", true}, {"ok", result.ok}, {"error", result.error}};
    return picker::wire::send(kChannel, answer.dump(-1, ' ', false, json::error_handler_t::replace));
}

bool probeVideo(const json& request) {
    const std::string path = pathField(request, "path");
    const int side = int(numberField(request, "side", 64, 1, 1024));
    const double seconds = numberField(request, "seconds", 10, 0.1, 600);
    picker::VideoProbe probe;
    if (!path.empty()) probe = VideoExporter::probe(path, side, seconds);
    json answer{{"done", true}};
    if (probe.duration) answer["duration"] = *probe.duration;
    std::string pixels;
    if (probe.frame) {
        cairo_surface_t* s = probe.frame->impl().surface;
        cairo_surface_flush(s);
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        if (data && w > 0 && h > 0) {
            pixels.resize(std::size_t(w) * h * 4);
            for (int y = 0; y < h; ++y)
                std::copy_n(data + std::ptrdiff_t(y) * stride, std::size_t(w) * 4, pixels.data() + std::size_t(y) * w * 4);
            answer["width"] = w;
            answer["height"] = h;
        }
    }
    if (!picker::wire::send(kChannel, answer.dump())) return false;
    return pixels.empty() || picker::wire::send(kChannel, pixels);
}

// Reads the codes in a picture of luminance and answers them.
bool answerCodes(const std::string& luminance, int width, int height, unsigned formats) {
    struct Found {
        json codes = json::array();
        std::size_t bytes = 0;
    } found;
    scan::barcode::read(
        reinterpret_cast<const std::uint8_t*>(luminance.data()), width, height, formats,
        [](void* context, unsigned format, const char* text, std::size_t length) {
            auto* f = static_cast<Found*>(context);
            // Room for the answer's own words; what does not fit is left out.
            const std::size_t size = 2 * length + 64;
            if (f->bytes + size > picker::wire::kMaxCodesAnswerBytes - 64) return;
            f->bytes += size;
            f->codes.push_back({{"format", format}, {"text", foundation::toHex(std::string_view(text, length))}});
        },
        &found);
    return picker::wire::send(kChannel, json{{"done", true}, {"codes", std::move(found.codes)}}.dump());
}

// The factor (at most 1) that brings a w x h picture down to the box, fitted or covering,
// turned either way; as Image::fromDataWithin takes it.
double boxFactor(int w, int h, double boxWidth, double boxHeight, bool cover) {
    if (w < 1 || h < 1 || boxWidth <= 0 || boxHeight <= 0) return 1;
    auto factor = [&](double bw, double bh) { return cover ? std::max(bw / w, bh / h) : std::min(bw / w, bh / h); };
    return std::min(1.0, std::max(factor(boxWidth, boxHeight), factor(boxHeight, boxWidth)));
}

// Sends a frame's pixels as they lie in its surface when its rows follow one another
// without a gap (a 32-bit surface's always do), else row by row through a copy.
bool sendPixels(const graphics::Image& image) {
    cairo_surface_t* s = image.impl().surface;
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (!data || w < 1 || h < 1) return picker::wire::send(kChannel, {});
    const std::size_t row = std::size_t(w) * 4;
    // An opaque surface leaves its top byte undefined; the client reads it as opaque.
    if (std::size_t(stride) == row) return picker::wire::send(kChannel, {reinterpret_cast<const char*>(data), row * h});
    std::string pixels(row * h, '\0');
    for (int y = 0; y < h; ++y) std::copy_n(data + std::ptrdiff_t(y) * stride, row, pixels.data() + row * y);
    return picker::wire::send(kChannel, pixels);
}

// An outside picture: decoded here, where a decoder that crashes or runs away ends only
// this process, and answered no larger than it is shown.
bool decodePicture(const json& request) {
    auto integer = [&](const json& v, long long low, long long high) {
        return v.is_number_integer() && v.get<long long>() >= low && v.get<long long>() <= high ? v.get<long long>()
                                                                                               : -1LL;
    };
    const json box = request.value("box", json::array({0, 0}));
    const long long boxWidth = box.is_array() && box.size() == 2 ? integer(box[0], 0, graphics::Image::kMaxDecodedSide) : -1;
    const long long boxHeight = box.is_array() && box.size() == 2 ? integer(box[1], 0, graphics::Image::kMaxDecodedSide) : -1;
    const long long maxPixels = integer(request.value("maxPixels", json()), 1, graphics::Image::kMaxDecodedPixels);
    const long long side = integer(request.value("side", json(0)), 0, graphics::Image::kMaxDecodedSide);
    const bool cover = request.value("cover", false) == true;
    const bool animated = request.value("animated", false) == true;
    if (boxWidth < 0 || boxHeight < 0 || maxPixels < 0 || side < 0) return false;

    std::vector<graphics::Image::Frame> frames;
    double shrink = 1;
    if (request.contains("path")) {
        const std::string path = pathField(request, "path");
        if (!path.empty() && side > 0) {
            if (auto image = picker::decodePhotoFile(path, int(side))) frames.push_back({image, 0});
        }
    } else {
        std::string bytes;
        if (picker::wire::receive(kChannel, bytes, picker::wire::kMaxPictureBytes) != picker::wire::Read::Ok)
            return false;
        const graphics::Size shown{double(boxWidth), double(boxHeight)};
        if (animated) {
            frames = graphics::Image::framesFromData(bytes, 1, maxPixels);
            if (!frames.empty()) {
                // Every frame of an animation is composed at the picture's own size.
                const auto& first = *frames.front().image;
                shrink = boxFactor(first.pixelWidth(), first.pixelHeight(), shown.width, shown.height, cover);
            }
            if (shrink < 1) {
                for (auto& frame : frames) {
                    const auto& image = *frame.image;
                    const graphics::Size size{std::max(1.0, std::round(image.pixelWidth() * shrink)),
                                              std::max(1.0, std::round(image.pixelHeight() * shrink))};
                    frame.image = graphics::Image::create(size, 1, image.isOpaque(), [&](graphics::Canvas& canvas) {
                        canvas.drawImage(image, {0, 0, size.width, size.height});
                    });
                }
            }
        } else {
            auto image = boxWidth > 0 && boxHeight > 0 ? graphics::Image::fromDataWithin(bytes, shown, cover, 1, maxPixels)
                                                       : graphics::Image::fromData(bytes, 1, maxPixels);
            if (image) {
                shrink = image->scale();
                frames.push_back({image, 0});
            }
        }
    }
    json list = json::array();
    for (const auto& frame : frames) {
        list.push_back({{"width", frame.image->pixelWidth()},
                        {"height", frame.image->pixelHeight()},
                        {"delay", frame.delay},
                        {"opaque", frame.image->isOpaque()}});
    }
    const json answer{{"done", true}, {"ok", !frames.empty()}, {"shrink", shrink}, {"frames", std::move(list)}};
    if (!picker::wire::send(kChannel, answer.dump())) return false;
    for (const auto& frame : frames) {
        if (!sendPixels(*frame.image)) return false;
    }
    return true;
}

long long integerField(const json& request, const char* key) {
    auto it = request.find(key);
    return it != request.end() && it->is_number_integer() ? it->get<long long>() : -1LL;
}

// Its picture follows the request as a message of its own.
bool searchCodes(const json& request) {
    const long long width = integerField(request, "width"), height = integerField(request, "height"),
                    formats = integerField(request, "formats");
    if (width < 1 || height < 1 || width > picker::wire::kMaxPictureSide || height > picker::wire::kMaxPictureSide ||
        std::size_t(width * height) > picker::wire::kMaxPicturePixels || formats < 0)
        return false;
    std::string luminance;
    if (picker::wire::receive(kChannel, luminance, std::size_t(width * height)) != picker::wire::Read::Ok ||
        luminance.size() != std::size_t(width * height))
        return false;
    return answerCodes(luminance, int(width), int(height), unsigned(formats));
}

// The whole file, when it is a regular file of at most `maxBytes` (read to its end, so a
// file that grew since it was measured is still held to the bound).
std::optional<std::string> readBounded(const std::string& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(std::size_t(st.st_size), '\0');
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > maxBytes) break;
            bytes.resize(std::min(maxBytes + 1, std::max<std::size_t>(bytes.size() * 2, 64 * 1024)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::close(fd);
    if (done > maxBytes) return std::nullopt;
    bytes.resize(done);
    return bytes;
}

// A picture file from outside is decoded here, never in the client, and searched at once.
bool searchCodesInFile(const json& request) {
    const std::string path = pathField(request, "path");
    const long long formats = integerField(request, "formats"), maxBytes = integerField(request, "maxBytes");
    if (path.empty() || formats < 0 || maxBytes < 0 || maxBytes > kMaxPictureFileBytes) return false;
    const auto bytes = readBounded(path, std::size_t(maxBytes));
    if (!bytes) return picker::wire::send(kChannel, json{{"done", true}, {"refused", "over its bound or unreadable"}}.dump());
    const auto image = graphics::Image::fromData(*bytes);
    const auto luminance = image ? scan::luminanceOf(*image) : scan::Luminance{};
    if (luminance.pixels.empty())
        return picker::wire::send(kChannel, json{{"done", true}, {"refused", "not a picture"}}.dump());
    return answerCodes(luminance.pixels, luminance.width, luminance.height, unsigned(formats));
}

// A HEIC or HEIF photo from outside, for an upload: its bytes follow the request as a message
// of their own; decoded here and encoded again as JPEG at full quality, which follows the
// answer.
bool jpegFromHeif() {
    std::string bytes;
    if (picker::wire::receive(kChannel, bytes, picker::kMaxPhotoFileBytes) != picker::wire::Read::Ok) return false;
    const auto format = graphics::detectImageFormat(bytes.substr(0, 16));
    std::string jpeg;
    if (format == graphics::ImageFormat::HEIC || format == graphics::ImageFormat::HEIF)
        jpeg = graphics::jpegFromHeif(bytes, 100);
    if (!picker::wire::send(kChannel, json{{"done", true}, {"ok", !jpeg.empty()}}.dump())) return false;
    return jpeg.empty() || picker::wire::send(kChannel, jpeg);
}

}  // namespace

int main() {
    gPeakReset = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    // The helper holds the user's pictures and videos while it decodes them: no core file,
    // and the user's other processes cannot read its memory.
    foundation::keepMemoryPrivate();
    // Pictures come one after another, each taking about what the one before took: the
    // heap they leave is kept for the next (pixel buffers below 32 MB come from it), not
    // handed back to the system and faulted in again for every picture.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    struct stat st {};
    if (::fstat(kChannel, &st) != 0 || !S_ISSOCK(st.st_mode)) return 2;
    // What the decoders start (GStreamer's plugin scanner) must not hold the channel open
    // after this process has gone: the client would not see it end.
    ::fcntl(kChannel, F_SETFD, FD_CLOEXEC);
    // A picture's frames cross in a few large pieces rather than many small ones (the
    // system may hold the size lower).
    const int sendBuffer = 4 << 20;
    ::setsockopt(kChannel, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // Whatever a library prints goes to the error stream, never into the channel.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    for (;;) {
        std::string message;
        if (picker::wire::receive(kChannel, message, picker::wire::kMaxRequestBytes) != picker::wire::Read::Ok) return 0;
        const json request = json::parse(message, nullptr, false);
        if (!request.is_object() || !request.contains("op") || !request["op"].is_string()) return 4;
        const std::string op = request["op"].get<std::string>();
        bool ok = false;
        if (op == "export")
            ok = exportVideo(request);
        else if (op == "probe")
            ok = probeVideo(request);
        else if (op == "codes")
            ok = searchCodes(request);
        else if (op == "picture")
            ok = decodePicture(request);
        else if (op == "codesInFile")
            ok = searchCodesInFile(request);
        else if (op == "jpeg")
            ok = jpegFromHeif();
        else if (op == "peak")
            ok = picker::wire::send(kChannel, json{{"done", true}}.dump(), {}, gPeakReset);
        if (!ok) return 0;
    }
}

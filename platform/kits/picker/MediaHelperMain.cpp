// The media helper process: decodes and exports the album's videos, and decodes pictures
// and searches them for codes, for the client, which
// starts it (MediaHelper) with its limits already set, and talks to it over the socket
// it hands over as descriptor 3. Requests come one at a time; the helper ends when the
// client closes the socket.

#include <cairo.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>

#include "platform/graphics/ImageImpl.h"
#include "platform/foundation/Hex.h"
#include "platform/kits/picker/MediaHelperWire.h"
#include "platform/kits/picker/VideoExport.h"
#include "platform/kits/scan/CodeReader.h"
#include "platform/kits/scan/Luminance.h"

namespace {

using nlohmann::json;
using picker::VideoExporter;

constexpr int kChannel = 3;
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

}  // namespace

int main() {
    struct stat st {};
    if (::fstat(kChannel, &st) != 0 || !S_ISSOCK(st.st_mode)) return 2;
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
        else if (op == "codesInFile")
            ok = searchCodesInFile(request);
        if (!ok) return 0;
    }
}

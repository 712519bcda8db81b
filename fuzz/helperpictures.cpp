// The media helper's decoding of outside pictures, run in this process (its request loop on
// a thread, see HelperInProcess.h) so that the helper's own code carries coverage. The first
// byte chooses a still picture or every frame, fitted or covering, or a photo file as the
// picker's thumbnails name it; the next two the box (0: the picture's own size) or the
// photo's side; the rest is the picture. The answer must keep the request's bounds and
// carry each frame's pixels, exactly, after it.

#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "fuzz/HelperInProcess.h"
#include "platform/foundation/Hex.h"
#include "platform/kits/picker/MediaHelperWire.h"

namespace {

using nlohmann::json;
namespace wire = picker::wire;

constexpr long long kMaxPixels = 1024LL * 1024;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::home();  // quiet logs
    fuzz::helperChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int channel = fuzz::helperChannel();
    const bool animated = data[0] & 1, cover = data[0] & 2, photo = data[0] & 4;
    const int boxWidth = data[1] * 4, boxHeight = data[2] * 4;
    const std::string picture = fuzz::text(data + 3, size - 3);
    json ask{{"op", "picture"}, {"maxPixels", kMaxPixels}};
    if (photo) {
        static const std::string path = fuzz::home() + "/photo";
        fuzz::writeFile(path, picture);
        ask["path"] = foundation::toHex(path);
        ask["side"] = 1 + data[1];
    } else {
        ask.update({{"box", {boxWidth, boxHeight}}, {"cover", cover}, {"animated", animated}});
    }
    if (!wire::send(channel, ask.dump()) || (!photo && !wire::send(channel, picture))) __builtin_trap();

    std::string message;
    if (wire::receive(channel, message, wire::kMaxPictureAnswerBytes) != wire::Read::Ok) __builtin_trap();
    const json answer = json::parse(message, nullptr, false);
    if (!answer.is_object() || answer.value("done", false) != true || !answer["frames"].is_array()) __builtin_trap();
    const json& frames = answer["frames"];
    if (answer.value("ok", false) != !frames.empty() || (frames.size() > 1 && !animated)) __builtin_trap();
    for (const json& frame : frames) {
        const int w = frame.value("width", 0), h = frame.value("height", 0);
        if (w < 1 || h < 1 || (long long)w * h > kMaxPixels || frame.value("delay", -1.0) < 0) __builtin_trap();
        if (photo) {
            if (std::min(w, h) > 1 + data[1] + 1) __builtin_trap();  // the shorter side, down to the side asked
        } else if (boxWidth > 0 && boxHeight > 0) {
            const bool fits = (w <= boxWidth + 1 && h <= boxHeight + 1) || (w <= boxHeight + 1 && h <= boxWidth + 1);
            if (cover ? std::min(w, h) > std::max(boxWidth, boxHeight) + 1 : !fits) __builtin_trap();
        }
        std::string pixels;
        if (wire::receive(channel, pixels, std::size_t(kMaxPixels) * 4) != wire::Read::Ok ||
            pixels.size() != std::size_t(w) * h * 4)
            __builtin_trap();
    }
    return 0;
}

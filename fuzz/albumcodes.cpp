// A photo picked from the album for the scanner: the file searched for codes by the media
// helper's own code (its request loop runs in this process, see HelperInProcess.h), with
// the request the scanner's album search makes. The answer is the codes, of the types asked
// for and in hexadecimal, or a refusal; a file over the bound the request names is refused
// before it is decoded. ZXing aborts on some pictures (a failed assertion), which is why
// only the helper links it: here its reading is asked of a kelvo-media-helper process of
// the same build, as the client asks, and an abort there leaves a picture without codes.

#include "fuzz/FuzzSupport.h"
#include "fuzz/HelperInProcess.h"
#include "platform/foundation/Hex.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/picker/MediaHelperWire.h"
#include "platform/kits/picker/PhotoDecode.h"
#include "platform/kits/scan/CodeReader.h"

namespace {

using nlohmann::json;
namespace wire = picker::wire;

constexpr unsigned kFormats =
    scan::barcode::kQRCode | scan::barcode::kEAN13 | scan::barcode::kEAN8 | scan::barcode::kCode128;

json search(const std::string& path, std::size_t maxBytes) {
    const int channel = fuzz::helperChannel();
    const json ask{{"op", "codesInFile"}, {"path", foundation::toHex(path)}, {"formats", kFormats}, {"maxBytes", maxBytes}};
    std::string message;
    if (!wire::send(channel, ask.dump()) || wire::receive(channel, message, wire::kMaxCodesAnswerBytes) != wire::Read::Ok)
        __builtin_trap();
    json answer = json::parse(message, nullptr, false);
    if (!answer.is_object() || answer.value("done", false) != true) __builtin_trap();
    return answer;
}

}  // namespace

int scan::barcode::read(const std::uint8_t* luminance, int width, int height, unsigned formats, Found found,
                        void* context) {
    static picker::MediaHelper& reader = *new picker::MediaHelper;
    const auto search = reader.searchCodes(std::string_view(reinterpret_cast<const char*>(luminance),
                                                            std::size_t(width) * std::size_t(height)),
                                           width, height, formats, wire::kMaxCodesAnswerBytes);
    for (const auto& code : search.codes) found(context, code.format, code.text.data(), code.text.size());
    return int(search.codes.size());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::home();  // quiet logs
    fuzz::helperChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::home() + "/picked";
    fuzz::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const json answer = search(path, picker::kMaxPhotoFileBytes);
    if (answer.contains("refused")) {
        if (!answer["refused"].is_string() || answer.contains("codes")) __builtin_trap();
    } else {
        if (!answer["codes"].is_array()) __builtin_trap();
        for (const json& code : answer["codes"]) {
            const unsigned format = code.value("format", 0u);
            if ((format & (format - 1)) != 0 || (format & kFormats) != format || format == 0) __builtin_trap();
            if (!code["text"].is_string() || !foundation::fromHex(code["text"].get<std::string>())) __builtin_trap();
        }
    }
    if (size > 0 && !search(path, size - 1).contains("refused")) __builtin_trap();
    return 0;
}

// A code scanned from an album photo: any picture bytes, decoded, then searched for the
// code types the scanner asks for. Reported texts stay within the code-text bound.

#include "fuzz/FuzzSupport.h"
#include "platform/graphics/Image.h"
#include "platform/kits/scan/ScanKit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = graphics::Image::fromData(fuzz::text(data, size));
    if (!image) return 0;
    using scan::MetadataType;
    for (const auto& code : scan::decodeImage(
             *image, {MetadataType::QRCode, MetadataType::EAN13, MetadataType::EAN8, MetadataType::Code128})) {
        if (code.stringValue.size() > scan::kMaxCodeText) __builtin_trap();
    }
    return 0;
}

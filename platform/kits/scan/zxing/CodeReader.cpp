// Decodes barcodes from an 8-bit luminance image with ZXing, limited to the kit formats whose bits
// are set in `formats`. Each recognized code is handed to `found` with its kit bit and its text,
// and kFormats maps the kit's bits to ZXing formats in both directions.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <initializer_list>
#include <utility>

#include "platform/kits/scan/CodeReader.h"

namespace scan::barcode {

namespace {

constexpr std::pair<unsigned, ZXing::BarcodeFormat> kFormats[] = {{kQRCode, ZXing::BarcodeFormat::QRCode},
                                                                   {kEAN13, ZXing::BarcodeFormat::EAN13},
                                                                   {kEAN8, ZXing::BarcodeFormat::EAN8},
                                                                   {kCode128, ZXing::BarcodeFormat::Code128}};

}  // namespace

int read(const std::uint8_t* luminance, int width, int height, unsigned formats, Found found, void* context) {
    ZXing::BarcodeFormats wanted;
    for (auto& [bit, format] : kFormats) {
        if (formats & bit) wanted |= format;
    }
    ZXing::DecodeHints hints;
    hints.setFormats(wanted);
    // Try-harder and try-rotate trade speed for finding more codes, including codes that are
    // turned in the image.
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    ZXing::ImageView view(luminance, width, height, ZXing::ImageFormat::Lum);
    int count = 0;
    for (auto& r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid()) continue;
        for (auto& [bit, format] : kFormats) {
            if (r.format() != format) continue;
            // The text is copied into a local string, so the pointer passed to `found` is valid
            // only during that call. A result whose format is not in kFormats is neither reported
            // nor counted.
            const std::string text = r.text();
            found(context, bit, text.data(), text.size());
            ++count;
        }
    }
    return count;
}

}  // namespace scan::barcode

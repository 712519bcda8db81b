// Writes the scan target's seeds: each code type as a small binary PBM (no checksum, so
// mutations of the pixels still decode as a picture) and as a PNG, each checked to scan
// back to its text before it is written. Run: scan_seeds <folder>.

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/kits/scan/ScanKit.h"

namespace {

using scan::MetadataType;

// One seed: the scanner type it must read back as, the ZXing format that writes it, its text, and
// how many pixels each module takes.
struct Seed {
    const char* name;
    MetadataType type;
    ZXing::BarcodeFormat format;
    std::string text;
    int scale;
    int height;  // rows of a linear code; 0 for a square code
};

// The code's modules, `scale` pixels each, with a quiet zone.
ZXing::BitMatrix modules(const Seed& s) {
    ZXing::MultiFormatWriter writer(s.format);
    // Linear codes get a quiet zone of 10 modules and square codes one of 4.
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(s.height ? 10 : 4);
    // A height of 1 asks for a single row of modules for a linear code; a square code is encoded
    // at its smallest size.
    auto small = writer.encode(s.text, 0, s.height ? 1 : 0);
    const int w = small.width() * s.scale;
    // Widths scale with the modules, e.g. 29 modules at scale 3 give 87 pixels; a linear code's
    // height is the seed's own row count.
    const int h = s.height ? s.height : small.height() * s.scale;
    ZXing::BitMatrix out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (small.get(x / s.scale, s.height ? 0 : y / s.scale)) out.set(x, y);
    return out;
}

// Binary P4 layout: the header, then each row packed 8 pixels to a byte, first pixel in the high
// bit and set bits black. A row always ends on a whole byte, e.g. width 20 takes 3 bytes with the
// last 4 bits zero.
std::string pbm(const ZXing::BitMatrix& m) {
    std::string out = "P4\n" + std::to_string(m.width()) + " " + std::to_string(m.height()) + "\n";
    for (int y = 0; y < m.height(); ++y) {
        for (int x = 0; x < m.width(); x += 8) {
            unsigned char byte = 0;
            for (int b = 0; b < 8 && x + b < m.width(); ++b)
                if (m.get(x + b, y)) byte |= static_cast<unsigned char>(0x80 >> b);
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

std::string png(const ZXing::BitMatrix& m) {
    const int w = m.width(), h = m.height();
    // The canvas is filled white first, so only set modules are drawn, as 1-pixel black squares.
    auto image = graphics::Image::create({double(w), double(h)}, 1, true, [&](graphics::Canvas& c) {
        c.fillRect({0, 0, double(w), double(h)}, graphics::Color::white());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (m.get(x, y)) c.fillRect({double(x), double(y), 1, 1}, graphics::Color::black());
    });
    return image->encodePNG();
}

// The bytes go through the same image reading and scanner as the fuzz target, asking only for the
// seed's type. The text must match exactly.
bool scansTo(const std::string& bytes, const Seed& s) {
    auto image = graphics::Image::fromData(bytes);
    if (!image) return false;
    for (const auto& code : scan::decodeImage(*image, {s.type}))
        if (code.type == s.type && code.stringValue == s.text) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_seeds <folder>\n");
        return 2;
    }
    fuzz::home();
    const std::vector<Seed> seeds = {
        {"qr-url", MetadataType::QRCode, ZXing::BarcodeFormat::QRCode, "https://portal.example.cn/n?id=42&k=v", 3, 0},
        {"qr-text", MetadataType::QRCode, ZXing::BarcodeFormat::QRCode, "\"'</script> 中文 ${x}", 3, 0},
        {"ean13", MetadataType::EAN13, ZXing::BarcodeFormat::EAN13, "6901234567892", 2, 40},
        {"ean8", MetadataType::EAN8, ZXing::BarcodeFormat::EAN8, "96385074", 2, 40},
        {"code128", MetadataType::Code128, ZXing::BarcodeFormat::Code128, "KELVO-2026-128", 2, 40},
    };
    int failed = 0;
    for (const auto& s : seeds) {
        const auto m = modules(s);
        for (const auto& [ext, bytes] : {std::pair{".pbm", pbm(m)}, std::pair{".png", png(m)}}) {
            const std::string path = std::string(argv[1]) + "/" + s.name + ext;
            // A file that does not scan back is counted and skipped, so the folder only gets seeds
            // that decode.
            if (!scansTo(bytes, s)) {
                std::fprintf(stderr, "%s does not scan back\n", path.c_str());
                ++failed;
                continue;
            }
            fuzz::writeFile(path, bytes);
            std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
        }
    }
    // Exits 1 when any seed failed; 2 is kept for wrong usage.
    return failed ? 1 : 0;
}

// Draws the platform server's pictures and the application's launch picture:
//   kelvo_make_pictures <pictures-dir> <resources-dir>
// Run by hand when a picture changes; the files are committed. The server builds the
// pictures folder into itself, so it serves them without reading the source tree.

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Text.h"

using graphics::Canvas;
using graphics::Color;
using graphics::Rect;
using graphics::Size;

namespace {

// Shared colours. kGreen fills the badge plate and book lines, kDeepGreen and kInk colour the
// titles, kBlue is the sky and head picture, and kOrange is the highlight dots, star and notice.
const Color kGreen = Color::rgb255(61, 209, 135);
const Color kDeepGreen = Color::rgb255(30, 140, 90);
const Color kBlue = Color::rgb255(44, 166, 251);
const Color kOrange = Color::rgb255(255, 152, 0);
const Color kInk = Color::rgb255(51, 51, 51);

Color whiteAlpha(double a) { return Color::rgb255(255, 255, 255, a); }

// Makes the parent folders first; create_directories throws if it cannot. Prints a message and
// returns false when the stream fails, so callers can fold every result into one exit status.
bool save(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) std::fprintf(stderr, "could not write %s\n", path.c_str());
    return bool(out);
}

// Draws s centred in r, with no line limit set (numberOfLines 0). Uses the bold system font unless
// bold is false.
void text(Canvas& c, const std::string& s, const Rect& r, double size, const Color& color, bool bold = true) {
    ui::TextStyle st;
    st.font = bold ? ui::Font::boldSystemFont(size) : ui::Font::systemFont(size);
    st.color = color;
    st.alignment = ui::TextAlignment::Center;
    st.numberOfLines = 0;
    ui::drawText(c, ui::AttributedString(s), st, r, true);
}

// A badge: a round plate with an open book over a short label.
void badge(Canvas& c, const Rect& r, const std::string& label) {
    // Every measure is a fraction of the plate's width, so the badge scales with r. The ring's
    // inset rect is 0.88w wide with radius 0.44w, which makes it a full circle. For a 120-wide
    // plate, each page is 30 wide and 38.4 tall.
    c.fillEllipse(r, kGreen);
    c.strokeRoundedRect(r.insetBy(r.width() * 0.06, r.height() * 0.06), r.width() * 0.44, r.width() * 0.025,
                        whiteAlpha(0.9));
    const double w = r.width(), x = r.minX(), y = r.minY();
    Rect left{x + w * 0.24, y + w * 0.30, w * 0.25, w * 0.32};
    Rect right{x + w * 0.51, y + w * 0.30, w * 0.25, w * 0.32};
    c.fillRoundedRect(left, w * 0.03, Color::white());
    c.fillRoundedRect(right, w * 0.03, Color::white());
    // Three lines per page, 0.07w apart and starting at 0.37w; for w = 120 they sit at y 44.4,
    // 52.8 and 61.2.
    for (int i = 0; i < 3; ++i) {
        double ly = y + w * (0.37 + i * 0.07);
        c.strokeLine({left.minX() + w * 0.04, ly}, {left.maxX() - w * 0.04, ly}, w * 0.015, kGreen);
        c.strokeLine({right.minX() + w * 0.04, ly}, {right.maxX() - w * 0.04, ly}, w * 0.015, kGreen);
    }
    // The label band runs from 0.64w to 0.84w with a font of 0.13w, which is 15.6 for a 120-wide
    // badge.
    text(c, label, {x, y + w * 0.64, w, w * 0.2}, w * 0.13, Color::white());
}

// A landscape of the campus: sky, hills, the teaching building and a flag.
void campus(Canvas& c, double w, double h, const Color& sky) {
    // Drawn back to front, so later shapes cover earlier ones: sky gradient, two overlapping
    // hills, sun, building, roof, windows, door, flag and finally the track.
    c.fillLinearGradient({0, 0, w, h}, {0, 0}, {0, h}, {sky, Color::rgb255(230, 244, 255)});
    c.fillEllipse({-w * 0.2, h * 0.55, w * 0.8, h * 0.6}, Color::rgb255(120, 200, 140));
    c.fillEllipse({w * 0.4, h * 0.6, w * 0.9, h * 0.6}, Color::rgb255(90, 180, 120));
    c.fillEllipse({w * 0.75, h * 0.08, w * 0.12, w * 0.12}, Color::rgb255(255, 214, 90));
    Rect building{w * 0.22, h * 0.38, w * 0.56, h * 0.4};
    c.fillRect(building, Color::rgb255(236, 226, 210));
    c.fillRect({building.minX() - w * 0.02, building.minY() - h * 0.04, building.width() + w * 0.04, h * 0.05},
               Color::rgb255(190, 80, 60));
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 6; ++col) {
            // Six columns 0.09w apart in three rows 0.1h apart. The last column ends at 0.75w,
            // inside the building's right edge at 0.78w.
            c.fillRect({building.minX() + w * (0.03 + col * 0.09), building.minY() + h * (0.05 + row * 0.1), w * 0.05,
                        h * 0.06},
                       Color::rgb255(120, 170, 220));
        }
    }
    c.fillRect({w * 0.47, h * 0.66, w * 0.06, h * 0.12}, Color::rgb255(150, 100, 60));
    // Flagpole at 0.12w, rising from the track line at 0.78h to 0.3h, where the flag is drawn.
    c.strokeLine({w * 0.12, h * 0.78}, {w * 0.12, h * 0.3}, w * 0.006, Color::rgb255(120, 120, 120));
    c.fillRect({w * 0.12, h * 0.3, w * 0.08, h * 0.05}, Color::rgb255(220, 40, 40));
    c.fillRect({0, h * 0.78, w, h * 0.22}, Color::rgb255(200, 120, 90));
    // Three lane lines at 0.835h, 0.89h and 0.945h split the bottom 22% track band.
    for (int lane = 1; lane < 4; ++lane) {
        c.strokeLine({0, h * (0.78 + lane * 0.055)}, {w, h * (0.78 + lane * 0.055)}, 1.5, whiteAlpha(0.8));
    }
}

// The launch ad: the campus with a banner; `phase` moves the highlight for the GIF frames.
void adPicture(Canvas& c, double w, double h, int phase) {
    campus(c, w, h, kBlue);
    c.fillRoundedRect({w * 0.08, h * 0.1, w * 0.84, h * 0.2}, 18, whiteAlpha(0.88));
    text(c, "开学季", {w * 0.08, h * 0.115, w * 0.84, h * 0.08}, w * 0.1, kDeepGreen);
    text(c, "数字校园 · 新学期 新气象", {w * 0.08, h * 0.205, w * 0.84, h * 0.06}, w * 0.05, kInk, false);
    // Three dots centred on w/2; dot i is orange only when i equals phase, so phase 0 to 2 lights
    // one dot. With w = 375, d is 13.125 and the middle dot spans 180.94 to 194.06.
    for (int i = 0; i < 3; ++i) {
        double d = w * 0.035;
        Color dot = i == phase ? kOrange : Color::rgb255(200, 200, 200);
        c.fillEllipse({w * 0.5 + (i - 1) * d * 2 - d / 2, h * 0.88, d, d}, dot);
    }
    // A star that travels across the banner from frame to frame.
    double sx = w * (0.2 + 0.3 * phase), sy = h * 0.33;
    // The star's centre is 0.2w, 0.5w and 0.8w for phases 0, 1 and 2, which is 75, 187.5 and 300
    // at w = 375. Its 20-point size does not scale with w.
    c.fillEllipse({sx - 10, sy - 10, 20, 20}, kOrange);
    c.fillEllipse({sx - 5, sy - 5, 10, 10}, Color::rgb255(255, 240, 160));
}

// RGBA pixels of a drawn image, row by row.
std::vector<std::array<std::uint8_t, 3>> pixels(const graphics::Image& img) {
    // Keeps only red, green and blue, so alpha is dropped. Each channel in 0..1 is rounded to
    // 0..255 and clamped, so 0.5 becomes 128.
    std::vector<std::array<std::uint8_t, 3>> out;
    out.reserve(std::size_t(img.pixelWidth()) * std::size_t(img.pixelHeight()));
    for (int y = 0; y < img.pixelHeight(); ++y) {
        for (int x = 0; x < img.pixelWidth(); ++x) {
            Color p = img.pixelAt(x, y);
            auto ch = [](double v) { return std::uint8_t(std::clamp(std::lround(v * 255), 0L, 255L)); };
            out.push_back({ch(p.red), ch(p.green), ch(p.blue)});
        }
    }
    return out;
}

// GIF's variable-length LZW, written in sub-blocks of at most 255 bytes.
class LzwWriter {
public:
    // Packs codes least significant bit first, as GIF requires. Bytes collect in block_ and go out
    // behind a one-byte length.
    explicit LzwWriter(std::string& out) : out_(out) {}
    // Adds the low size bits of value above the count_ bits already held, then emits whole bytes
    // from the bottom. For example, codes 256 then 5 at size 9 emit 0x00, keep 1 bit, then emit
    // 0x0B and keep 2 bits. Since count_ is under 8 before each call, bits_ never needs more than
    // 19 bits.
    void code(unsigned value, unsigned size) {
        bits_ |= std::uint32_t(value) << count_;
        count_ += size;
        while (count_ >= 8) {
            byte(std::uint8_t(bits_ & 0xff));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // Pads the last partial byte with zero bits, writes the remaining block, then the zero-length
    // block that ends the image data. Call it once, after the last code.
    void finish() {
        if (count_ > 0) byte(std::uint8_t(bits_ & 0xff));
        flush();
        out_ += '\0';
    }

private:
    void byte(std::uint8_t b) {
        block_ += char(b);
        // A sub-block length must fit in one byte, so a block is written as soon as it reaches
        // 255.
        if (block_.size() == 255) flush();
    }
    void flush() {
        // Writing nothing for an empty block keeps finish from emitting a stray length byte before
        // the terminator.
        if (block_.empty()) return;
        out_ += char(block_.size());
        out_ += block_;
        block_.clear();
    }
    // Borrowed: the string given to the constructor must outlive the writer.
    std::string& out_;
    std::string block_;
    std::uint32_t bits_ = 0;
    unsigned count_ = 0;
};

void lzw(const std::vector<std::uint8_t>& indices, std::string& out) {
    // With a minimum code size of 8, codes 0..255 are palette indices, 256 clears and 257 ends, so
    // new table entries start at 258 and codes start 9 bits wide.
    const unsigned minSize = 8, clear = 1u << minSize, end = clear + 1;
    out += char(minSize);
    LzwWriter w(out);
    std::unordered_map<std::uint32_t, unsigned> table;
    unsigned size = minSize + 1, last = end;
    w.code(clear, size);
    unsigned run = indices.empty() ? 0 : indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        // The key is the current code shifted left 8 bits with the next index below it. It is
        // unique because codes stay under 4096.
        std::uint32_t key = (run << 8) | indices[i];
        auto it = table.find(key);
        if (it != table.end()) {
            run = it->second;
            continue;
        }
        w.code(run, size);
        // Each miss adds an entry. The width grows once the newest entry reaches 1 << size, so
        // adding 512 switches from 9 to 10 bits before the next code is written.
        table[key] = ++last;
        if (last >= (1u << size)) ++size;
        // At 4095, the largest 12-bit code, a clear is sent at the current width and the table
        // restarts at 258 and 9 bits.
        if (last == 4095) {
            w.code(clear, size);
            table.clear();
            size = minSize + 1;
            last = end;
        }
        run = indices[i];
    }
    // The pending run and then the end code are written at the width in force.
    w.code(run, size);
    w.code(end, size);
    w.finish();
}

// An endlessly looping GIF of the frames (same size), `delay` in hundredths of a second.
// One palette of the 256 most used colours (5 bits a channel) serves every frame.
std::string encodeGif(const std::vector<std::shared_ptr<graphics::Image>>& frames, int delay) {
    // Every frame is read at the first frame's size, so frames must hold at least one image.
    const int w = frames[0]->pixelWidth(), h = frames[0]->pixelHeight();
    std::vector<std::vector<std::array<std::uint8_t, 3>>> all;
    std::map<int, long> used;
    for (auto& f : frames) {
        all.push_back(pixels(*f));
        // A 15-bit bucket is built from the top five bits of each channel. Red 200, green 100 and
        // blue 50 give 25, 12 and 6, so the bucket is 25<<10 | 12<<5 | 6 = 25990.
        for (auto& p : all.back()) ++used[(p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)];
    }
    std::vector<std::pair<long, int>> byUse;
    for (auto& [bucket, n] : used) byUse.push_back({n, bucket});
    // Sorting the pairs in reverse puts the most used buckets first, with ties going to the higher
    // bucket. Only the first 256 are kept.
    std::sort(byUse.rbegin(), byUse.rend());
    byUse.resize(std::min<std::size_t>(256, byUse.size()));
    std::vector<std::array<int, 3>> palette;
    // Each 5-bit channel is spread back to 0..255: 31 gives 255 and 25 gives 205.
    for (auto& [n, b] : byUse) palette.push_back({((b >> 10) & 31) * 255 / 31, ((b >> 5) & 31) * 255 / 31, (b & 31) * 255 / 31});
    while (palette.size() < 256) palette.push_back({0, 0, 0});
    // Caches one palette index per bucket, so the search runs once for each distinct bucket. The
    // choice comes from the first pixel that hits that bucket.
    std::unordered_map<int, std::uint8_t> nearest;
    auto indexOf = [&](const std::array<std::uint8_t, 3>& p) {
        int bucket = (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3);
        auto it = nearest.find(bucket);
        if (it != nearest.end()) return it->second;
        int best = 0;
        long bestDistance = -1;
        for (int i = 0; i < int(byUse.size()); ++i) {
            long d = 0;
            for (int k = 0; k < 3; ++k) d += long(palette[i][k] - p[k]) * (palette[i][k] - p[k]);
            // Picks the smallest squared RGB distance; a tie keeps the earlier, more used entry.
            if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
        }
        return nearest[bucket] = std::uint8_t(best);
    };
    auto le16 = [](std::string& s, int v) {
        s += char(v & 0xff);
        s += char((v >> 8) & 0xff);
    };
    std::string gif = "GIF89a";
    le16(gif, w);
    le16(gif, h);
    // Sets the global-table flag, a colour resolution field of 7 and a table size field of 7,
    // which means 2^(7+1) = 256 entries.
    gif += char(0xF7);  // a global table of 256 colours
    // Background colour index 0, followed by a zero pixel aspect ratio byte.
    gif += '\0';
    gif += '\0';
    for (auto& c : palette) {
        for (int v : c) gif += char(v);
    }
    // NETSCAPE2.0 application extension: a 3-byte sub-block with id 1, followed by the loop count
    // and then the terminator.
    gif += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    gif += std::string("\0\0\0", 3);  // loop for ever
    for (auto& f : all) {
        // Graphic control extension for each frame: packed byte 0 (no disposal method, no
        // transparency), the delay, transparent index 0 and a block terminator.
        gif += "\x21\xF9\x04";
        gif += '\0';
        le16(gif, delay);
        gif += std::string("\0\0", 2);
        // The image descriptor covers the whole canvas from 0,0, with no local table and no
        // interlace, so every frame is a full picture.
        gif += '\x2C';
        le16(gif, 0);
        le16(gif, 0);
        le16(gif, w);
        le16(gif, h);
        gif += '\0';
        std::vector<std::uint8_t> indices;
        indices.reserve(f.size());
        for (auto& p : f) indices.push_back(indexOf(p));
        lzw(indices, gif);
    }
    // The trailer byte that ends the file.
    gif += '\x3B';
    return gif;
}

// A QR code as a camera would see it: black modules on white, with a quiet zone.
std::shared_ptr<graphics::Image> qrCode(const std::string& content, int side) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    // A margin of 16 gives the quiet zone. The matrix size comes from encode, and the image is
    // drawn at that size at scale 1, so each cell is one pixel.
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(16);
    auto matrix = writer.encode(content, side, side);
    const int w = matrix.width(), h = matrix.height();
    return graphics::Image::create({double(w), double(h)}, 1, true, [&](Canvas& c) {
        c.fillRect({0, 0, double(w), double(h)}, Color::white());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (matrix.get(x, y)) c.fillRect({double(x), double(y), 1, 1}, Color::black());
            }
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <pictures-dir> <resources-dir>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path pictures = argv[1], resources = argv[2];
    bool ok = true;
    auto png = [&](const std::string& name, Size size, double scale, const std::function<void(Canvas&)>& draw) {
        // save runs before ok is read, so one failure does not stop later pictures from being
        // written. main returns 1 if any of them failed.
        ok = save(pictures / name, graphics::Image::create(size, scale, false, draw)->encodePNG()) && ok;
    };

    // The school's logo (the login screen's "h5_logo", the share panel's thumbnail).
    png("logo.png", {120, 120}, 1, [](Canvas& c) { badge(c, {0, 0, 120, 120}, "四中"); });
    // A user's head picture.
    png("head.png", {80, 80}, 1, [](Canvas& c) {
        c.fillEllipse({0, 0, 80, 80}, Color::rgb255(220, 236, 250));
        c.fillEllipse({26, 14, 28, 28}, kBlue);
        c.fillEllipse({14, 46, 52, 44}, kBlue);
    });
    // The launch ad, still and animated.
    png("ad.png", {375, 667}, 2, [](Canvas& c) { adPicture(c, 375, 667, 1); });
    std::vector<std::shared_ptr<graphics::Image>> frames;
    // Three frames at scale 1, one for each phase 0..2; a delay of 50 hundredths shows each for
    // half a second.
    for (int phase = 0; phase < 3; ++phase) {
        frames.push_back(graphics::Image::create({375, 667}, 1, true, [phase](Canvas& c) { adPicture(c, 375, 667, phase); }));
    }
    ok = save(pictures / "ad.gif", encodeGif(frames, 50)) && ok;
    // Pictures of the portal: the campus (the picture to long-press and to share) and a notice.
    auto campusPhoto = graphics::Image::create({640, 400}, 1, true, [](Canvas& c) { campus(c, 640, 400, kBlue); });
    ok = save(pictures / "campus.jpg", campusPhoto->encodeJPEG(82)) && ok;
    png("notice.png", {300, 300}, 1, [](Canvas& c) {
        c.fillRoundedRect({0, 0, 300, 300}, 24, kOrange);
        c.fillRoundedRect({40, 50, 220, 200}, 12, Color::white());
        text(c, "通知", {40, 70, 220, 60}, 44, kOrange);
        for (int i = 0; i < 3; ++i) c.strokeLine({70, 160.0 + i * 24}, {230, 160.0 + i * 24}, 6, Color::rgb255(220, 220, 220));
    });
    // The sign-in code a teacher puts on the classroom wall: what the scanner reads.
    ok = save(pictures / "checkin-code.png", qrCode("KELVO-CHECKIN:bjsz:高一(3)班:2026-09-01", 240)->encodePNG()) && ok;

    // The application's launch picture: what the launch window shows until the ad comes.
    auto launch = graphics::Image::create({375, 667}, 2, true, [](Canvas& c) {
        c.fillRect({0, 0, 375, 667}, Color::white());
        c.fillLinearGradient({0, 467, 375, 200}, {0, 467}, {0, 667}, {Color::white(), Color::rgb255(225, 247, 236)});
        // 127.5 is (375 − 120) / 2, which centres the 120-wide badge; the gradient above covers
        // the bottom 200 points, from 467 to 667.
        badge(c, {127.5, 210, 120, 120}, "校园");
        text(c, "数字校园", {0, 350, 375, 40}, 28, kDeepGreen);
        text(c, "连接每一间教室", {0, 392, 375, 26}, 15, Color::rgb255(120, 120, 120), false);
    });
    // Drawn at scale 2 and saved to the resources folder, not the pictures folder.
    ok = save(resources / "LaunchImage@2x.png", launch->encodePNG()) && ok;
    return ok ? 0 : 1;
}

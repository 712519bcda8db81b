// Draws the application's own images into a resources folder:
//   kelvo_make_resources <resources-dir>
// The pictures are simple shapes in the app's colours; names and sizes are what the
// screens look up.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Text.h"

using graphics::Canvas;
using graphics::Color;
using graphics::Rect;
using graphics::Size;

namespace {

// The main colour: the logos, the checked box, the login background, the user top view, the first
// guide page and both launch images are drawn in it.
const Color kGreen = Color::rgb255(61, 209, 135);
const Color kWeChat = Color::rgb255(7, 193, 96);
const Color kGreyIcon = Color::rgb255(153, 153, 153);

// Set once from the command line before any image is written; every name passed to write is joined
// onto it.
std::filesystem::path gRoot;

// Renders one image through the draw callback at the given scale (2 for the @2x names, 1 for guide
// and launch pages) and first creates any missing folder, such as HUD.bundle. A failed PNG write
// is only reported on stderr, and the run goes on.
void write(const std::string& name, Size size, double scale, const std::function<void(Canvas&)>& draw) {
    auto img = graphics::Image::create(size, scale, false, draw);
    auto path = gRoot / name;
    std::filesystem::create_directories(path.parent_path());
    if (!img->writePNG(path.string())) std::fprintf(stderr, "could not write %s\n", path.c_str());
}

// Centres the string in r with no line limit (numberOfLines 0), in the bold system font unless
// bold is false.
void text(Canvas& c, const std::string& s, const Rect& r, double size, const Color& color, bool bold = true) {
    ui::TextStyle st;
    st.font = bold ? ui::Font::boldSystemFont(size) : ui::Font::systemFont(size);
    st.color = color;
    st.alignment = ui::TextAlignment::Center;
    st.numberOfLines = 0;
    ui::drawText(c, ui::AttributedString(s), st, r, true);
}

// Two strokes meeting at the middle of one side: left puts the tip at minX, otherwise at maxX. For
// r {2, 2, 8, 16} with left, the line runs (10, 2) to (2, 10) to (10, 18).
void chevron(Canvas& c, const Rect& r, bool left, const Color& color, double w) {
    graphics::Point a{left ? r.maxX() : r.minX(), r.minY()};
    graphics::Point m{left ? r.minX() : r.maxX(), r.midY()};
    graphics::Point b{left ? r.maxX() : r.minX(), r.maxY()};
    c.strokeLine(a, m, w, color);
    c.strokeLine(m, b, w, color);
}

// Both diagonals of r, corner to corner.
void cross(Canvas& c, const Rect& r, const Color& color, double w) {
    c.strokeLine({r.minX(), r.minY()}, {r.maxX(), r.maxY()}, w, color);
    c.strokeLine({r.maxX(), r.minY()}, {r.minX(), r.maxY()}, w, color);
}

// The short stroke runs from the left middle down to 40% across the bottom, the long one up to the
// top right. For {10, 12, 17, 12} the bend sits at (16.8, 24).
void check(Canvas& c, const Rect& r, const Color& color, double w) {
    c.strokeLine({r.minX(), r.midY()}, {r.minX() + r.width() * 0.4, r.maxY()}, w, color);
    c.strokeLine({r.minX() + r.width() * 0.4, r.maxY()}, {r.maxX(), r.minY()}, w, color);
}

// A round icon with a short label on one line inside the circle: a longer label gets a
// smaller type, so it never reaches past the round edge.
void circleIcon(const std::string& name, double d, const Color& fill, const std::string& label) {
    std::size_t glyphs = 0;
    // Counts only bytes that are not UTF-8 continuation bytes (10xxxxxx), so "微信" counts as 2
    // glyphs, not 6 bytes.
    for (unsigned char ch : label) glyphs += (ch & 0xC0) != 0x80;
    // Type size is the smaller of 36% of the diameter and 72% of it shared among the glyphs, with
    // at least 2 assumed. At d 50, "朋友圈" gets min(18, 36 / 3) = 12, while "QQ" and "微信" get
    // min(18, 18) = 18.
    const double size = std::min(d * 0.36, d * 0.72 / double(std::max<std::size_t>(glyphs, 2)));
    write(name, {d, d}, 2, [&](Canvas& c) {
        c.fillEllipse({0, 0, d, d}, fill);
        text(c, label, {0, 0, d, d}, size, Color::white());
    });
}

// A full-screen page at scale 1, so w and h are its pixels. It holds a flat background, a
// translucent white circle 60% of the width across, and the caption in a band starting at 62% of
// the height, set in type 7% of the width.
void page(const std::string& name, double w, double h, const Color& bg, const std::string& caption) {
    write(name, {w, h}, 1, [&](Canvas& c) {
        c.fillRect({0, 0, w, h}, bg);
        c.fillEllipse({w * 0.2, h * 0.25, w * 0.6, w * 0.6}, Color::white(0.35));
        text(c, caption, {0, h * 0.62, w, h * 0.12}, w * 0.07, Color::white());
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resources-dir>\n", argv[0]);
        return 2;
    }
    // Must be set before the first write below.
    gRoot = argv[1];

    // HUD icons.
    write("HUD.bundle/error@2x.png", {37, 37}, 2, [](Canvas& c) {
        // A radius of half the 35 side turns the rounded rect into a circle, inset by 1 inside the
        // 37 image.
        c.strokeRoundedRect({1, 1, 35, 35}, 17.5, 2, Color::white());
        cross(c, {12, 12, 13, 13}, Color::white(), 2.5);
    });
    write("HUD.bundle/success@2x.png", {37, 37}, 2, [](Canvas& c) {
        c.strokeRoundedRect({1, 1, 35, 35}, 17.5, 2, Color::white());
        check(c, {10, 12, 17, 12}, Color::white(), 2.5);
    });

    // Login screen.
    write("logo@2x.png", {38, 42}, 2, [](Canvas& c) {
        c.fillRoundedRect({0, 0, 38, 42}, 9, kGreen);
        text(c, "T", {0, 0, 38, 42}, 26, Color::white());
    });
    write("icon_chooseSchool@2x.png", {16, 14}, 2, [](Canvas& c) {
        c.fillRect({1, 6, 14, 8}, kGreyIcon);
        c.fillRect({3, 1, 10, 5}, kGreyIcon.withAlpha(0.7));
    });
    write("icon_more@2x.png", {7, 14}, 2, [](Canvas& c) { chevron(c, {1, 1, 5, 12}, false, kGreyIcon, 1.5); });
    write("icon_account@2x.png", {12, 14}, 2, [](Canvas& c) {
        c.fillEllipse({3, 0, 6, 6}, kGreyIcon);
        c.fillRoundedRect({0, 7, 12, 7}, 3, kGreyIcon);
    });
    write("icon_passWord@2x.png", {12, 14}, 2, [](Canvas& c) {
        c.strokeRoundedRect({2.5, 0.5, 7, 9}, 3.5, 1.5, kGreyIcon);
        c.fillRoundedRect({0, 6, 12, 8}, 1.5, kGreyIcon);
    });
    // A radius of half the 14 side makes this a circle outline, the unchecked state beside the
    // filled one below.
    write("btn_login_unchecked@2x.png", {20, 20}, 2,
          [](Canvas& c) { c.strokeRoundedRect({3, 3, 14, 14}, 7, 1, kGreyIcon); });
    write("btn_login_checked@2x.png", {20, 20}, 2, [](Canvas& c) {
        c.fillEllipse({3, 3, 14, 14}, kGreen);
        check(c, {6.5, 7.5, 7, 5}, Color::white(), 1.5);
    });
    // Both ellipses reach past the 359 by 142 canvas, so only their parts inside it show.
    write("icon_bg@2x.png", {359, 142}, 2, [](Canvas& c) {
        c.fillEllipse({-60, 60, 260, 160}, kGreen.withAlpha(0.12));
        c.fillEllipse({120, 80, 300, 150}, kGreen.withAlpha(0.18));
    });
    circleIcon("login_wechat_icon@2x.png", 38, kWeChat, "微");
    write("auth_login_logo@2x.png", {60, 60}, 2, [](Canvas& c) {
        c.fillRoundedRect({0, 0, 60, 60}, 12, kGreen);
        text(c, "T", {0, 0, 60, 60}, 36, Color::white());
    });
    write("auth_login_arrow@2x.png", {24, 12}, 2, [](Canvas& c) {
        c.strokeLine({1, 6}, {23, 6}, 1.5, kGreyIcon);
        chevron(c, {17, 1, 6, 10}, false, kGreyIcon, 1.5);
    });
    write("user_close@2x.png", {20, 20}, 2, [](Canvas& c) { cross(c, {4, 4, 12, 12}, kGreyIcon, 1.5); });
    write("user_topview@2x.png", {315, 80}, 2, [](Canvas& c) {
        c.fillLinearGradient({0, 0, 315, 80}, {0, 0}, {315, 0}, {kGreen, Color::rgb255(57, 203, 133)});
    });
    write("h5_logo@2x.png", {60, 60}, 2, [](Canvas& c) {
        c.fillRoundedRect({0, 0, 60, 60}, 12, kGreen);
        text(c, "H5", {0, 0, 60, 60}, 24, Color::white());
    });

    // Navigation.
    for (const char* n : {"set_btn_return@2x.png", "back@2x.png"}) {
        // Both names get the same dark back arrow, pointing left.
        write(n, {12, 20}, 2, [](Canvas& c) { chevron(c, {2, 2, 8, 16}, true, Color::rgb255(51, 51, 51), 2); });
    }
    // White as the titles of the bars it stands on (green, black) and the scanner's album
    // button beside it.
    write("icon_back_btn_normal@2x.png", {12, 20}, 2,
          [](Canvas& c) { chevron(c, {2, 2, 8, 16}, true, Color::white(), 2); });
    write("mini_style_navi_close@2x.png", {20, 20}, 2,
          [](Canvas& c) { cross(c, {4, 4, 12, 12}, Color::rgb255(51, 51, 51), 2); });
    write("mini_style_navi_other@2x.png", {20, 20}, 2, [](Canvas& c) {
        // Three dots 3 wide and 6 apart, centred at x 4, 10 and 16 across the 20-wide image, on
        // the row y 10.
        for (int i = 0; i < 3; ++i) c.fillEllipse({2.5 + i * 6, 8.5, 3, 3}, Color::rgb255(51, 51, 51));
    });

    // Share panel.
    circleIcon("icon_share_weixin_normal@2x.png", 50, kWeChat, "微信");
    circleIcon("icon_share_wechatTimeline_normal@2x.png", 50, Color::rgb255(88, 190, 107), "朋友圈");
    circleIcon("icon_share_qq_normal@2x.png", 50, Color::rgb255(18, 183, 245), "QQ");
    circleIcon("icon_share_weixin_download@2x.png", 50, Color::rgb255(255, 152, 0), "保存");

    // First-run guide: three pages for each screen shape.
    struct Family {
        const char* format;
        double w, h;
    } families[] = {{"user_guide_4_%d.png", 640, 960},
                    {"user_guide_X_%d.png", 1125, 2436},
                    {"user_guide_XR_%d.png", 828, 1792},
                    {"user_guide_XMax_%d.png", 1242, 2688},
                    {"user_guide_6_%d.png", 750, 1334}};
    // One background per page number, indexed by i - 1 below; the three entries match the loop's
    // pages 1 to 3.
    const Color pages[] = {kGreen, Color::rgb255(18, 150, 219), Color::rgb255(255, 152, 0)};
    for (const auto& f : families) {
        for (int i = 1; i <= 3; ++i) {
            char name[64];
            // The longest result, such as "user_guide_XMax_3.png", fits well within 64 bytes, and
            // snprintf cuts rather than overruns if a format ever grows.
            std::snprintf(name, sizeof name, f.format, i);
            // The caption carries the page number, so each family's three pages differ in colour
            // and text.
            page(name, f.w, f.h, pages[i - 1], "第 " + std::to_string(i) + " 页");
        }
    }

    // Launch images.
    page("LaunchAd_1242X2208.png", 1242, 2208, kGreen, "Tesselo");
    // Two launch sizes, drawn the same way as the guide pages.
    page("LaunchAd_1284X2778.png", 1284, 2778, kGreen, "Tesselo");
    // Returns 0 even when a write failed; failures show only on stderr.
    return 0;
}

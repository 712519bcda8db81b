// The picker's first frame and peak memory over albums of 200 and 2,000 photos, against the
// anchor: bare gdk-pixbuf decoding the same first-screen thumbnails at the same size from
// the same files, after listing the same folder, and painting them into one frame with
// cairo. Each run is a fresh process of this program (`--only SIDE FOLDER`, SIDE: anchor,
// picker, scroll-anchor, scroll), the anchor and the picker in turn for at least five
// rounds, so time and peak memory are each side's alone; a forked child would count the
// albums this process made as its own memory. A third pair scrolls the 2,000-photo album
// from top to bottom against bare gdk-pixbuf decoding every thumbnail once.
//
// For a timer outside the process: `picker_bench --make-album N` makes an album and prints
// its folder (left in place); `--only open FOLDER` opens the picker and lets it settle (the
// scroll's set-up), `--only none FOLDER` does nothing.

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/Rounds.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/PhotoGridViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Render.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

// Phone photos: 4:3 at 12 MP would take long to make; 2400 x 1800 keeps the decode honest.
constexpr int kPhotoWidth = 2400;
constexpr int kPhotoHeight = 1800;
constexpr int kDistinct = 8;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Outcome {
    double seconds = 0;
    long peakKb = 0;
    int ok = 0;
};

// One side in a fresh process of this program (`--only SIDE FOLDER`): its time as it
// measured it and its own peak resident memory, nothing of this process's (the albums
// made here, the libraries started here) in either.
Outcome inChild(const std::string& side, const std::string& dir) {
    int status = 0;
    const std::string out = benchsupport::runProgram({benchsupport::ownPath(), "--only", side, dir}, &status);
    Outcome o;
    o.ok = status == 0 && std::sscanf(out.c_str(), "%lf %ld", &o.seconds, &o.peakKb) == 2;
    return o;
}

// An album folder of n photos (a few pictures, many names).
std::map<int, std::string> made;

std::string album(int n, const std::string& name = {}) {
    if (made.count(n)) return made[n];
    const std::string dir =
        (fs::temp_directory_path() /
         (name.empty() ? "picker-bench-" + std::to_string(getpid()) + "-" + std::to_string(n) : name))
            .string();
    fs::create_directories(dir);
    std::vector<std::string> sources;
    for (int k = 0; k < kDistinct; ++k) {
        const std::string path = dir + "/source-" + std::to_string(k) + ".bin";
        auto image = graphics::Image::create({double(kPhotoWidth), double(kPhotoHeight)}, 1, true,
                                             [&](graphics::Canvas& c) {
                                                 for (int band = 0; band < 12; ++band)
                                                     c.fillRect({0, band * kPhotoHeight / 12.0, double(kPhotoWidth),
                                                                 kPhotoHeight / 12.0 + 1},
                                                                graphics::Color::rgb255((k * 40 + band * 20) % 256,
                                                                                        (band * 31) % 256, k * 30));
                                             });
        std::ofstream(path, std::ios::binary) << image->encodeJPEG(85);
        sources.push_back(path);
    }
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
        fs::create_hard_link(sources[i % kDistinct], dir + name);
    }
    for (auto& s : sources) fs::remove(s);
    made[n] = dir;
    return dir;
}

// The grid's geometry on the 375-point screen the picker opens on.
struct Geometry {
    double side;
    int pixelSide;
    int firstScreenItems;
};

Geometry geometry() {
    const auto& screen = ui::ScreenProfile::width375();
    const double side = (screen.width - 5 * picker::PhotoGridViewController::kItemMargin) / 4;
    const double gridHeight = screen.height - (screen.safeTop + 44) - picker::PhotoGridViewController::kToolbarHeight -
                              screen.safeBottom;
    const int rows = int(std::floor(gridHeight / (side + 5))) + 1;
    return {side, int(std::ceil(side * screen.scale)), rows * 4};
}

std::vector<std::string> listed(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

GdkPixbuf* bareThumbnail(const std::string& path, int pixelSide) {
    // Landscape photos: the shorter side is the height.
    return gdk_pixbuf_new_from_file_at_scale(path.c_str(), -1, pixelSide, TRUE, nullptr);
}

// Anchor: list, decode the first screen's thumbnails bare, paint them into one frame.
double anchorFirstFrame(const std::string& dir) {
    const Geometry g = geometry();
    const auto& screen = ui::ScreenProfile::width375();
    const double start = now();
    auto names = listed(dir);
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(screen.nativeWidth()),
                                                        int(screen.nativeHeight()));
    cairo_t* cr = cairo_create(frame);
    cairo_scale(cr, screen.scale, screen.scale);
    const int n = std::min<int>(g.firstScreenItems, int(names.size()));
    for (int i = 0; i < n; ++i) {
        GdkPixbuf* pb = bareThumbnail(names[i], g.pixelSide);
        if (!pb) return -1;
        const double x = 5 + (i % 4) * (g.side + 5), y = 64 + 5 + (i / 4) * (g.side + 5);
        cairo_save(cr);
        cairo_rectangle(cr, x, y, g.side, g.side);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, 1 / screen.scale, 1 / screen.scale);
        gdk_cairo_set_source_pixbuf(cr, pb, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        g_object_unref(pb);
    }
    // The bar's title, its cancel and the done button's title, as the picker draws them.
    cairo_identity_matrix(cr);
    cairo_scale(cr, screen.scale, screen.scale);
    PangoFontDescription* font = pango_font_description_from_string("Sans 17");
    const std::pair<const char*, double> texts[] = {{"相机胶卷", 150}, {"取消", 330}, {"完成", 320}};
    for (auto [text, x] : texts) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, text, -1);
        cairo_move_to(cr, x, 30);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }
    pango_font_description_free(font);
    cairo_destroy(cr);
    cairo_surface_flush(frame);
    cairo_surface_destroy(frame);
    return now() - start;
}

// Anchor of the scroll: every thumbnail of the album decoded once, none kept.
double anchorWholeAlbum(const std::string& dir) {
    const Geometry g = geometry();
    const double start = now();
    for (auto& name : listed(dir)) {
        GdkPixbuf* pb = bareThumbnail(name, g.pixelSide);
        if (!pb) return -1;
        g_object_unref(pb);
    }
    return now() - start;
}

struct Screen {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<picker::ImagePickerController> picker;
};

Screen openPicker(const std::string& dir) {
    ui::mainScreenProfile() = ui::ScreenProfile::width375();
    foundation::MainLoop::shared();
    picker::PhotoLibrary::shared().setFolder(dir);
    Screen s;
    s.window = ui::Window::create();
    s.home = std::make_shared<ui::ViewController>();
    s.window->setRootViewController(s.home);
    s.window->makeKeyAndVisible();
    s.picker = std::make_shared<picker::ImagePickerController>(9, 4);
    s.picker->navigationBarTranslucent = false;
    s.picker->allowTakePicture = false;
    s.picker->allowTakeVideo = false;
    s.picker->allowPickingVideo = false;
    s.picker->showSelectBtn = true;
    s.picker->showSelectedIndex = true;
    s.picker->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    s.home->presentViewController(s.picker, false);
    return s;
}

bool settled(const Screen& s) {
    auto grid = s.picker->gridViewController();
    return grid && grid->isViewLoaded() && grid->thumbnailsSettled() && !grid->models().empty();
}

// The picker: from making it to a drawn frame with every first-screen thumbnail in.
double pickerFirstFrame(const std::string& dir) {
    const double start = now();
    Screen s = openPicker(dir);
    if (!foundation::MainLoop::shared().runUntil([&] { return settled(s); }, 120)) return -1;
    auto frame = ui::renderView(*s.window);
    const double seconds = now() - start;
    return frame ? seconds : -1;
}

// The picker scrolled a screen at a time from top to bottom, each screen's thumbnails in.
double pickerScroll(const std::string& dir) {
    Screen s = openPicker(dir);
    if (!foundation::MainLoop::shared().runUntil([&] { return settled(s); }, 120)) return -1;
    auto grid = s.picker->gridViewController();
    auto scroller = grid->collectionView();
    const double start = now();
    const double bottom = scroller->contentSize().height - scroller->bounds().height();
    for (double y = 0; y < bottom;) {
        y = std::min(bottom, y + scroller->bounds().height());
        scroller->setContentOffset({0, y});
        if (!foundation::MainLoop::shared().runUntil([&] { return grid->thumbnailsSettled(); }, 120)) return -1;
        ui::renderView(*s.window);
    }
    return now() - start;
}

// Anchor and picker in turn, each run a process of its own; time and peak memory per round.
struct Pairs {
    benchsupport::Paired time, memory;
};

Pairs alternateInChildren(int rounds, const std::string& anchor, const std::string& picker, const std::string& dir) {
    Pairs out;
    for (int i = 0; i < rounds; ++i) {
        Outcome a = inChild(anchor, dir);
        Outcome p = inChild(picker, dir);
        if (!a.ok || !p.ok) continue;
        out.time.anchor.push_back(a.seconds);
        out.time.project.push_back(p.seconds);
        out.memory.anchor.push_back(double(a.peakKb) * 1024);
        out.memory.project.push_back(double(p.peakKb) * 1024);
    }
    return out;
}

void print(const char* what, const Pairs& pairs) {
    benchsupport::printCost(std::string(what) + ", time", pairs.time, "no goal on the time");
    benchsupport::printRatio(std::string(what) + ", peak memory", pairs.memory, pairs.memory.cost(),
                             "project/anchor memory", "see the goal below", 1.0 / (1 << 20), "MiB");
}

// One side once, for a timer outside the process.
int runOne(const std::string& side, const std::string& dir) {
    double seconds = 0;
    if (side == "anchor") seconds = anchorFirstFrame(dir);
    else if (side == "picker") seconds = pickerFirstFrame(dir);
    else if (side == "scroll-anchor") seconds = anchorWholeAlbum(dir);
    else if (side == "scroll") seconds = pickerScroll(dir);
    else if (side == "open") {
        Screen s = openPicker(dir);
        seconds = foundation::MainLoop::shared().runUntil([&] { return settled(s); }, 120) ? 1 : -1;
    } else if (side != "none") return 2;
    if (seconds < 0) return 1;
    std::printf("%.6f %ld\n", seconds, benchsupport::statusKiB("VmHWM:"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 3 && mode == "--make-album") {
        const int n = std::atoi(argv[2]);
        std::printf("%s\n", album(n, "picker-album-" + std::to_string(n)).c_str());
        return 0;
    }
    if (argc == 4 && mode == "--only") return runOne(argv[2], argv[3]);
    const Geometry g = geometry();
    const int rounds = benchsupport::rounds();
    std::printf("Anchor: bare gdk-pixbuf (gdk_pixbuf_new_from_file_at_scale) decodes the first screen's %d "
                "thumbnails of %dx%d JPEG photos at %d px, after listing the same folder, and cairo paints them "
                "with the bar's and the button's texts (pango) into one %gx%g frame; for the scroll, it decodes every "
                "thumbnail of the 2,000 once and keeps none. Each side runs in a process of its own, in turn (anchor, "
                "picker), %d rounds.\n\n",
                g.firstScreenItems, kPhotoWidth, kPhotoHeight, g.pixelSide, ui::ScreenProfile::width375().nativeWidth(),
                ui::ScreenProfile::width375().nativeHeight(), rounds);
    for (int n : {200, 2000}) {
        const std::string dir = album(n);
        auto pairs = alternateInChildren(rounds, "anchor", "picker", dir);
        print(("first frame, " + std::to_string(n) + " photos").c_str(), pairs);
    }
    const std::string dir = album(2000);
    auto scroll = alternateInChildren(rounds, "scroll-anchor", "scroll", dir);
    print("scroll through 2,000 photos", scroll);
    std::printf("Goal: the picker's memory does not grow with the album (200 vs 2,000 alike) and stays within the "
                "thumbnail budget (32 MiB of pixels) above the anchor's.\n");
    for (auto& entry : made) fs::remove_all(entry.second);
    return 0;
}

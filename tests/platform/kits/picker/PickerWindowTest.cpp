/*
 * Drives the image picker end to end in a real host window: each test seeds a temporary album
 * folder, presents an ImagePickerController full screen over a plain root view controller, taps
 * cells through the host's pointer and reads back screen pixels. SetUp resets the shared
 * Application and switches the main loop to the real clock before any window is built. The tap
 * helper and the pixel helper use the same point in a cell, `lastPress` spaces taps across calls,
 * and `handed` records what each finish handler call receives. The second test also exports each
 * picked video and checks the first frame's size, time and orientation.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <glib.h>

#include "platform/foundation/RunLoop.h"
#include "platform/host/HostWindow.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/PhotoGridViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/platform/host/HostTestSupport.h"
#include "tests/platform/kits/picker/HostileVideos.h"
#include "tests/platform/kits/picker/MediaSamples.h"
#include "tests/support/TestSupport.h"

using namespace hosttest;
using graphics::Color;

namespace {

// The picker in the desktop window, driven by the X server's pointer as a person would.
class PickerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::shared().reset();
        foundation::MainLoop::shared().useRealClock();
        library = testsupport::makeTempDir("album");
        picker::PhotoLibrary::shared().setFolder(library);
        // The files are named IMG_0000.jpg to IMG_0005.jpg; the leading slash joins each name to
        // the folder path, and cell() looks them up by the same name without it.
        for (int i = 0; i < 6; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
            // Dark pictures, so the light cover shows.
            std::ofstream(library + name, std::ios::binary) << pickertest::makeJpeg(120, 90, i * 2);
        }
        host::HostOptions options;
        options.profile = ui::ScreenProfile::width375();
        host = std::make_unique<host::HostWindow>(options);
        window = ui::Window::create();
        home = std::make_shared<ui::ViewController>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        host->show();
        // The first frame must exist before settle, so that later pixel reads have a rendered
        // screen to sample.
        ASSERT_TRUE(waitFor([&] { return host->frameCount() > 0; }));
        ASSERT_TRUE(settle(*host));
    }
    void TearDown() override {
        host.reset();
        window.reset();
        home.reset();
        // The Application is reset again, after the host and window are gone, so the next test's
        // SetUp finds it in the same state.
        ui::Application::shared().reset();
    }

    // Presents a picker that allows `max` picks of photos only, with the cover drawn on cells that
    // cannot be picked and index labels shown. It uses EXPECT rather than ASSERT because gtest's
    // fatal assertions only compile in functions returning void.
    std::shared_ptr<picker::ImagePickerController> open(std::int64_t max) {
        auto p = std::make_shared<picker::ImagePickerController>(max, 4);
        p->allowTakePicture = false;
        p->allowTakeVideo = false;
        p->allowPickingVideo = false;
        p->allowPickingOriginalPhoto = false;
        p->showPhotoCannotSelectLayer = true;
        // An 80% white cover over a dark picture blends to at least 0.8 in each channel, which
        // clears lightAt's 0.75 threshold.
        p->cannotSelectLayerColor = Color::white().withAlpha(0.8);
        p->navigationBarTranslucent = false;
        p->naviBgColor = Color::rgb255(0x2c, 0xa6, 0xfb);
        p->showSelectBtn = true;
        p->showSelectedIndex = true;
        // Only the assets are used; each call appends their identifiers in the order the picker
        // hands them over.
        p->didFinishPickingPhotosHandle = [this](auto, std::vector<std::shared_ptr<picker::Asset>> assets, bool) {
            std::vector<std::string> names;
            for (auto& a : assets) names.push_back(a->localIdentifier);
            handed.push_back(names);
        };
        p->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        home->presentViewController(p, true);
        // The wait also requires that the presentation has finished, so taps cannot land during
        // the animation.
        EXPECT_TRUE(waitFor([&] {
            auto grid = p->gridViewController();
            return grid && grid->isViewLoaded() && grid->thumbnailsSettled() && !p->isBeingPresented();
        }));
        EXPECT_TRUE(settle(*host));
        return p;
    }
    std::shared_ptr<picker::AssetCell> cell(const std::shared_ptr<picker::ImagePickerController>& p, int i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        return p->gridViewController()->cellForAsset(name);
    }
    // The cell's lower left, clear of its select button.
    void tapPicture(const picker::AssetCell& c) {
        // A person's quick pace: the next press comes 0.15 s after the last one.
        if (lastPress) waitFor([&] { return g_get_monotonic_time() - lastPress >= 150000; });
        ui::Point centre = centreOnScreen(c);
        // lightAt samples this same point, so the tests check the colour exactly where the tap
        // landed; for example, a 90-point cell centred at (100, 200) is tapped at (77.5, 222.5).
        tap(*host, centre.x - c.bounds().width() / 4, centre.y + c.bounds().height() / 4);
        // The time is stamped after the tap, so the next tapPicture waits until 150000 µs
        // (g_get_monotonic_time counts microseconds) have passed since this press.
        lastPress = g_get_monotonic_time();
        settle(*host);
    }
    // Zero means no press yet, so the first tap does not wait.
    gint64 lastPress = 0;
    bool lightAt(const picker::AssetCell& c) {
        ui::Point centre = centreOnScreen(c);
        Color shown = pixelAt(*host, centre.x - c.bounds().width() / 4, centre.y + c.bounds().height() / 4);
        return shown.red > 0.75 && shown.green > 0.75 && shown.blue > 0.75;
    }

    std::string library;
    std::unique_ptr<host::HostWindow> host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> home;
    // One entry per finish call; it stays empty when the picker is cancelled.
    std::vector<std::vector<std::string>> handed;
};

// With a limit of two, the index labels follow the order of the taps, every cell left unpicked
// shows the cover, and a third tap is ignored. Cancel then dismisses without calling the handler,
// and a second picker starts with nothing selected and hands over its picks in tap order.
TEST_F(PickerWindowTest, TwoPickedTheRestCoveredAThirdRefusedCancelThenPickAgainAndDone) {
    auto p = open(2);
    // Before any pick the limit has not been reached, so no cell carries the cover.
    EXPECT_FALSE(lightAt(*cell(p, 4)));
    tapPicture(*cell(p, 1));
    tapPicture(*cell(p, 2));
    ASSERT_EQ(p->selectedAssets().size(), 2u);
    EXPECT_EQ(cell(p, 1)->indexLabel()->text(), "1");
    EXPECT_EQ(cell(p, 2)->indexLabel()->text(), "2");
    // The screen shows the cover on the rest, not on the picked.
    for (int i : {0, 3, 4, 5}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(lightAt(*cell(p, i)));
    }
    EXPECT_FALSE(lightAt(*cell(p, 1)));

    tapPicture(*cell(p, 4));
    EXPECT_EQ(p->selectedAssets().size(), 2u) << "a third press is refused";

    auto cancel = p->navigationBar()->rightView();
    ASSERT_TRUE(cancel);
    tapView(*host, *cancel);
    ASSERT_TRUE(waitFor([&] { return !home->presentedViewController(); }));
    EXPECT_TRUE(handed.empty()) << "cancel hands nothing on";

    p = open(2);
    EXPECT_TRUE(p->selectedAssets().empty());
    tapPicture(*cell(p, 5));
    tapPicture(*cell(p, 0));
    tapView(*host, *p->gridViewController()->doneButton());
    ASSERT_TRUE(waitFor([&] { return !handed.empty(); }));
    // The order follows the taps (5 and then 0), not the order of the files.
    EXPECT_EQ(handed[0], (std::vector<std::string>{"IMG_0005.jpg", "IMG_0000.jpg"}));
    EXPECT_FALSE(home->presentedViewController());
}

TEST_F(PickerWindowTest, APhonesPortraitClipAndAnUnevenOneArePickedAndExportUpright) {
    // As a phone stores them: 1280 x 720 turned a quarter clockwise by the track header (top
    // half red, bottom blue, so upright the left is blue and the right red), and 12 s of
    // pictures at uneven times with sound.
    ASSERT_TRUE(hostile::turned(library + "/VID_PORTRAIT.mp4", 1280, 720, 10, 90, true));
    ASSERT_TRUE(hostile::unevenTimes(library + "/VID_UNEVEN.mp4", 48, 4, true));
    struct Case {
        const char* name;
        int width, height;  // of the export
        double seconds;
    };
    // Turned upright, the portrait clip is 720 x 1280, which fits the 540 x 960 box exactly at a
    // scale of 0.75 (720 × 0.75 = 540, 1280 × 0.75 = 960).
    const Case cases[] = {
        {"VID_PORTRAIT.mp4", 540, 960, 0.5},
        {"VID_UNEVEN.mp4", 320, 240, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<picker::Asset> picked;
        // A picker for at most one video, with picking images turned off, so the grid lists the
        // clips.
        auto p = std::make_shared<picker::ImagePickerController>(1, 4);
        p->allowTakePicture = false;
        p->allowTakeVideo = false;
        p->allowPickingImage = false;
        p->allowPickingOriginalPhoto = false;
        p->allowPickingVideo = true;
        p->navigationBarTranslucent = false;
        p->didFinishPickingVideoHandle = [&](std::shared_ptr<ui::Image>, std::shared_ptr<picker::Asset> a) { picked = a; };
        p->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        home->presentViewController(p, true);
        ASSERT_TRUE(waitFor([&] {
            auto grid = p->gridViewController();
            return grid && grid->isViewLoaded() && grid->thumbnailsSettled() && !p->isBeingPresented();
        }));
        ASSERT_TRUE(settle(*host));
        auto cell = p->gridViewController()->cellForAsset(c.name);
        ASSERT_TRUE(cell);
        // Only the portrait case has a narrower export than it is tall, and it alone gets the
        // colour checks.
        if (c.width < c.height) {
            // The grid shows the picture upright, as the window's pixels have it.
            ASSERT_TRUE(waitFor([&] {
                // The cell is looked up again on each poll, so the check follows whichever cell
                // currently shows the asset until it is on screen with its image.
                cell = p->gridViewController()->cellForAsset(c.name);
                return cell && cell->window() && cell->imageView()->image();
            }));
            ASSERT_TRUE(settle(*host));
            const ui::Point centre = centreOnScreen(*cell);
            const Color left = pixelAt(*host, centre.x - cell->bounds().width() / 4, centre.y);
            const Color right = pixelAt(*host, centre.x + cell->bounds().width() / 4, centre.y);
            EXPECT_GT(left.blue, 0.7);
            EXPECT_LT(left.red, 0.3);
            EXPECT_GT(right.red, 0.7);
            EXPECT_LT(right.blue, 0.3);
        }
        tapPicture(*cell);
        tapView(*host, *p->gridViewController()->doneButton());
        ASSERT_TRUE(waitFor([&] { return picked != nullptr; }));

        std::string output;
        bool answered = false;
        // Both callbacks set `answered`, so the wait also ends when the export fails, and the
        // failure's reason is reported through ADD_FAILURE.
        picker::ImageManager::getVideoOutputPath(
            picked, "AVAssetExportPreset960x540",
            [&](const std::string& path) {
                output = path;
                answered = true;
            },
            [&](const std::string& why) {
                ADD_FAILURE() << why;
                answered = true;
            });
        ASSERT_TRUE(waitFor([&] { return answered; }));
        ASSERT_FALSE(output.empty());
        const auto frame = hostile::firstFrame(output);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_NEAR(frame.seconds, c.seconds, 0.1);
        if (c.width < c.height) {
            // colourAt takes fractions of width and then height, so these samples fall a fifth in
            // from the left and right edges, halfway down.
            EXPECT_EQ(frame.colourAt(0.2, 0.5), 'b');
            EXPECT_EQ(frame.colourAt(0.8, 0.5), 'r');
        }
        std::remove(output.c_str());
    }
}

}  // namespace

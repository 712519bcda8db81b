/*
 * Drives the image picker's photo grid through a real window and taps, against an album kept in a
 * fresh temporary folder. SetUp resets the application, points PhotoLibrary at that folder and
 * shows a root controller; open() configures and presents an ImagePickerController, then waits for
 * its grid and thumbnails to settle. tap() hits a view's centre in window coordinates, and the
 * finish handlers record picked identifiers in photosDone and videoDone for the tests to check
 * after closed(). The standalone tests cover thumbnail decoding and ThumbnailCache's shared
 * decodes, cancellation, byte budget and release.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/picker/Mp4Check.h"
#include "platform/kits/picker/PhotoGridViewController.h"
#include "platform/kits/picker/VideoExport.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/platform/kits/picker/MediaSamples.h"
#include "tests/support/TestSupport.h"

namespace {

using picker::AssetCell;
using picker::ImagePickerController;
using picker::PhotoGridViewController;
using ui::Color;

// One colour set as icon, background and done-button colours, so each can be checked against it.
const Color kTheme = Color::rgb255(0x12, 0x34, 0x56);

// Colours are compared per channel within 0.01 rather than exactly, since components are floating
// values.
bool near(const Color& a, const Color& b) {
    return std::abs(a.red - b.red) < 0.01 && std::abs(a.green - b.green) < 0.01 && std::abs(a.blue - b.blue) < 0.01 &&
           std::abs(a.alpha - b.alpha) < 0.01;
}

class PickerGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::shared().reset();
        foundation::MainLoop::shared().useRealClock();
        library = testsupport::makeTempDir("album");
        picker::PhotoLibrary::shared().setFolder(library);
        window = ui::Window::create();
        home = std::make_shared<ui::ViewController>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The camera image is set through a static call, so it outlives the test and must be
        // cleared before the next one.
        picker::ImagePickerController::setCameraImage(nullptr);
        window.reset();
        home.reset();
        ui::Application::shared().reset();
    }

    void writePhotos(int n, int width = 64, int height = 48) {
        // One picture, many names: an album of any size without encoding each one.
        const std::string first = library + "/IMG_0000.jpg";
        std::ofstream(first, std::ios::binary) << pickertest::makeJpeg(width, height, 1);
        for (int i = 1; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
            // Hard links share one file, so n names cost one JPEG encode and one file's worth of
            // disk.
            std::filesystem::create_hard_link(first, library + name);
        }
    }

    // The picker as the upload flow sets it up, presented and with its thumbnails in.
    std::shared_ptr<ImagePickerController> open(std::int64_t max, bool video, bool camera = false,
                                                bool translucentBar = false) {
        // Video mode caps the selection at one whatever max is passed.
        auto p = std::make_shared<ImagePickerController>(video ? 1 : max, 4);
        p->allowTakePicture = camera;
        p->allowTakeVideo = camera;
        p->autoSelectCurrentWhenDone = false;
        p->barItemTextColor = Color::white();
        p->navigationBarTranslucent = translucentBar;
        p->navigationBarBarTintColor = Color::rgb255(0x3d, 0xd1, 0x87);
        p->navigationBarTintColor = Color::white();
        p->naviTitleColor = Color::white();
        p->showPhotoCannotSelectLayer = true;
        p->iconThemeColor = kTheme;
        p->naviBgColor = kTheme;
        p->oKButtonTitleColorNormal = kTheme;
        p->oKButtonTitleColorDisabled = kTheme;
        p->cannotSelectLayerColor = Color::white().withAlpha(0.8);
        p->allowPickingImage = !video;
        p->allowPickingOriginalPhoto = false;
        p->allowPickingVideo = video;
        p->allowPickingMultipleVideo = true;
        p->showSelectBtn = true;
        p->showSelectedIndex = true;
        // Both handlers capture this and record only localIdentifier, which is the file name in
        // this album.
        p->didFinishPickingVideoHandle = [this](std::shared_ptr<ui::Image>, std::shared_ptr<picker::Asset> a) {
            videoDone.push_back(a->localIdentifier);
        };
        p->didFinishPickingPhotosHandle = [this](auto, std::vector<std::shared_ptr<picker::Asset>> assets, bool) {
            std::vector<std::string> names;
            for (auto& a : assets) names.push_back(a->localIdentifier);
            photosDone.push_back(names);
        };
        p->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        home->presentViewController(p, true);
        // Waits until the grid is loaded, its thumbnails are in and the presentation has finished,
        // so taps land on cells at their final places.
        EXPECT_TRUE(foundation::MainLoop::shared().runUntil(
            [&] {
                auto grid = p->gridViewController();
                return grid && grid->isViewLoaded() && grid->thumbnailsSettled() && !p->isBeingPresented();
            },
            30));
        return p;
    }

    void tap(const ui::View& view) {
        // Converting to nullptr gives window coordinates, which window->tap expects; the tap goes
        // to the centre.
        ui::Rect r = view.convertRectToView(view.bounds(), nullptr);
        window->tap({r.x() + r.width() / 2, r.y() + r.height() / 2});
    }
    bool closed() {
        // The picker counts as closed once home presents nothing.
        return foundation::MainLoop::shared().runUntil([&] { return !home->presentedViewController(); }, 10);
    }

    std::string library;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> home;
    std::vector<std::string> videoDone;
    std::vector<std::vector<std::string>> photosDone;
};

TEST_F(PickerGridTest, TheGridShowsTheAlbumInFourColumnsUnderTheThemedBar) {
    writePhotos(10);
    auto p = open(9, false, true);
    auto grid = p->gridViewController();
    ASSERT_TRUE(grid);
    auto cells = grid->visibleCells();
    // The camera offer first, then the ten photos, four to a row.
    ASSERT_EQ(cells.size(), 11u);
    EXPECT_EQ(cells[0]->kind(), AssetCell::Kind::TakePhoto);
    EXPECT_EQ(cells[0]->cameraLabel()->text(), "拍照");
    EXPECT_EQ(grid->cameraCell(AssetCell::Kind::TakeVideo), nullptr);
    // Five gaps of 5 points, then the width shared by four columns; a 375-point screen gives (375
    // - 25) / 4 = 87.5.
    const double side = (ui::mainScreenProfile().width - 5 * 5) / 4;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        // Cell 5 lies in column 1, row 1: x = y = 5 + 92.5 = 97.5.
        EXPECT_DOUBLE_EQ(cells[i]->frame().x(), 5 + double(i % 4) * (side + 5));
        EXPECT_DOUBLE_EQ(cells[i]->frame().y(), 5 + double(i / 4) * (side + 5));
        EXPECT_DOUBLE_EQ(cells[i]->frame().width(), side);
        // Cell 0 is the camera cell, which has no thumbnail or select mark.
        if (i > 0) {
            EXPECT_TRUE(cells[i]->imageView()->image());
            EXPECT_FALSE(cells[i]->selectButton()->isHidden());
            EXPECT_FALSE(cells[i]->isCovered());
        }
    }
    auto bar = p->navigationBar();
    ASSERT_TRUE(bar->barTintColor());
    // The expected tint is kTheme from naviBgColor, not the green navigationBarBarTintColor that
    // open() also sets.
    EXPECT_TRUE(near(*bar->barTintColor(), kTheme));
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_TRUE(near(*bar->titleTextAttributes().foregroundColor, Color::white()));
    EXPECT_TRUE(near(*bar->standardAppearance()->backgroundColor, kTheme));
    auto done = grid->doneButton();
    // With nothing selected the done button is disabled.
    EXPECT_FALSE(done->isEnabled());
    EXPECT_TRUE(near(*done->titleColorForState(ui::ControlStateNormal), kTheme));
    EXPECT_TRUE(near(*done->titleColorForState(ui::ControlStateDisabled), kTheme));
    // Hidden because open() sets allowPickingOriginalPhoto to false.
    EXPECT_TRUE(grid->originalPhotoButton()->isHidden());
    // The grid sits below the bar.
    ui::Rect gridInWindow = grid->collectionView()->convertRectToView(grid->collectionView()->bounds(), nullptr);
    // Half a point of slack covers rounding in the frame conversion.
    EXPECT_GE(gridInWindow.y(), bar->frame().y() + bar->frame().height() - 0.5);
}

TEST_F(PickerGridTest, UnderATranslucentBarTheFirstRowStillShowsBelowIt) {
    // The scanner's album opens the picker with the default, translucent bar.
    writePhotos(6);
    // One item at most, no camera cell, translucent bar.
    auto p = open(1, false, false, true);
    auto grid = p->gridViewController();
    ASSERT_TRUE(grid);
    auto bar = p->navigationBar();
    ASSERT_TRUE(bar->isTranslucent());
    const double barBottom = bar->convertRectToView(bar->bounds(), nullptr).maxY();
    auto cells = grid->visibleCells();
    // Six cells: with no camera cell, only the photos.
    ASSERT_EQ(cells.size(), 6u);
    ui::Rect first = cells[0]->convertRectToView(cells[0]->bounds(), nullptr);
    EXPECT_GE(first.y(), barBottom) << "the first row lies under the bar";
    ui::Rect done = grid->doneButton()->convertRectToView(grid->doneButton()->bounds(), nullptr);
    ui::Rect last = cells.back()->convertRectToView(cells.back()->bounds(), nullptr);
    // The last row also ends above the done button rather than under it.
    EXPECT_LE(last.maxY(), done.minY());
}

TEST_F(PickerGridTest, AtTheLimitTheRestIsCoveredAndRefusedUntilAnItemIsLetGo) {
    writePhotos(6);
    auto p = open(2, false);
    auto grid = p->gridViewController();
    auto cell = [&](const char* name) { return grid->cellForAsset(name); };
    // Picking 0003 before 0001 makes the index labels follow the tap order, not the album order.
    tap(*cell("IMG_0003.jpg"));
    tap(*cell("IMG_0001.jpg"));
    ASSERT_EQ(p->selectedAssets().size(), 2u);
    EXPECT_EQ(cell("IMG_0003.jpg")->indexLabel()->text(), "1");
    EXPECT_EQ(cell("IMG_0001.jpg")->indexLabel()->text(), "2");
    EXPECT_TRUE(near(*cell("IMG_0003.jpg")->selectButton()->backgroundColor(), kTheme));
    EXPECT_EQ(grid->doneButton()->currentTitle(), "完成(2)");
    EXPECT_TRUE(grid->doneButton()->isEnabled());
    for (const char* name : {"IMG_0000.jpg", "IMG_0002.jpg", "IMG_0004.jpg", "IMG_0005.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(cell(name)->isCovered());
        // Matches cannotSelectLayerColor from open(): white at alpha 0.8.
        EXPECT_TRUE(near(*cell(name)->cover()->backgroundColor(), Color::white(1, 0.8)));
    }
    EXPECT_FALSE(cell("IMG_0003.jpg")->isCovered());

    // A third press is refused.
    tap(*cell("IMG_0005.jpg"));
    EXPECT_EQ(p->selectedAssets().size(), 2u);
    // An index of 0 means the cell is not selected.
    EXPECT_EQ(cell("IMG_0005.jpg")->selectionIndex(), 0);

    // Letting one go lifts the cover and renumbers the other.
    tap(*cell("IMG_0003.jpg"));
    EXPECT_EQ(cell("IMG_0001.jpg")->indexLabel()->text(), "1");
    EXPECT_FALSE(cell("IMG_0005.jpg")->isCovered());
    tap(*cell("IMG_0005.jpg"));
    EXPECT_EQ(cell("IMG_0005.jpg")->indexLabel()->text(), "2");

    tap(*grid->doneButton());
    ASSERT_TRUE(closed());
    ASSERT_EQ(photosDone.size(), 1u);
    // The handler gets the assets in selection order: 0001 moved up to 1 when 0003 was let go, and
    // 0005 came second.
    EXPECT_EQ(photosDone[0], (std::vector<std::string>{"IMG_0001.jpg", "IMG_0005.jpg"}));
    EXPECT_TRUE(videoDone.empty());
}

TEST_F(PickerGridTest, WithoutSelectMarksATapPicksTheOneItemAndLeaves) {
    writePhotos(3);
    auto p = open(1, false);
    // The flag is changed after presenting, so refreshSelection is needed for the grid to drop its
    // marks.
    p->showSelectBtn = false;
    auto grid = p->gridViewController();
    grid->refreshSelection();
    tap(*grid->cellForAsset("IMG_0002.jpg"));
    ASSERT_TRUE(closed());
    ASSERT_EQ(photosDone.size(), 1u);
    EXPECT_EQ(photosDone[0], (std::vector<std::string>{"IMG_0002.jpg"}));

    // With the marks shown the tap only selects.
    photosDone.clear();
    // A fresh picker from open(), which sets showSelectBtn back to true.
    p = open(1, false);
    tap(*p->gridViewController()->cellForAsset("IMG_0002.jpg"));
    EXPECT_EQ(p->selectedAssets().size(), 1u);
    EXPECT_TRUE(photosDone.empty());
    // Still presented: the tap neither closed the picker nor called a handler.
    EXPECT_TRUE(p->presentingViewController());
}

TEST_F(PickerGridTest, CancelAlwaysLeavesAndHandsNothing) {
    writePhotos(3);
    struct Case {
        const char* name;
        std::int64_t max;
        bool video;
        std::size_t items;
        bool covered;
    };
    // A limit of 0 covers every cell; video mode over an album of photos alone has no items.
    const Case cases[] = {
        {"photos, a selection made", 9, false, 3, false},
        {"no limit given (read as 0): nothing can be picked", 0, false, 3, true},
        {"video mode with no video in the album", 9, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        photosDone.clear();
        videoDone.clear();
        auto p = open(c.max, c.video);
        auto grid = p->gridViewController();
        ASSERT_EQ(grid->models().size(), c.items);
        for (auto& cell : grid->visibleCells()) EXPECT_EQ(cell->isCovered(), c.covered);
        if (c.items) tap(*grid->cellForAsset("IMG_0000.jpg"));
        // One item is picked only when there are items and they are not covered.
        EXPECT_EQ(p->selectedAssets().size(), c.covered || !c.items ? 0u : 1u);
        // The cancel control is the bar's right view.
        auto cancel = p->navigationBar()->rightView();
        ASSERT_TRUE(cancel);
        tap(*cancel);
        ASSERT_TRUE(closed());
        EXPECT_TRUE(photosDone.empty());
        EXPECT_TRUE(videoDone.empty());
        // Done with nothing picked does nothing either.
        grid->doneButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        foundation::MainLoop::shared().runPending();
        EXPECT_TRUE(photosDone.empty());
    }
}

TEST_F(PickerGridTest, VideosShowTheirLengthAndOneVideoGoesToTheVideoHandler) {
    ASSERT_TRUE(pickertest::makeClip(library + "/clip.mov", 320, 240, "qtmux", false, "x264enc", 40));
    writePhotos(2);
    auto p = open(1, true, true);
    auto grid = p->gridViewController();
    // In video mode only the clip is a model; the two photos are left out.
    ASSERT_EQ(grid->models().size(), 1u);
    EXPECT_TRUE(grid->cameraCell(AssetCell::Kind::TakeVideo));
    EXPECT_EQ(grid->cameraCell(AssetCell::Kind::TakeVideo)->cameraLabel()->text(), "录像");
    auto cell = grid->cellForAsset("clip.mov");
    ASSERT_TRUE(cell);
    // The length is shown as minutes and seconds.
    EXPECT_EQ(cell->durationLabel()->text(), "0:02");
    ASSERT_TRUE(cell->imageView()->image());
    tap(*cell);
    tap(*grid->doneButton());
    ASSERT_TRUE(closed());
    EXPECT_EQ(videoDone, std::vector<std::string>{"clip.mov"});
    EXPECT_TRUE(photosDone.empty());
}

TEST_F(PickerGridTest, TheCameraCellsAddTheCamerasPictureToTheAlbumAndPickIt) {
    writePhotos(2);
    ASSERT_TRUE(pickertest::makeClip(library + "/clip.mp4", 160, 120, "mp4mux", false));
    struct Case {
        const char* name;
        bool video;
        AssetCell::Kind kind;
        const char* shot;
        // Only the photo case uses this; the video case leaves it value-initialised.
        graphics::ImageFormat format;  // photos
    };
    const Case cases[] = {
        {"photo mode takes a photo", false, AssetCell::Kind::TakePhoto, "IMG_CAMERA_0000.jpg", graphics::ImageFormat::JPEG},
        {"video mode records a video", true, AssetCell::Kind::TakeVideo, "VID_CAMERA_0000.mp4", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first runs with no camera picture, so it is cleared again on every pass.
        ImagePickerController::setCameraImage(nullptr);
        auto p = open(9, c.video, true);
        auto grid = p->gridViewController();
        const std::size_t before = grid->models().size();
        ASSERT_TRUE(grid->cameraCell(c.kind));
        // No camera picture: nothing happens.
        tap(*grid->cameraCell(c.kind));
        // The predicate never holds, so this only runs the loop for 0.3 to let any queued work
        // show up.
        foundation::MainLoop::shared().runUntil([] { return false; }, 0.3);
        EXPECT_EQ(grid->models().size(), before);

        ImagePickerController::setCameraImage(graphics::Image::create({41, 31}, 1, true, [](graphics::Canvas& canvas) {
            canvas.fillRect({0, 0, 41, 31}, Color::rgb255(200, 40, 40));
        }));
        tap(*grid->cameraCell(c.kind));
        // The shot counts as added once the grid has one more model.
        ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return grid->models().size() == before + 1; }, 60));
        ASSERT_EQ(p->selectedAssets().size(), 1u);
        EXPECT_EQ(p->selectedAssets()[0]->localIdentifier, c.shot);
        auto cell = grid->cellForAsset(c.shot);
        ASSERT_TRUE(cell);
        // The shot is picked as the first selection.
        EXPECT_EQ(cell->selectionIndex(), 1);
        // The shot is the user's alone, whatever the umask.
        struct stat info {};
        ASSERT_EQ(::stat((library + "/" + c.shot).c_str(), &info), 0);
        // Only the owner's read and write bits are set, whatever the process umask.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        if (c.video) {
            auto probe = picker::VideoExporter::probe(library + "/" + c.shot, 64);
            ASSERT_TRUE(probe.duration);
            // The recording should last about 2, within 0.2.
            EXPECT_NEAR(*probe.duration, 2, 0.2);
            ASSERT_TRUE(probe.frame);
            // The recorded picture is the camera's, give or take the encoder's rounding.
            const Color centre = probe.frame->pixelAt(probe.frame->pixelWidth() / 2, probe.frame->pixelHeight() / 2);
            EXPECT_NEAR(centre.red, 200 / 255.0, 0.08);
            EXPECT_NEAR(centre.green, 40 / 255.0, 0.08);
            EXPECT_NEAR(centre.blue, 40 / 255.0, 0.08);
        } else {
            std::ifstream in(library + "/" + c.shot, std::ios::binary);
            std::string head(16, '\0');
            in.read(head.data(), 16);
            // The first 16 bytes are enough to tell the image format.
            EXPECT_EQ(graphics::detectImageFormat(head), c.format);
        }
        tap(*p->navigationBar()->rightView());
        ASSERT_TRUE(closed());
    }
    EXPECT_TRUE(photosDone.empty());
}

TEST_F(PickerGridTest, TwoQuickPressesOnACameraCellMakeTwoWholeShots) {
    struct Case {
        const char* name;
        bool video;
        AssetCell::Kind kind;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"photos", false, AssetCell::Kind::TakePhoto, "IMG_CAMERA_0000.jpg", "IMG_CAMERA_0001.jpg"},
        {"videos", true, AssetCell::Kind::TakeVideo, "VID_CAMERA_0000.mp4", "VID_CAMERA_0001.mp4"},
    };
    // Set once for both cases, since every press here needs a camera picture.
    ImagePickerController::setCameraImage(graphics::Image::create({41, 31}, 1, true, [](graphics::Canvas& canvas) {
        canvas.fillRect({0, 0, 41, 31}, Color::rgb255(20, 120, 200));
    }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = open(9, c.video, true);
        auto grid = p->gridViewController();
        const std::size_t before = grid->models().size();
        // Two presses with no wait between them.
        tap(*grid->cameraCell(c.kind));
        tap(*grid->cameraCell(c.kind));
        ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return grid->models().size() == before + 2; }, 120));
        // Each shot is picked while there is room (one video at most).
        EXPECT_EQ(p->selectedAssets().size(), c.video ? 1u : 2u);
        for (const char* shot : {c.first, c.second}) {
            SCOPED_TRACE(shot);
            const std::string path = library + "/" + shot;
            if (c.video) {
                auto track = picker::readMp4VideoTrack(path);
                ASSERT_TRUE(track);
                // Both files hold 20 samples, so neither recording was cut short by the other.
                EXPECT_EQ(track->samples, 20u);
            } else {
                auto image = graphics::Image::fromFile(path);
                ASSERT_TRUE(image);
                EXPECT_EQ(image->pixelWidth(), 41);
            }
            // No .part file is left beside either finished shot.
            EXPECT_FALSE(std::filesystem::exists(path + ".part"));
        }
        tap(*p->navigationBar()->rightView());
        ASSERT_TRUE(closed());
    }
}

TEST_F(PickerGridTest, WhatAnInterruptedShotLeftInTheAlbumIsRemovedWhenTheCameraIsOffered) {
    writePhotos(1);
    // Camera-named leftovers, one with a .part ending and one with a .tmp- suffix.
    const std::string leftovers[] = {library + "/VID_CAMERA_0003.mp4.part", library + "/IMG_CAMERA_0001.jpg.tmp-x1Y2z3"};
    for (const auto& path : leftovers) std::ofstream(path) << "half a shot";
    // Not the camera's: left alone.
    std::ofstream(library + "/notes.part") << "someone else's";
    auto p = open(9, false, true);
    // Clean-up happens when the camera is offered, so the test waits until both leftovers are
    // gone.
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil(
        [&] {
            return std::none_of(std::begin(leftovers), std::end(leftovers),
                                [](const std::string& f) { return std::filesystem::exists(f); });
        },
        30));
    // Neither a non-camera .part file nor an album photo is removed.
    EXPECT_TRUE(std::filesystem::exists(library + "/notes.part"));
    EXPECT_TRUE(std::filesystem::exists(library + "/IMG_0000.jpg"));
    tap(*p->navigationBar()->rightView());
    ASSERT_TRUE(closed());
}

TEST_F(PickerGridTest, ARecordingNeverTakesTheNameOfOneAnotherRecordingIsStillWriting) {
    writePhotos(1);
    // Left by an interrupted shot: gone once the camera is offered, so what follows is met
    // only after that clean-up.
    const std::string leftover = library + "/VID_CAMERA_0005.mp4.part";
    std::ofstream(leftover) << "half a shot";
    ImagePickerController::setCameraImage(graphics::Image::create({41, 31}, 1, true, [](graphics::Canvas& canvas) {
        canvas.fillRect({0, 0, 41, 31}, Color::rgb255(20, 120, 200));
    }));
    auto p = open(9, true, true);
    auto grid = p->gridViewController();
    // Waiting for the leftover to go first means the file written next cannot be removed by that
    // clean-up.
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return !std::filesystem::exists(leftover); }, 30));
    // Another client recording into the same album under the first free name.
    const std::string other = library + "/VID_CAMERA_0000.mp4.part";
    std::ofstream(other) << "another recording";
    const std::size_t before = grid->models().size();
    tap(*grid->cameraCell(AssetCell::Kind::TakeVideo));
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return grid->models().size() == before + 1; }, 60));
    ASSERT_EQ(p->selectedAssets().size(), 1u);
    // Name 0000 is held by another recording's .part file, so this one takes 0001.
    EXPECT_EQ(p->selectedAssets()[0]->localIdentifier, "VID_CAMERA_0001.mp4");
    EXPECT_FALSE(std::filesystem::exists(library + "/VID_CAMERA_0000.mp4"));
    std::ifstream in(other);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    // The other recording's file is left as it was written.
    EXPECT_EQ(kept, "another recording");
    tap(*p->navigationBar()->rightView());
    ASSERT_TRUE(closed());
}

TEST_F(PickerGridTest, ALargeAlbumKeepsOnlyTheCellsInViewAndSmallThumbnails) {
    // 2000 hard-linked copies of one 1600 x 1200 photo.
    writePhotos(2000, 1600, 1200);
    auto p = open(9, false);
    auto grid = p->gridViewController();
    ASSERT_EQ(grid->models().size(), 2000u);
    const auto& screen = ui::mainScreenProfile();
    const double side = grid->itemSide();
    // Rows that fit the screen plus two, four cells each: a height of 812 with side 87.5 gives 812
    // / 92.5 = 8.78, plus 2 is 10.78, truncated to 10 rows, so 40 cells.
    const std::size_t most = std::size_t((screen.height / (side + 5)) + 2) * 4;
    EXPECT_LE(grid->visibleCells().size(), most);
    EXPECT_LE(grid->collectionView()->subviews().size(), most);
    auto* cache = grid->thumbnails();
    ASSERT_TRUE(cache);
    // Points times screen scale, rounded up: 87.5 at scale 3 gives 262.5, so 263.
    const int pixelSide = int(std::ceil(side * screen.scale));
    for (auto& cell : grid->visibleCells()) {
        auto image = cell->imageView()->image();
        ASSERT_TRUE(image);
        // The shorter edge is scaled to the cell size: a 1600 x 1200 photo gets a 1200 edge
        // brought down to pixelSide.
        EXPECT_EQ(std::min(image->pixelWidth(), image->pixelHeight()), pixelSide);
    }

    // Scrolling through the whole album reuses the same few cells; memory stays in budget.
    auto scroller = grid->collectionView();
    const double bottom = scroller->contentSize().height - scroller->bounds().height();
    // Scrolls one screen at a time, with the last step clamped to the bottom, and waits for
    // thumbnails at each stop.
    for (double y = 0; y < bottom;) {
        y = std::min(bottom, y + scroller->bounds().height());
        scroller->setContentOffset({0, y});
        ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return grid->thumbnailsSettled(); }, 30));
        EXPECT_LE(scroller->subviews().size(), most + 1);
    }
    // The cache stays within 32 MiB after loading thumbnails for the whole album.
    EXPECT_LE(cache->byteCount(), std::size_t(32) << 20);
    EXPECT_TRUE(grid->cellForAsset("IMG_1999.jpg"));
    // At the bottom the last photo has a cell and the first photo's cell has gone.
    EXPECT_FALSE(grid->cellForAsset("IMG_0000.jpg"));
}

TEST(ThumbnailDecode, PicturesComeOutAtThumbnailSizeAndWhatIsNotOneIsNull) {
    const std::string dir = testsupport::makeTempDir("thumbs");
    std::ofstream(dir + "/big.jpg", std::ios::binary) << pickertest::makeJpeg(2000, 1000, 3);
    std::ofstream(dir + "/small.jpg", std::ios::binary) << pickertest::makeJpeg(40, 30, 3);
    std::ofstream(dir + "/tall.png", std::ios::binary)
        << graphics::Image::create({100, 300}, 1, false, [](graphics::Canvas&) {})->encodePNG();
    std::ofstream(dir + "/text.jpg") << "not a picture";
    struct Case {
        const char* file;
        int width, height;  // 0: null
    };
    // The shorter edge is brought down to 176 and the longer scaled with it: 2000 x 1000 gives 352
    // x 176. Pictures already smaller stay as they are, a file that is not a picture gives null,
    // and so does a missing one.
    const Case cases[] = {{"big.jpg", 352, 176}, {"small.jpg", 40, 30}, {"tall.png", 100, 300},
                          {"text.jpg", 0, 0},    {"none.jpg", 0, 0}};
    // In the media helper, as the cache has them decoded.
    picker::MediaHelper helper;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto image = helper.decodePhotoFile(dir + "/" + c.file, 176);
        if (!c.width) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
    }
}

}  // namespace

namespace {

TEST(ThumbnailCacheTest, OneDecodePerItemDroppedAnswersAndABudgetThatEvictsTheOldest) {
    foundation::MainLoop::shared().useRealClock();
    const std::string dir = testsupport::makeTempDir("cache");
    std::vector<std::shared_ptr<picker::Asset>> assets;
    for (int i = 0; i < 6; ++i) {
        auto a = std::make_shared<picker::Asset>();
        a->localIdentifier = "p" + std::to_string(i) + ".jpg";
        a->path = dir + "/" + a->localIdentifier;
        std::ofstream(a->path, std::ios::binary) << pickertest::makeJpeg(200, 100, i);
        assets.push_back(a);
    }
    // 100 x 50 pixels of 4 bytes: room for two thumbnails.
    picker::ThumbnailCache cache(50, 2 * 100 * 50 * 4);
    int answers = 0;
    std::shared_ptr<const picker::Thumbnail> first, second;
    cache.request(assets[0], [&](const auto& t) { first = t, ++answers; });
    // A second request for the same item while its decode is under way.
    cache.request(assets[0], [&](const auto& t) { second = t, ++answers; });
    cache.request(assets[1], [&](const auto&) { ++answers; });
    // Cancelled right after the request, so its answer must never arrive.
    cache.cancel(assets[1]->localIdentifier);
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return answers >= 2; }, 20));
    // After the two answers, the loop runs another 0.3 so a late third answer would still be
    // counted.
    foundation::MainLoop::shared().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(answers, 2) << "the cancelled item's answer is dropped";
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second) << "two callers of one item share one decode";
    EXPECT_EQ(first->image->pixelWidth(), 100);
    EXPECT_EQ(first->image->pixelHeight(), 50);

    // Each request is awaited before the next, so items enter the cache in a fixed order and the
    // oldest is known.
    for (int i = 2; i < 6; ++i) {
        bool done = false;
        cache.request(assets[i], [&](const auto&) { done = true; });
        ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return done; }, 20));
    }
    EXPECT_LE(cache.byteCount(), std::size_t(2 * 100 * 50 * 4));
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_TRUE(cache.cached(*assets[5]));
    EXPECT_TRUE(cache.cached(*assets[4]));
    // Of six items only the last two stay; item 0 went first as the oldest.
    EXPECT_FALSE(cache.cached(*assets[0]));
}

}  // namespace

namespace {

TEST(ThumbnailCacheTest, ReleasingTheCacheNeverWaitsForADecodeUnderWay) {
    foundation::MainLoop::shared().useRealClock();
    const std::string dir = testsupport::makeTempDir("slow");
    // A pipe named like a photo: its decode reads until the test lets it go.
    const std::string fifo = dir + "/slow.jpg";
    // Opening a FIFO for reading blocks until there is a writer, so the decode stays stuck until
    // the test opens and closes its end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto asset = std::make_shared<picker::Asset>();
    asset->localIdentifier = "slow.jpg";
    asset->path = fifo;
    auto cache = std::make_unique<picker::ThumbnailCache>(50);
    cache->request(asset, [](const auto&) {});
    // The decode has begun once it holds the pipe open for reading.
    int writer = -1;
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil(
        [&] {
            // A non-blocking write-only open of a FIFO fails while no reader has it open, so
            // success means the decode has started.
            writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        },
        30));
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false, forced = false;
    // Lets the decode go only when the release is still stuck after a generous while, so a
    // release that waits fails instead of hanging.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; })) {
            forced = true;
            ::close(writer);
        }
    });
    // Destroying the cache must return while the decode is still blocked on the pipe.
    cache.reset();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(forced) << "releasing the cache waited for the decode";
    // When the watchdog did not close the writer, it is closed here, which gives the stuck decode
    // end of file.
    if (!forced) ::close(writer);
}

}  // namespace

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kits/picker/PhotoDecode.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace picker {

enum class MediaType { Image, Video };

// One item of the photo library: a file in the library folder.
struct Asset {
    std::string localIdentifier;  // the file name
    MediaType mediaType = MediaType::Image;
    std::string path;
    // False for an item whose original lives elsewhere (the simulator can say so): its
    // video request answers with no file-based asset.
    bool fileBacked = true;
};

// A file's whole content read into memory: a private copy, so a file that is truncated or
// rewritten once it has been read changes nothing here (a mapping of it would end the
// process when touched past a new end).
class FileContent {
public:
    // Null when the path is no regular file, cannot be read, or changed size while it was
    // read. Reads the file on the calling thread.
    static std::shared_ptr<FileContent> read(const std::string& path);
    FileContent(const FileContent&) = delete;
    FileContent& operator=(const FileContent&) = delete;
    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }

private:
    FileContent(std::unique_ptr<char[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}
    std::unique_ptr<char[]> data_;
    std::size_t size_;
};

// The photo library over a folder (the application's photo album folder unless set).
// Images: jpg, jpeg, png, gif, heic, heif, webp, tif, tiff; videos: mp4, mov, m4v.
class PhotoLibrary {
public:
    static PhotoLibrary& shared();
    void setFolder(std::string folder);
    std::string folder() const;
    // Items in name order.
    std::vector<std::shared_ptr<Asset>> assets() const;
    // The items of any folder, in name order (any thread).
    static std::vector<std::shared_ptr<Asset>> assetsIn(const std::string& folder);
    std::shared_ptr<Asset> assetNamed(const std::string& name) const;

private:
    std::optional<std::string> folder_;
};

// The kit's asset requests. Answers come on the main thread, on a later turn.
class ImageManager {
public:
    // The asset's original image data, read off the main loop; null when it cannot be read
    // whole.
    static void getOriginalPhotoData(const std::shared_ptr<Asset>& asset,
                                     std::function<void(std::shared_ptr<FileContent>)> completion);
    // The file address of a video, or none when it is not a file-based asset.
    static void requestVideoFile(const std::shared_ptr<Asset>& asset,
                                 std::function<void(std::optional<std::string>)> completion);
    // Exports a video with a preset into a new MP4 file (H.264, AAC) in the caches folder,
    // on a background queue; the answer comes on the main thread. "AVAssetExportPreset960x540"
    // fits the picture within 960 x 540, or 540 x 960 for a portrait video (see
    // VideoExporter); another preset name fails. The decoding runs in the media helper
    // process (MediaHelper). The caller owns the file it is given; on failure none is left.
    static void getVideoOutputPath(const std::shared_ptr<Asset>& asset, const std::string& presetName,
                                   std::function<void(const std::string& outputPath)> success,
                                   std::function<void(const std::string& errorMessage)> failure);

    // Simulator: every export fails while set.
    static void setExportFails(bool fails);
};

class PhotoGridViewController;

// The photo and video picker: a navigation screen whose root is the grid of the album's
// items (PhotoGridViewController), with the settings below. Cancel dismisses it and runs
// only the cancel handler; done dismisses it and then runs the video-done handler (one video picked)
// or the photos-done handler. It can always be left, whatever the settings and the album.
class ImagePickerController : public ui::NavigationController {
public:
    using VideoHandler = std::function<void(std::shared_ptr<ui::Image> cover, std::shared_ptr<Asset> asset)>;
    using PhotosHandler = std::function<void(std::vector<std::shared_ptr<ui::Image>> photos,
                                             std::vector<std::shared_ptr<Asset>> assets, bool isSelectOriginalPhoto)>;

    ImagePickerController(std::int64_t maxImagesCount, int columnNumber);
    ~ImagePickerController() override;
    std::string className() const override { return "ImagePickerController"; }

    // Most items picked at once; 0 or less: none can be picked (every item is covered).
    std::int64_t maxImagesCount = 9;
    int columnNumber = 4;
    // The grid opens at once (there is no album list to show first).
    bool pushPhotoPickerVc = true;
    // Offer recording a video / taking a photo: a cell at the head of the grid, in the
    // mode whose items it makes. The camera's picture is the simulator's camera image.
    bool allowTakeVideo = true;
    bool allowTakePicture = true;
    bool autoSelectCurrentWhenDone = true;
    std::string videoQuality = "high";  // of the camera the picker opens
    std::optional<ui::Color> barItemTextColor;
    // Fill of the select button of a selected item.
    std::optional<ui::Color> iconThemeColor;
    std::optional<ui::Color> oKButtonTitleColorDisabled;
    std::optional<ui::Color> oKButtonTitleColorNormal;
    bool navigationBarTranslucent = true;
    std::optional<ui::Color> navigationBarBarTintColor;
    std::optional<ui::Color> navigationBarTintColor;
    std::optional<ui::Color> naviTitleColor;
    // Wins over navigationBarBarTintColor as the bar's background.
    std::optional<ui::Color> naviBgColor;
    bool showPhotoCannotSelectLayer = false;
    std::optional<ui::Color> cannotSelectLayerColor;
    // Selected mark of the original-photo option (shown when allowPickingOriginalPhoto).
    std::shared_ptr<ui::Image> photoOriginSelImage;
    bool allowPickingImage = true;
    bool allowPickingOriginalPhoto = true;
    bool allowPickingVideo = true;
    bool allowPickingMultipleVideo = false;
    bool showSelectBtn = false;
    bool showSelectedIndex = false;
    VideoHandler didFinishPickingVideoHandle;
    PhotosHandler didFinishPickingPhotosHandle;
    // Runs once the picker has been left by its cancel button.
    std::function<void()> imagePickerControllerDidCancelHandle;

    // The items the picker offers under its settings (reads the album folder).
    std::vector<std::shared_ptr<Asset>> pickableAssets() const;

    // Selection, in the order it was made.
    const std::vector<std::shared_ptr<Asset>>& selectedAssets() const { return selected_; }
    // Whether one more item may be selected now.
    bool canSelectMore() const;
    // Selects the item, or deselects it when selected; false when refused (the most items
    // are selected, or the item is not offered).
    bool toggleSelection(const std::shared_ptr<Asset>& asset);
    // The navigation bar's cancel: leaves the picker; only the cancel handler runs.
    void cancelButtonClick();
    // The done button: with a selection, leaves the picker and hands it on; without, nothing.
    void doneButtonClick();
    bool isSelectOriginalPhoto() const { return originalPhoto_; }
    void setSelectOriginalPhoto(bool on);

    // Simulator: picks these items and taps done. Refused (false) when one is not
    // offered or there are more than the most items allowed. The picker is dismissed
    // and then the matching handler runs.
    bool pickAndFinish(const std::vector<std::shared_ptr<Asset>>& assets);
    // The picker on screen now, for the simulator surface.
    static std::shared_ptr<ImagePickerController> current();
    // Simulator: what the camera sees (the side panel's camera image); null: no camera.
    static void setCameraImage(std::shared_ptr<ui::Image> image);
    static std::shared_ptr<ui::Image> cameraImage();

    // The grid screen at the root.
    std::shared_ptr<PhotoGridViewController> gridViewController() const;
    // Told (main thread) when the selection changed.
    std::function<void()> onSelectionChange;

    void viewDidLoad() override;

private:
    bool isOffered(const Asset& asset) const;
    void finish(std::vector<std::shared_ptr<Asset>> assets);

    std::vector<std::shared_ptr<Asset>> selected_;
    bool originalPhoto_ = false;
    bool finishing_ = false;
};

}  // namespace picker

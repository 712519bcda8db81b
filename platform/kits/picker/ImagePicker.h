#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Text.h"
#include "platform/ui/View.h"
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

// A file's content mapped read-only, so a large video is never copied into memory.
class MappedData {
public:
    static std::shared_ptr<MappedData> map(const std::string& path);
    ~MappedData();
    MappedData(const MappedData&) = delete;
    MappedData& operator=(const MappedData&) = delete;
    std::string_view view() const { return {static_cast<const char*>(base_), size_}; }
    std::size_t size() const { return size_; }

private:
    MappedData(void* base, std::size_t size) : base_(base), size_(size) {}
    void* base_;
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
    std::shared_ptr<Asset> assetNamed(const std::string& name) const;

private:
    std::optional<std::string> folder_;
};

// The kit's asset requests. Answers come on the main thread, on a later turn.
class ImageManager {
public:
    // The asset's original image data, file-backed; null when it cannot be read.
    static void getOriginalPhotoData(const std::shared_ptr<Asset>& asset,
                                     std::function<void(std::shared_ptr<MappedData>)> completion);
    // The file address of a video, or none when it is not a file-based asset.
    static void requestVideoFile(const std::shared_ptr<Asset>& asset,
                                 std::function<void(std::optional<std::string>)> completion);
    // Exports a video with a preset ("AVAssetExportPreset960x540") into a new file in the
    // caches folder. No transcoder is asked for: the source container is copied as it is.
    static void getVideoOutputPath(const std::shared_ptr<Asset>& asset, const std::string& presetName,
                                   std::function<void(const std::string& outputPath)> success,
                                   std::function<void(const std::string& errorMessage)> failure);

    // Simulator: every export fails while set.
    static void setExportFails(bool fails);
};

// The photo and video picker screen with its settings. The simulator surface picks
// items and taps done as a user would.
class ImagePickerController : public ui::ViewController {
public:
    using VideoHandler = std::function<void(std::shared_ptr<ui::Image> cover, std::shared_ptr<Asset> asset)>;
    using PhotosHandler = std::function<void(std::vector<std::shared_ptr<ui::Image>> photos,
                                             std::vector<std::shared_ptr<Asset>> assets, bool isSelectOriginalPhoto)>;

    ImagePickerController(std::int64_t maxImagesCount, int columnNumber);
    std::string className() const override { return "ImagePickerController"; }

    std::int64_t maxImagesCount = 9;
    int columnNumber = 4;
    bool pushPhotoPickerVc = true;
    bool allowTakeVideo = true;
    bool allowTakePicture = true;
    bool autoSelectCurrentWhenDone = true;
    std::string videoQuality = "high";  // of the camera the picker opens
    std::optional<ui::Color> barItemTextColor;
    std::optional<ui::Color> iconThemeColor;
    std::optional<ui::Color> oKButtonTitleColorDisabled;
    std::optional<ui::Color> oKButtonTitleColorNormal;
    bool navigationBarTranslucent = true;
    std::optional<ui::Color> navigationBarBarTintColor;
    std::optional<ui::Color> navigationBarTintColor;
    std::optional<ui::Color> naviTitleColor;
    std::optional<ui::Color> naviBgColor;
    bool showPhotoCannotSelectLayer = false;
    std::optional<ui::Color> cannotSelectLayerColor;
    std::shared_ptr<ui::Image> photoOriginSelImage;
    bool allowPickingImage = true;
    bool allowPickingOriginalPhoto = true;
    bool allowPickingVideo = true;
    bool allowPickingMultipleVideo = false;
    bool showSelectBtn = false;
    bool showSelectedIndex = false;
    VideoHandler didFinishPickingVideoHandle;
    PhotosHandler didFinishPickingPhotosHandle;

    // The items the picker offers under its settings.
    std::vector<std::shared_ptr<Asset>> pickableAssets() const;
    // Simulator: picks these items and taps done. Refused (false) when one is not
    // offered or there are more than the most items allowed. The picker is dismissed
    // and then the matching handler runs.
    bool pickAndFinish(const std::vector<std::shared_ptr<Asset>>& assets);
    // The picker on screen now, for the simulator surface.
    static std::shared_ptr<ImagePickerController> current();

    void viewDidLoad() override;
};

}  // namespace picker

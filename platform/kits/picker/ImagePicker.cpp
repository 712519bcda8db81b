/*
 * Presents the files of one folder as a photo library and lets a navigation screen pick from it.
 * PhotoLibrary lists the folder's image and video files by extension, in name order. ImageManager
 * reads originals on a global queue, or exports videos one at a time on a serial queue through a
 * media helper, and always posts its answers back to the main loop. ImagePickerController keeps
 * the selection in order and ends once, through finish or cancel, by dismissing itself and then
 * running one handler. Files' state shared across calls: the export-failure switch, the picker
 * last loaded (weakly held) and the camera image under its mutex.
 */
#include "platform/kits/picker/ImagePicker.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/picker/PhotoGridViewController.h"
#include "platform/kits/picker/VideoExport.h"

namespace picker {

namespace fs = std::filesystem;

namespace {

// The only preset name getVideoOutputPath accepts; any other fails with "unknown preset".
constexpr const char* kExportPreset960x540 = "AVAssetExportPreset960x540";

// Checked at the start of every export request, before anything is queued.
std::atomic<bool> gExportFails{false};
// Weak, so it never keeps a picker alive; current() gives null once the picker is gone.
std::weak_ptr<ImagePickerController> gCurrent;
// Every read and write of gCamera goes through this mutex.
std::mutex gCameraMutex;
std::shared_ptr<ui::Image> gCamera;

// Exports run one at a time on a thread of their own: each can take as long as the video.
foundation::SerialQueue& exportQueue() {
    // Allocated once and never deleted, so it stays valid until the process exits.
    static auto* queue = new foundation::SerialQueue("picker.export");
    return *queue;
}

// The export queue's media helper, used on that queue only.
MediaHelper& exportHelper() {
    // One helper serves every export, so a later export reuses its process when start() finds it
    // still idle.
    static auto* helper = new MediaHelper();
    return *helper;
}

// Lower-cased extension without its dot: "Clip.MOV" gives "mov"; a name with no extension gives
// "".
std::string lowerExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Unknown extensions give nullopt, and assetsIn skips those files.
std::optional<MediaType> typeOf(const fs::path& p) {
    static const char* const images[] = {"jpg", "jpeg", "png", "gif", "heic", "heif", "webp", "tif", "tiff"};
    static const char* const videos[] = {"mp4", "mov", "m4v"};
    const std::string ext = lowerExtension(p);
    for (const char* e : images) {
        if (ext == e) return MediaType::Image;
    }
    for (const char* e : videos) {
        if (ext == e) return MediaType::Video;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<FileContent> FileContent::read(const std::string& path) {
    // Null on any failure, with the descriptor closed on each path.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return nullptr;
    }
    // st_size was checked non-negative, so the cast cannot wrap.
    const auto size = static_cast<std::size_t>(info.st_size);
    // Left uninitialised: every byte is read over at once.
    std::unique_ptr<char[]> data(new (std::nothrow) char[std::max<std::size_t>(size, 1)]);
    // Nothrow allocation: out of memory gives null instead of an exception. The one-byte minimum
    // gives an empty file a real buffer.
    if (!data) {
        ::close(fd);
        return nullptr;
    }
    // 2 MiB. Only a buffer of at least 4 MiB is advised. Start is rounded up and end rounded down
    // to 2 MiB, so only whole huge pages inside it are covered: 5 MiB at 0x1000010 gives 0x1200000
    // to 0x1400000.
    constexpr std::size_t kHuge = 2u << 20;
    if (size >= 2 * kHuge) {
        // A large video in 2 MiB pages costs a few hundred faults instead of a quarter million.
        const auto begin = (reinterpret_cast<std::uintptr_t>(data.get()) + kHuge - 1) & ~(kHuge - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(data.get()) + size) & ~(kHuge - 1);
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    std::size_t done = 0;
    bool ok = true;
    // Reads in chunks of at most 64 MiB and retries on EINTR.
    while (ok && done < size) {
        ssize_t n = ::read(fd, data.get() + done, std::min<std::size_t>(size - done, 64u << 20));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;  // an error, or the file was cut meanwhile
        else done += static_cast<std::size_t>(n);
    }
    // A file that grew meanwhile is not the file whose size was taken either.
    char more = 0;
    if (ok) {
        ssize_t n;
        do n = ::read(fd, &more, 1);
        while (n < 0 && errno == EINTR);
        // Only end-of-file exactly at the measured size counts as success.
        ok = n == 0;
    }
    ::close(fd);
    if (!ok) return nullptr;
    // The constructor is private, so content exists only through read().
    return std::shared_ptr<FileContent>(new FileContent(std::move(data), size));
}

PhotoLibrary& PhotoLibrary::shared() {
    static PhotoLibrary library;
    return library;
}

void PhotoLibrary::setFolder(std::string folder) { folder_ = std::move(folder); }

// The album folder is used until setFolder is called.
std::string PhotoLibrary::folder() const { return folder_ ? *folder_ : foundation::photoAlbumDir(); }

std::vector<std::shared_ptr<Asset>> PhotoLibrary::assets() const { return assetsIn(folder()); }

// The error_code overload means a missing or unreadable folder gives an empty list instead of
// throwing.
std::vector<std::shared_ptr<Asset>> PhotoLibrary::assetsIn(const std::string& folder) {
    std::vector<std::shared_ptr<Asset>> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        auto type = typeOf(entry.path());
        if (!type) continue;
        auto a = std::make_shared<Asset>();
        // The file name is the identifier, unique within one folder, so sorting by it gives name
        // order.
        a->localIdentifier = entry.path().filename().string();
        a->mediaType = *type;
        a->path = entry.path().string();
        out.push_back(std::move(a));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->localIdentifier < b->localIdentifier; });
    return out;
}

// Rescans the folder on every call; null when no file has that name.
std::shared_ptr<Asset> PhotoLibrary::assetNamed(const std::string& name) const {
    for (auto& a : assets()) {
        if (a->localIdentifier == name) return a;
    }
    return nullptr;
}

void ImageManager::getOriginalPhotoData(const std::shared_ptr<Asset>& asset,
                                        std::function<void(std::shared_ptr<FileContent>)> completion) {
    // Reading a large original takes a while: off the main loop. The completion is only
    // moved through the queue; it runs and goes on the main thread.
    auto answer = std::make_shared<std::function<void(std::shared_ptr<FileContent>)>>(std::move(completion));
    foundation::globalAsync([asset, answer]() mutable {
        // A null asset answers with null content without touching the disk.
        auto content = asset ? FileContent::read(asset->path) : nullptr;
        foundation::post([answer = std::move(answer), content = std::move(content)] {
            if (*answer) (*answer)(content);
        });
    });
}

// Nothing here is slow, but the answer is still posted so it always comes on a later turn. The
// media type is not checked.
void ImageManager::requestVideoFile(const std::shared_ptr<Asset>& asset,
                                    std::function<void(std::optional<std::string>)> completion) {
    foundation::post([asset, completion = std::move(completion)] {
        if (!completion) return;
        if (!asset || !asset->fileBacked) {
            completion(std::nullopt);
            return;
        }
        completion(asset->path);
    });
}

void ImageManager::getVideoOutputPath(const std::shared_ptr<Asset>& asset, const std::string& presetName,
                                      std::function<void(const std::string&)> success,
                                      std::function<void(const std::string&)> failure) {
    // The callbacks are made, called and dropped on the main thread only.
    struct Answer {
        std::function<void(const std::string&)> success, failure;
    };
    auto answer = std::make_shared<Answer>(Answer{std::move(success), std::move(failure)});
    // Each failure is logged and reported on the main thread.
    auto fail = [](std::shared_ptr<Answer> a, std::string why) {
        foundation::post([a = std::move(a), why = std::move(why)] {
            foundation::logf("picker: video export failed: %s", why.c_str());
            if (a->failure) a->failure(why);
        });
    };
    // Images, null assets and the failure switch all fail before any work is queued.
    if (gExportFails || !asset || asset->mediaType != MediaType::Video) return fail(std::move(answer), "export failed");
    if (presetName != kExportPreset960x540) return fail(std::move(answer), "unknown preset");
    // Copies of the path and folder go to the queue, not the asset.
    const std::string input = asset->path;
    const std::string dir = foundation::cachesDir() + "/VideoExport";
    exportQueue().async([answer = std::move(answer), input, dir, fail]() mutable {
        foundation::makeDirs(dir);
        // mkostemps replaces the six X's in place and keeps the 4-character ".mp4" suffix;
        // creating the file reserves the name before the exporter writes to it by path.
        std::string out = dir + "/output-XXXXXX.mp4";
        int fd = ::mkostemps(out.data(), 4, O_CLOEXEC);
        if (fd < 0) return fail(std::move(answer), "no output file");
        ::close(fd);
        // The file is removed on every failure.
        auto result = exportHelper().exportFile(input, out, 960, 540);
        // exportFile removes the output file itself when it fails.
        if (!result.ok) return fail(std::move(answer), result.error);
        foundation::post([a = std::move(answer), out] {
            if (a->success) a->success(out);
        });
    });
}

void ImageManager::setExportFails(bool fails) { gExportFails = fails; }

ImagePickerController::ImagePickerController(std::int64_t max, int columns)
    : ui::NavigationController(std::make_shared<PhotoGridViewController>()), maxImagesCount(max), columnNumber(columns) {}

ImagePickerController::~ImagePickerController() = default;

std::shared_ptr<ImagePickerController> ImagePickerController::current() { return gCurrent.lock(); }

void ImagePickerController::setCameraImage(std::shared_ptr<ui::Image> image) {
    std::lock_guard lock(gCameraMutex);
    gCamera = std::move(image);
}

std::shared_ptr<ui::Image> ImagePickerController::cameraImage() {
    std::lock_guard lock(gCameraMutex);
    return gCamera;
}

std::shared_ptr<PhotoGridViewController> ImagePickerController::gridViewController() const {
    // Null when the stack is empty or its root is not a grid.
    return viewControllers().empty() ? nullptr
                                     : std::dynamic_pointer_cast<PhotoGridViewController>(viewControllers().front());
}

void ImagePickerController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    // Registered as current only once its view loads.
    gCurrent = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    const auto& bar = navigationBar();
    bar->setTranslucent(navigationBarTranslucent);
    // naviBgColor wins; when both are empty the bar gets no tint.
    std::optional<ui::Color> background = naviBgColor ? naviBgColor : navigationBarBarTintColor;
    bar->setBarTintColor(background);
    bar->setTintColor(navigationBarTintColor);
    ui::TextAttributes title;
    title.foregroundColor = naviTitleColor;
    bar->setTitleTextAttributes(title);
    // The same look is set as both the standard and the scroll-edge appearance.
    ui::NavigationBarAppearance look;
    look.backgroundColor = background;
    look.titleTextAttributes = title;
    bar->setStandardAppearance(look);
    bar->setScrollEdgeAppearance(look);
}

bool ImagePickerController::isOffered(const Asset& a) const {
    // Images follow allowPickingImage; videos follow allowPickingVideo.
    return a.mediaType == MediaType::Image ? allowPickingImage : allowPickingVideo;
}

std::vector<std::shared_ptr<Asset>> ImagePickerController::pickableAssets() const {
    std::vector<std::shared_ptr<Asset>> out;
    for (auto& a : PhotoLibrary::shared().assets()) {
        if (isOffered(*a)) out.push_back(a);
    }
    return out;
}

// With maxImagesCount 9 and nine selected, false; with 0 or less, always false.
bool ImagePickerController::canSelectMore() const { return std::int64_t(selected_.size()) < maxImagesCount; }

bool ImagePickerController::toggleSelection(const std::shared_ptr<Asset>& asset) {
    if (!asset || finishing_) return false;
    // Matched by identifier, not pointer, so an Asset from a later rescan deselects the same file.
    auto it = std::find_if(selected_.begin(), selected_.end(),
                           [&](const auto& s) { return s->localIdentifier == asset->localIdentifier; });
    // Deselecting is allowed even past the limit or for an item no longer offered.
    if (it != selected_.end()) {
        selected_.erase(it);
    } else {
        if (!isOffered(*asset) || !canSelectMore()) return false;
        selected_.push_back(asset);
    }
    // The grid is refreshed before onSelectionChange is told.
    if (auto grid = gridViewController()) grid->refreshSelection();
    if (onSelectionChange) onSelectionChange();
    return true;
}

void ImagePickerController::setSelectOriginalPhoto(bool on) { originalPhoto_ = on; }

void ImagePickerController::cancelButtonClick() {
    // finishing_ is set before dismissing, so a second tap, a toggle or a finish is ignored from
    // then on.
    if (finishing_) return;
    finishing_ = true;
    auto self = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    // Capturing self keeps the controller alive until the dismissal completes.
    dismissViewController(true, [self] {
        if (self->imagePickerControllerDidCancelHandle) self->imagePickerControllerDidCancelHandle();
    });
}

void ImagePickerController::doneButtonClick() {
    if (selected_.empty()) return;
    finish(selected_);
}

bool ImagePickerController::pickAndFinish(const std::vector<std::shared_ptr<Asset>>& assets) {
    // The whole list is checked before any of it is used, so a refusal leaves the picker as it
    // was.
    if (finishing_ || assets.empty() || std::int64_t(assets.size()) > maxImagesCount) return false;
    for (const auto& a : assets) {
        if (!a || !isOffered(*a)) return false;
    }
    finish(assets);
    return true;
}

void ImagePickerController::finish(std::vector<std::shared_ptr<Asset>> assets) {
    if (finishing_) return;
    finishing_ = true;
    auto self = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    // One video goes to the video handler only when that handler is set; otherwise it falls to the
    // photos handler with an empty photo list.
    const bool oneVideo = assets.size() == 1 && assets[0]->mediaType == MediaType::Video;
    const bool original = originalPhoto_;
    dismissViewController(true, [self, assets = std::move(assets), oneVideo, original] {
        if (oneVideo && self->didFinishPickingVideoHandle) {
            // No cover image is made; the cover is always null.
            self->didFinishPickingVideoHandle(nullptr, assets[0]);
        } else if (self->didFinishPickingPhotosHandle) {
            self->didFinishPickingPhotosHandle({}, assets, original);
        }
    });
}

}  // namespace picker

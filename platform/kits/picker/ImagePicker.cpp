#include "platform/kits/picker/ImagePicker.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"

namespace picker {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> gExportFails{false};
std::weak_ptr<ImagePickerController> gCurrent;

std::string lowerExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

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

std::shared_ptr<MappedData> MappedData::map(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* base = nullptr;
    if (size > 0) {
        base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (base == MAP_FAILED) base = nullptr;
    }
    ::close(fd);
    if (size > 0 && !base) return nullptr;
    return std::shared_ptr<MappedData>(new MappedData(base, size));
}

MappedData::~MappedData() {
    if (base_) ::munmap(base_, size_);
}

PhotoLibrary& PhotoLibrary::shared() {
    static PhotoLibrary library;
    return library;
}

void PhotoLibrary::setFolder(std::string folder) { folder_ = std::move(folder); }

std::string PhotoLibrary::folder() const { return folder_ ? *folder_ : foundation::photoAlbumDir(); }

std::vector<std::shared_ptr<Asset>> PhotoLibrary::assets() const {
    std::vector<std::shared_ptr<Asset>> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder(), ec)) {
        if (!entry.is_regular_file(ec)) continue;
        auto type = typeOf(entry.path());
        if (!type) continue;
        auto a = std::make_shared<Asset>();
        a->localIdentifier = entry.path().filename().string();
        a->mediaType = *type;
        a->path = entry.path().string();
        out.push_back(std::move(a));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->localIdentifier < b->localIdentifier; });
    return out;
}

std::shared_ptr<Asset> PhotoLibrary::assetNamed(const std::string& name) const {
    for (auto& a : assets()) {
        if (a->localIdentifier == name) return a;
    }
    return nullptr;
}

void ImageManager::getOriginalPhotoData(const std::shared_ptr<Asset>& asset,
                                        std::function<void(std::shared_ptr<MappedData>)> completion) {
    foundation::post([asset, completion = std::move(completion)] {
        if (completion) completion(asset ? MappedData::map(asset->path) : nullptr);
    });
}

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
    foundation::post([asset, presetName, success = std::move(success), failure = std::move(failure)] {
        auto fail = [&failure](const std::string& why) {
            if (failure) failure(why);
        };
        if (gExportFails || !asset || asset->mediaType != MediaType::Video) return fail("export failed");
        if (presetName.empty()) return fail("no preset");
        std::string dir = foundation::cachesDir() + "/VideoExport";
        foundation::makeDirs(dir);
        std::string out = dir + "/output-XXXXXX.mp4";
        int fd = ::mkostemps(out.data(), 4, O_CLOEXEC);
        if (fd < 0) return fail("export failed");
        ::close(fd);
        std::error_code ec;
        fs::copy_file(asset->path, out, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            fs::remove(out, ec);
            return fail("export failed");
        }
        if (success) success(out);
    });
}

void ImageManager::setExportFails(bool fails) { gExportFails = fails; }

ImagePickerController::ImagePickerController(std::int64_t max, int columns) : maxImagesCount(max), columnNumber(columns) {}

std::shared_ptr<ImagePickerController> ImagePickerController::current() { return gCurrent.lock(); }

void ImagePickerController::viewDidLoad() {
    gCurrent = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    auto label = std::make_shared<ui::Label>();
    label->setText(std::to_string(pickableAssets().size()));
    view()->addSubview(label);
}

std::vector<std::shared_ptr<Asset>> ImagePickerController::pickableAssets() const {
    std::vector<std::shared_ptr<Asset>> out;
    for (auto& a : PhotoLibrary::shared().assets()) {
        bool offered = a->mediaType == MediaType::Image ? allowPickingImage : allowPickingVideo;
        if (offered) out.push_back(a);
    }
    return out;
}

bool ImagePickerController::pickAndFinish(const std::vector<std::shared_ptr<Asset>>& assets) {
    if (assets.empty() || std::int64_t(assets.size()) > maxImagesCount) return false;
    for (const auto& a : assets) {
        if (!a) return false;
        bool offered = a->mediaType == MediaType::Image ? allowPickingImage : allowPickingVideo;
        if (!offered) return false;
    }
    auto self = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    const bool oneVideo = assets.size() == 1 && assets[0]->mediaType == MediaType::Video;
    dismissViewController(true, [self, assets, oneVideo] {
        if (oneVideo && self->didFinishPickingVideoHandle) {
            self->didFinishPickingVideoHandle(nullptr, assets[0]);
        } else if (self->didFinishPickingPhotosHandle) {
            self->didFinishPickingPhotosHandle({}, assets, false);
        }
    });
    return true;
}

}  // namespace picker

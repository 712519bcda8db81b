/*
 * Keeps the photo permission in an atomic process-wide value that starts as Authorized, and turns
 * a save into an atomic JPEG write of a uniquely named file in the album folder. Listing reads
 * that folder back ordered by last write time.
 */
#include "platform/kits/photos/PhotoAlbum.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

namespace photos {

namespace {
std::atomic<AuthorizationStatus> gStatus{AuthorizationStatus::Authorized};
}

AuthorizationStatus PhotoAlbum::authorizationStatus() { return gStatus.load(); }

void PhotoAlbum::setAuthorizationStatus(AuthorizationStatus status) { gStatus.store(status); }

void PhotoAlbum::saveImage(const std::shared_ptr<graphics::Image>& image,
                           std::function<void(const std::optional<std::string>& error)> completion) {
    std::optional<std::string> error;
    // Checks run in order (null image, permission, write), and the first that fails decides the
    // error text.
    if (!image) {
        error = "没有图片";
    } else if (authorizationStatus() != AuthorizationStatus::Authorized) {
        error = "没有访问相册的权限";
    } else {
        auto dir = foundation::photoAlbumDir();
        foundation::makeDirs(dir);
        // A fresh UUID in the name makes every save a new file rather than overwriting an earlier
        // one.
        auto path = dir + "/IMG_" + crypto::uuidV4() + ".jpg";
        if (!foundation::writeFileAtomically(path, image->encodeJPEG(92))) error = "写入相册失败";
    }
    // The completion is posted on success and on every error alike; a null completion is simply
    // skipped.
    if (completion) foundation::post([completion = std::move(completion), error] { completion(error); });
}

std::vector<std::string> PhotoAlbum::savedFiles() {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::file_time_type, std::string>> files;
    std::error_code ec;
    // The error-code form means a missing or unreadable folder yields an empty list instead of
    // throwing.
    for (auto& e : fs::directory_iterator(foundation::photoAlbumDir(), ec)) {
        // A save in progress writes a temporary file beside the album's pictures and renames
        // it; neither it nor a file gone before its time is read is a saved picture.
        std::error_code entryEc;
        if (!e.is_regular_file(entryEc) || e.path().filename().string().find(".tmp-") != std::string::npos) continue;
        auto written = e.last_write_time(entryEc);
        if (!entryEc) files.emplace_back(written, e.path().string());
    }
    // Pairs sort by write time first, so files with equal times fall back to path order.
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (auto& f : files) out.push_back(f.second);
    return out;
}

}  // namespace photos

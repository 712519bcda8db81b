/*
 * Keeps a process-wide list of held paths under one mutex and deletes the files in the upload
 * scratch and video export folders that no hold covers. Taking a hold adds its path, and each
 * Hold's destructor erases one matching entry, so two holds on the same path keep it until both
 * are gone. A removal takes the lock for each file it checks, so a path registered before that
 * check is kept.
 */
#include "services/upload/UploadLeftovers.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Queue.h"

namespace {

// Held paths, and the lock that a removal takes for each file it looks at, so that a file
// held meanwhile is never removed.
struct Registry {
    std::mutex mutex;
    std::vector<std::string> held;
};

Registry& registry() {
    static auto* r = new Registry();  // lives for the process: holds may be dropped at exit
    return *r;
}

bool isHeld(const std::vector<std::string>& held, const std::string& file) {
    return std::any_of(held.begin(), held.end(), [&](const std::string& h) {
        // A hold covers its own path and anything inside it as a folder: "/a/b" covers "/a/b/c"
        // but not "/a/bc".
        return file == h || (file.size() > h.size() && file.compare(0, h.size(), h) == 0 && file[h.size()] == '/');
    });
}

void removeUnheldIn(const std::string& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    // A folder that cannot be opened, or an error while stepping through it, ends the scan without
    // any report.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // Folders are nobody's copies; links are not followed.
        if (!it->is_regular_file(typeEc) || it->is_symlink(typeEc)) continue;
        const std::string file = it->path().string();
        std::lock_guard lock(registry().mutex);
        if (!isHeld(registry().held, file)) ::unlink(file.c_str());
    }
}

}  // namespace

UploadLeftovers::Hold::Hold(std::string path) : path_(std::move(path)) {}

UploadLeftovers::Hold::~Hold() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = std::find(r.held.begin(), r.held.end(), path_);
    if (it != r.held.end()) r.held.erase(it);
}

std::shared_ptr<UploadLeftovers::Hold> UploadLeftovers::hold(std::string path) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.held.push_back(path);
    return std::shared_ptr<Hold>(new Hold(std::move(path)));
}

std::shared_ptr<UploadLeftovers::Hold> UploadLeftovers::holdNew(
    const std::function<std::optional<std::string>()>& make) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // make runs under the lock, so no removal can check the new file between its creation and its
    // registration.
    auto path = make();
    if (!path) return nullptr;
    r.held.push_back(*path);
    return std::shared_ptr<Hold>(new Hold(std::move(*path)));
}

void UploadLeftovers::removeUnheld() {
    removeUnheldIn(foundation::uploadScratchDir());
    removeUnheldIn(videoExportDir());
}

void UploadLeftovers::removeUnheldInBackground() {
    foundation::globalAsync([] { removeUnheld(); });
}

std::string UploadLeftovers::videoExportDir() { return foundation::cachesDir() + "/VideoExport"; }

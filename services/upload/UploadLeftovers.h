#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The copies an upload makes of a user's photo or video: its scratch file in the upload
// scratch folder, and the picker's video export in the caches. A process that is killed
// mid-upload never deletes them, so whatever no running upload holds is removed when an
// upload starts and at launch.
//
// Holds are process-wide and may be taken and dropped on any thread.
class UploadLeftovers {
public:
    // While a hold lives, the file it names, or everything under the folder it names, is
    // kept.
    class Hold {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        const std::string& path() const { return path_; }

    private:
        friend class UploadLeftovers;
        explicit Hold(std::string path);  // made only with its registration
        std::string path_;
    };

    static std::shared_ptr<Hold> hold(std::string path);
    // Runs `make` (which creates a file and gives its path, or none) and holds the file
    // before any removal can see it.
    static std::shared_ptr<Hold> holdNew(const std::function<std::optional<std::string>()>& make);

    // Removes every file in the two folders that nothing holds. Its cost grows with the
    // files left behind: not for the main loop.
    static void removeUnheld();
    // The same, on the process's shared queue (launch).
    static void removeUnheldInBackground();

    // Where the picker puts its video exports.
    static std::string videoExportDir();
};

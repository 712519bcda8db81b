#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace web {
class WebView;
}

namespace app {

// Writes a PNG of the application's windows (all visible ones, by level) whenever what is
// shown changes: the key window's root, the views laid over it, the windows above it, or
// a page shown there that finished loading (pages are drawn from fresh snapshots).
// Files are numbered in order, after those an earlier run left in the folder, and named
// after the top-most screen.
class ScreenRecorder {
public:
    // An empty folder: frames are drawn but not kept. A non-empty `quitOn`: the main loop
    // quits once a screen whose name holds it has been drawn. `frameScale` is the pixels
    // per point of a frame that is not kept, as the desktop window draws it (0: the main
    // screen's scale).
    explicit ScreenRecorder(std::string dir, std::string quitOn = {}, double frameScale = 0);
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Looks now; writes a PNG when the screen differs from the last one written.
    void check();
    int written() const { return written_; }

    // A description of what is shown, e.g. "LoginViewController2+UserGuideViewController".
    static std::string currentScreen();
    // Draws every visible window into one PNG of the screen's size, turned as the key
    // window is; web views draw their last snapshot.
    static bool renderScreen(const std::string& path);

private:
    static std::vector<std::shared_ptr<web::WebView>> shownWebViews();
    void write(const std::string& name, bool quitting);

    std::string dir_;
    std::string quitOn_;
    double frameScale_ = 0;
    std::string last_;
    std::string lastScreen_;
    // Snapshots of the shown pages are under way; their answers hold `alive_` weakly.
    bool snapshotting_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int written_ = 0;
    // The number of the last picture in the folder, this run's or an earlier one's.
    int number_ = 0;
    foundation::TimerId timer_ = 0;
};

}  // namespace app

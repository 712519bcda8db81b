#pragma once

#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"

namespace app {

// Writes a PNG of the application's windows (all visible ones, by level) whenever what is
// shown changes: the key window's root, the views laid over it, the windows above it.
// Files are numbered in order and named after the top-most screen.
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
    // Draws every visible window into one PNG of the main screen's size.
    static bool renderScreen(const std::string& path);

private:
    std::string dir_;
    std::string quitOn_;
    double frameScale_ = 0;
    std::string last_;
    int written_ = 0;
    foundation::TimerId timer_ = 0;
};

}  // namespace app

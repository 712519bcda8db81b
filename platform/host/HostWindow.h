#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace host {

struct HostOptions {
    // The phone screen the window stands for (points).
    ui::ScreenProfile profile = ui::ScreenProfile::width375();
    // Desktop pixels per point: 1 or 2; lowered to what fits the display's work area.
    int scale = 1;
    // The side panel that drives the kits' simulated outside services.
    bool sidePanel = true;
};

// The desktop window that is the phone's screen: a GTK window of the profile's size that
// shows the application's visible windows (by level, the key window above its level),
// drawn from their view trees, with the web views' own WebKit widgets placed live at
// their frames and clips. A pointer press becomes a touch through hit testing (taps,
// long presses, drags on scroll and picker views and along a table's section index,
// swipes on paging scroll views). A press over a live page goes to the page, and the
// window's recognisers follow it too: held still, it is their long press, and the page
// then takes no click from it. Keys go to the first-responder text field through the GTK
// input method; closing the window ends the application.
//
// A change of any view's look asks for one frame; the frame is made on a later turn of
// the main loop, however many changes came before, and an unchanged screen draws
// nothing. Main thread only; GTK must be usable (a display). One per process.
class HostWindow {
public:
    explicit HostWindow(HostOptions options = {});
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void show();
    // Brings the window to the front (a second start of the client asks for it).
    void present();
    // Brings every host window to the front (there is one per process).
    static void presentAll();
    // Whether a display can be opened (GTK starts on it).
    static bool isDisplayAvailable();
    // The largest scale up to the one asked for at which the window fits the display's
    // work area (1 when none does: nothing smaller exists); `why`, when the scale asked
    // for does not fit, says so with both sizes in desktop pixels. Needs a display.
    static int scaleThatFits(const HostOptions& options, std::string* why = nullptr);
    const HostOptions& options() const;
    // The screen's size in points as it is turned now.
    ui::Size screenSize() const;
    bool isLandscape() const;
    // Frames drawn so far: one per redraw of the screen.
    std::uint64_t frameCount() const;
    // Whether a frame has been asked for and not drawn yet.
    bool isFramePending() const;
    // Seconds the last frame took to lay out, place the web views and draw (the frame's own
    // work, without the wait for the display's next refresh).
    double lastFrameDuration() const;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace host

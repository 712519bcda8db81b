#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/host/HostWindow.h"
#include "platform/ui/View.h"

namespace web {
class WebView;
}

// The pointer and keyboard are the X server's, one for every test that runs on it: a test
// binary that uses these helpers takes the ctest resource lock `desktop_pointer`.
namespace hosttest {

// Iterates the main loop until pred holds. The limit is for safety, not a timing check:
// generous, as a loaded machine (four times its cores busy) makes a page load take long.
bool waitFor(const std::function<bool()>& pred, double seconds = 60);
// Iterates until the host has drawn every frame asked for and the X server has it.
bool settle(host::HostWindow& host);
// Iterates until what was asked for so far is drawn: the frames pending now, or one more
// frame when the screen is moving (an animation on the manual clock asks for frames
// without end). Returns at once when nothing is pending.
bool drawn(host::HostWindow& host);

// Pointer and keys as the X server delivers them, at screen points. Each returns once GTK
// has handled the events it made.
void press(host::HostWindow& host, double x, double y);
void moveTo(host::HostWindow& host, double x, double y);
void release(host::HostWindow& host, double x, double y);
void tap(host::HostWindow& host, double x, double y);
// A press and release of another pointer button (3: the secondary one).
void click(host::HostWindow& host, double x, double y, unsigned button);
// Whether a pop-up menu of this process is on the screen.
bool isMenuShown();
// A key press and release of a key on the keyboard map (GDK key value).
void key(host::HostWindow& host, unsigned keyval);
// Printable ASCII text typed key by key, with Shift held where the keyboard map needs it.
void typeText(host::HostWindow& host, const std::string& ascii);
// Where a view's centre is on the screen (points).
ui::Point centreOnScreen(const ui::View& view);
// Whether a press at the view's centre would reach it (nothing above takes it: a launch
// ad, an overlay, a view still sliding in).
bool isTappable(const ui::View& view);
// Waits until the view can be tapped and the screen shows it, then taps its centre; a
// failure of the test when it never can.
void tapView(host::HostWindow& host, const ui::View& view);
// Text that no key of the map gives (Chinese): one key event per character, put into the
// focused widget the way an input method's keyboard would send it.
void typeUnicode(host::HostWindow& host, const std::string& utf8);

// The colour the window shows at a screen point (read back from the X server).
graphics::Color pixelAt(host::HostWindow& host, double x, double y);
// The colours the window shows in a rectangle of screen points, read back at once.
struct ShownPixels {
    int width = 0, height = 0;
    std::vector<graphics::Color> colours;  // row by row
    const graphics::Color& at(int x, int y) const { return colours[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};
ShownPixels pixelsIn(host::HostWindow& host, const ui::Rect& rect);
// An outside look at the screen: a thread with an X connection of its own reads the
// window's pixels in a rectangle, one read after another at moments the client does not
// choose (within a repaint too), until it has made `reads` of them or is stopped. Each
// read is judged on that thread by `settled`; the first one it refuses is kept.
class ScreenWatch {
public:
    ScreenWatch(host::HostWindow& host, const ui::Rect& rect, int reads,
                std::function<bool(const ShownPixels&)> settled);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;
    void stop();
    bool isDone() const { return done_; }
    int reads() const { return reads_; }
    int unsettled() const { return unsettled_; }
    // The first refused read as a PNG (empty when none was refused).
    std::string savedUnsettled() const { return saved_; }

private:
    std::atomic<bool> stop_{false}, done_{false};
    std::atomic<int> reads_{0}, unsettled_{0};
    std::string saved_;
    std::thread thread_;
};
// While a page moves (an animation), the window's pixels are read many times: from outside
// (a ScreenWatch) and within each draw of the page (the layer over the pages takes its
// picture of the page in a draw too), until both have made their count. Every read must
// show what the settled window showed when the reads began, but within `moving`, where
// each pixel must pass `movingShows`.
::testing::AssertionResult everyReadShowsAFinishedFrame(host::HostWindow& host, web::WebView& page,
                                                        const ui::Rect& moving,
                                                        const std::function<bool(const graphics::Color&)>& movingShows);
// Saves pixels as a PNG in a new temporary folder; returns the file's path.
std::string savePixels(const ShownPixels& pixels, const std::string& name);
// The colour the rendered view trees have at a screen point (the same drawing, in memory).
graphics::Color renderedAt(host::HostWindow& host, double x, double y);
// The window's whole picture as the X server shows it against the client's own rendering
// of the same moment (live pages drawn from snapshots taken just before).
struct ScreenComparison {
    bool read = false;        // both pictures were taken
    long pixels = 0;          // pixels compared
    long differing = 0;       // pixels with a channel further apart than the tolerance
    ui::Rect where{};         // the box around the differing pixels
    std::string saved;        // folder with both pictures, when they differ
};
ScreenComparison compareScreen(host::HostWindow& host);
// Anti-aliasing and text drawn by the X server differ from the client's own by a little.
constexpr double kPixelTolerance = 40.0 / 255;
constexpr double kDifferingShare = 0.002;
// A gtest assertion result: the window shows what the client draws (within the tolerances).
::testing::AssertionResult screenMatchesRendering(host::HostWindow& host, const std::string& what);

// The window's pixels where a live page shows, against a snapshot WebKit takes of the
// page itself: a page the window shows blank, stale or not at all fails. Both are taken
// again until they agree, within a generous deadline (a page shows its new pixels on the
// web process's own time). The page's area must have nothing native over it.
::testing::AssertionResult pageShowsInWindow(host::HostWindow& host, web::WebView& page, const std::string& what);

// Waits until the window shows the colour at a screen point; a failure says what it
// showed instead and whether the client's own rendering has the colour there.
::testing::AssertionResult showsColour(host::HostWindow& host, double x, double y, const graphics::Color& colour,
                                       double seconds = 60);
// Colours equal within a few units of 255 per channel.
bool near(const graphics::Color& a, const graphics::Color& b, double tolerance = 6.0 / 255);

}  // namespace hosttest

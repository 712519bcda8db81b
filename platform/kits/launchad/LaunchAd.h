#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace net {
class HttpTask;
}

namespace launchad {

// Where the launch picture under the ad comes from.
enum class SourceType { LaunchImage, LaunchScreen };

// How an image address is loaded.
enum class ImageOption {
    Default,       // the cached copy when there is one, else download it and cache it
    RefreshCache,  // always download, then cache
    OnlyLoad,      // download, cache nothing
};

// How the ad leaves at its end.
enum class ShowFinishAnimate {
    None,
    FadeIn,   // alpha to 0
    ZoomOut,  // scale to 1.5 while alpha goes to 0, ease-out
};

enum class SkipType {
    None,
    TimeText,  // "<seconds left> 跳过" on a dark capsule, bottom right
};

struct ImageAdConfiguration {
    int duration = 5;  // whole seconds the ad stays
    ui::Rect frame;    // of the ad image, in the launch window
    // A web address (http:// or https://) or the name of an image packaged with the
    // application. Names with "/" or ".." are refused (nothing is shown).
    std::string imageNameOrURLString;
    bool GIFImageCycleOnce = false;
    ImageOption imageOption = ImageOption::Default;
    ui::ContentMode contentMode = ui::ContentMode::ScaleToFill;
    std::optional<std::string> openModel;  // handed back on a tap of the ad
    ShowFinishAnimate showFinishAnimate = ShowFinishAnimate::FadeIn;
    double showFinishAnimateTime = 0.8;  // seconds
    SkipType skipButtonType = SkipType::TimeText;
    bool showEnterForeground = false;
};

class LaunchAdDelegate {
public:
    virtual ~LaunchAdDelegate() = default;
    // A tap on the ad image; YES closes the ad.
    virtual bool clickAndOpenModel(const std::optional<std::string>& /*openModel*/, ui::Point /*clickPoint*/) {
        return false;
    }
    // The ad has finished (its finish animation is over and the launch window is gone).
    virtual void showFinish() {}
};

// The launch-advertisement view kit: a launch window with the launch picture laid at the
// first use, a wait for the ad data, then an image ad with a counting skip button and a
// finish animation. One shared instance, main thread only; its timers run on the main
// loop's clock.
//
// Wait: setWaitDataDuration lays the launch window and counts whole seconds (first tick
// at once); when no configuration has come by the tick after the count ran out, the window
// goes and no delegate is called. A configuration that comes after that is dropped.
// Show: the configuration ends the wait; the ad view, skip button and countdown start at
// once, whether or not the image has arrived. The tick that writes 0 starts the finish
// animation; at its end the window goes and showFinish is called. Entering the background
// while the window is up drops it at once and calls nothing.
//
// Images: a web address is downloaded through the shared HTTP client, at most
// kMaxImageBytes and kDownloadTimeout seconds, and only image data (by its signature)
// that decodes whole is shown and cached; the cache file is named by the MD5 of the
// address under <Caches>/LaunchAd. Reading and caching happen off the main loop; the picture
// is decoded as an outside picture (graphics::decodeOutsidePicture: in the media helper, no
// larger than the ad shows it), capped near the screen's pixel count; one it refuses shows
// no ad, and the countdown and the start go on. An animated GIF plays its frames
// with their delays on the loop's clock and loops, or stops on its last frame when
// GIFImageCycleOnce is set. A packaged image is looked up by name among the resources.
class LaunchAd {
public:
    static constexpr std::size_t kMaxImageBytes = 8u << 20;
    static constexpr double kDownloadTimeout = 15;
    // An ad is a screenful: pictures of more pixels than this many screens' worth are
    // refused at their header (room for a picture made for a larger phone).
    static constexpr double kAdPixelsPerScreenPixel = 4;
    // Frames of an animated ad that ask for no delay stay this long, as browsers do.
    static constexpr double kMinFrameDelay = 0.02;

    static LaunchAd& shared();
    // Starts decoding the application's launch picture on the pool, for the launch window
    // to show from its first frame; called early in start-up, while the display opens.
    static void prepareLaunchPicture();

    void setLaunchSourceType(SourceType type) { sourceType_ = type; }
    void setWaitDataDuration(int seconds);
    // The delegate is held weakly and remembered from this call on.
    void imageAdWithImageAdConfiguration(const ImageAdConfiguration& configuration,
                                         std::weak_ptr<LaunchAdDelegate> delegate);

    // The launch window while it is up.
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    const std::shared_ptr<ui::ImageView>& launchImageView() const { return launchImageView_; }
    const std::shared_ptr<ui::ImageView>& adImageView() const { return adImageView_; }
    const std::shared_ptr<ui::Button>& skipButton() const { return skipButton_; }
    const std::shared_ptr<ui::Label>& skipLabel() const { return skipLabel_; }
    bool isFinishing() const { return finishing_; }

    // Where the image of an address is cached.
    static std::string cachePathForURL(const std::string& url);

    // Tests: drop the window, timers and downloads without calling anything.
    void reset();

private:
    LaunchAd();
    void layLaunchWindow();
    void waitTick();
    void countdownTick();
    void loadImage(const ImageAdConfiguration& configuration);
    void download(const std::string& url, const std::string& path, bool store);
    // Reads off the main loop and decodes as an outside picture, then shows the picture (or plays its frames);
    // `failed` runs on the main loop when nothing could be shown; a picture that decodes is
    // written to `cachePath` when one is given.
    void decodeAndShow(std::function<std::optional<std::string>()> read, std::function<void()> failed,
                       std::string cachePath = {});
    void showFrames(std::vector<graphics::Image::Frame> frames);
    void scheduleNextFrame();
    static long long adPixelCap();
    void startFinish(ShowFinishAnimate animate, double duration);
    void removeWindow();
    void enteredBackground();

    SourceType sourceType_ = SourceType::LaunchImage;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ImageView> launchImageView_;
    std::shared_ptr<ui::ImageView> adImageView_;
    std::shared_ptr<ui::Button> skipButton_;
    std::shared_ptr<ui::Label> skipLabel_;
    std::weak_ptr<LaunchAdDelegate> delegate_;
    ImageAdConfiguration configuration_;
    bool windowUsed_ = false;  // the launch window was laid once in this process
    bool configured_ = false;
    bool finishing_ = false;
    int waitLeft_ = 0;
    int secondsLeft_ = 0;
    foundation::TimerId waitTimer_ = 0;
    foundation::TimerId countdownTimer_ = 0;
    foundation::TimerId frameTimer_ = 0;
    std::vector<graphics::Image::Frame> frames_;
    std::size_t frameIndex_ = 0;
    std::shared_ptr<net::HttpTask> download_;
    std::uint64_t generation_ = 0;  // bumps whenever the window goes, so late work stops
    foundation::Observation backgroundObservation_;
};

}  // namespace launchad

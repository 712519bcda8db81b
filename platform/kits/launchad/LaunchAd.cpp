/*
 * Shows a launch window with the packaged launch picture, then optionally an image ad over it with
 * a skip button and a countdown. setWaitDataDuration removes the window if no configuration
 * arrives in time. imageAdWithImageAdConfiguration builds the ad and loads its picture from a
 * resource, the cache or a download. Pictures are read, checked and decoded off the main loop, and
 * results come back through posted callbacks. Each callback compares the generation it captured
 * with generation_, which removeWindow raises, so work begun for a removed window is discarded.
 * startFinish animates the window away and tells the delegate, and reset returns the kit to its
 * first state.
 */
#include "platform/kits/launchad/LaunchAd.h"

#include <algorithm>
#include <filesystem>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Queue.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/OutsidePicture.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Screen.h"

namespace launchad {

namespace {

bool isWebAddress(const std::string& s) { return s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0; }

// Only a plain file name of the application's resources may name a packaged image.
bool isPlainResourceName(const std::string& s) {
    // Rejects empty names, any slash and any "..": "ad.png" passes, while "a/ad.png" and "..png"
    // do not.
    return !s.empty() && s.find('/') == std::string::npos && s.find("..") == std::string::npos;
}

// The cache is read only up to the size a download may have.
std::optional<std::string> readCachedCopy(const std::string& path) {
    std::error_code error;
    // Uses the file's size before reading it, so an oversized cache file is never loaded into
    // memory.
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > LaunchAd::kMaxImageBytes) return std::nullopt;
    return foundation::readFile(path);
}

// The text is the remaining seconds and the skip word, for example 5 becomes "5 跳过".
std::string skipText(int seconds) { return std::to_string(seconds) + " 跳过"; }

std::shared_ptr<graphics::Image> launchPicture() {
    // Tries the name with ".png" first, then without an extension.
    if (auto image = graphics::Image::named("LaunchImage.png")) return image;
    return graphics::Image::named("LaunchImage");
}

}  // namespace

LaunchAd& LaunchAd::shared() {
    static LaunchAd kit;
    return kit;
}

LaunchAd::LaunchAd() {
    // Observes the app entering the background for the life of the shared instance.
    backgroundObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationDidEnterBackgroundNotification, [this](const foundation::Notification&) { enteredBackground(); });
}

std::string LaunchAd::cachePathForURL(const std::string& url) {
    // The MD5 hex of the URL gives each address one fixed file name in the cache folder.
    return foundation::cachesDir() + "/LaunchAd/" + crypto::md5Hex(url);
}

void LaunchAd::layLaunchWindow() {
    // The window is built once per reset. After removeWindow it stays gone, and later calls see a
    // null window_.
    if (windowUsed_) return;
    windowUsed_ = true;
    auto& screen = ui::mainScreenProfile();
    window_ = ui::Window::create(ui::Rect(0, 0, screen.width, screen.height));
    // One level above the status bar, so the launch window covers it.
    window_->setWindowLevel(ui::kWindowLevelStatusBar + 1);
    window_->setBackgroundColor(graphics::Color::clear());
    launchImageView_ = std::make_shared<ui::ImageView>();
    launchImageView_->setFrame(window_->bounds());
    launchImageView_->setBackgroundColor(graphics::Color::white());
    launchImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    window_->addSubview(launchImageView_);
    // The packaged picture shows from the window's first frame: prepareLaunchPicture has
    // usually decoded it already; when it has not, it is decoded here, before any frame.
    launchImageView_->setImage(launchPicture());
    window_->setHidden(false);
}

void LaunchAd::prepareLaunchPicture() {
    // Named pictures are kept once decoded, so the launch window takes this one as it is.
    foundation::GlobalQueue::shared().async([] { launchPicture(); });
}

void LaunchAd::setWaitDataDuration(int seconds) {
    layLaunchWindow();
    // Returns after a configuration has arrived, so the wait cannot remove a window that now shows
    // an ad.
    if (!window_ || configured_) return;
    waitLeft_ = seconds;
    foundation::cancelTimer(waitTimer_);
    waitTimer_ = foundation::every(1.0, [this] { waitTick(); });
    // The first tick runs at once. With 3 seconds it counts 3→2 now, 2→1 and 1→0 on the next two
    // ticks, and sees 0 three seconds in, then removes the window.
    waitTick();
}

void LaunchAd::waitTick() {
    if (waitLeft_ <= 0) {
        foundation::cancelTimer(waitTimer_);
        waitTimer_ = 0;
        if (!configured_) removeWindow();
        return;
    }
    --waitLeft_;
}

void LaunchAd::imageAdWithImageAdConfiguration(const ImageAdConfiguration& configuration,
                                               std::weak_ptr<LaunchAdDelegate> delegate) {
    delegate_ = std::move(delegate);
    layLaunchWindow();
    // configured_ also refuses a second configuration, while the delegate is still replaced.
    if (!window_ || configured_) return;  // the window has gone: too late for an ad
    configured_ = true;
    configuration_ = configuration;
    foundation::cancelTimer(waitTimer_);
    // Stops the wait, so the ad's own countdown now decides when the window goes.
    waitTimer_ = 0;

    if (adImageView_) adImageView_->removeFromSuperview();
    if (skipButton_) skipButton_->removeFromSuperview();
    adImageView_ = std::make_shared<ui::ImageView>();
    adImageView_->setFrame(configuration.frame);
    adImageView_->setContentMode(configuration.contentMode);
    adImageView_->setUserInteractionEnabled(true);
    adImageView_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& g) {
        auto d = delegate_.lock();
        if (finishing_ || !d) return;
        // The delegate decides whether the tap opens something. Only then does the ad end, always
        // with a fade.
        if (d->clickAndOpenModel(configuration_.openModel, g.locationInView(adImageView_.get()))) {
            startFinish(ShowFinishAnimate::FadeIn, configuration_.showFinishAnimateTime);
        }
    }));
    window_->addSubview(adImageView_);

    if (configuration.skipButtonType != SkipType::None) {
        const double w = window_->bounds().width(), h = window_->bounds().height();
        skipButton_ = ui::Button::create();
        skipButton_->setFrame(ui::Rect(w - 80, h - 80, 70, 35));
        skipLabel_ = std::make_shared<ui::Label>(ui::Rect(5, 2.5, 60, 30));
        skipLabel_->setFont(ui::Font::systemFont(13.5));
        skipLabel_->setTextColor(graphics::Color::white());
        skipLabel_->setTextAlignment(ui::TextAlignment::Center);
        skipLabel_->setBackgroundColor(graphics::Color::black(0.4));
        skipLabel_->layer().setCornerRadius(15);
        skipLabel_->layer().setMasksToBounds(true);
        skipLabel_->setUserInteractionEnabled(false);
        skipButton_->addSubview(skipLabel_);
        skipButton_->addTarget([this](ui::Control&) { startFinish(configuration_.showFinishAnimate,
                                                                  configuration_.showFinishAnimateTime); },
                               ui::ControlEventTouchUpInside);
        window_->addSubview(skipButton_);
    }

    secondsLeft_ = configuration.duration;
    countdownTimer_ = foundation::every(1.0, [this] { countdownTick(); });
    // The first tick runs at once. With duration 5 the label shows "5 跳过" now and "0 跳过" five
    // ticks later, when the finish starts.
    countdownTick();
    loadImage(configuration);
}

void LaunchAd::countdownTick() {
    if (finishing_) return;
    // Negative values show as 0.
    if (skipLabel_) skipLabel_->setText(skipText(secondsLeft_ < 0 ? 0 : secondsLeft_));
    if (secondsLeft_ <= 0) {
        startFinish(configuration_.showFinishAnimate, configuration_.showFinishAnimateTime);
        return;
    }
    --secondsLeft_;
}

long long LaunchAd::adPixelCap() {
    const auto& screen = ui::mainScreenProfile();
    // The device's native pixel count scaled by kAdPixelsPerScreenPixel is the most a decoded ad
    // picture may hold.
    return static_cast<long long>(screen.nativeWidth() * screen.nativeHeight() * kAdPixelsPerScreenPixel);
}

void LaunchAd::loadImage(const ImageAdConfiguration& configuration) {
    const std::string& source = configuration.imageNameOrURLString;
    if (isWebAddress(source)) {
        const std::string path = cachePathForURL(source);
        // A cached copy is used only with ImageOption::Default. Any other option always downloads.
        if (configuration.imageOption == ImageOption::Default && foundation::pathExists(path)) {
            // A cached copy that no longer reads as a picture is fetched again.
            decodeAndShow([path] { return readCachedCopy(path); }, [this, configuration, path] {
                download(configuration.imageNameOrURLString, path, configuration.imageOption != ImageOption::OnlyLoad);
            });
            return;
        }
        // Every option except OnlyLoad also stores what it downloads.
        download(source, path, configuration.imageOption != ImageOption::OnlyLoad);
        return;
    }
    if (!isPlainResourceName(source)) return;
    const auto generation = generation_;
    foundation::GlobalQueue::shared().async([this, generation, source] {
        auto image = graphics::Image::named(source);
        foundation::post([this, generation, image = std::move(image)] {
            // Set only if the window has not been removed since the load began.
            if (image && generation == generation_ && adImageView_) adImageView_->setImage(image);
        });
    });
}

void LaunchAd::download(const std::string& url, const std::string& path, bool store) {
    net::HttpRequest request;
    request.url = url;
    request.timeout = kDownloadTimeout;
    request.maxBodyBytes = kMaxImageBytes;
    const auto generation = generation_;
    download_ = net::HttpClient::shared().send(std::move(request), [this, path, store, generation](
                                                                        const net::HttpResponse& response) {
        // The handle is released first, whether or not this response is still wanted.
        download_.reset();
        if (generation != generation_) return;
        if (response.error || response.body.size() > kMaxImageBytes ||
            graphics::detectImageFormat(response.body) == graphics::ImageFormat::Unknown) {
            foundation::log("launch ad image not loaded");
            return;
        }
        // Only what decodes whole is cached, so a picture cut short is not kept for the next start.
        // The response is this completion's own: its body is taken, not copied.
        auto body = std::make_shared<std::string>(std::move(const_cast<std::string&>(response.body)));
        decodeAndShow([body] { return std::optional<std::string>(std::move(*body)); }, nullptr,
                      store ? path : std::string());
    });
}

void LaunchAd::decodeAndShow(std::function<std::optional<std::string>()> read, std::function<void()> failed,
                             std::string cachePath) {
    const auto generation = generation_;
    // The picture comes no larger than the ad shows it.
    graphics::OutsidePictureRequest request;
    const double scale = ui::mainScreenProfile().scale;
    // The frame in points times the screen scale, so the request is in device pixels.
    request.box = {configuration_.frame.width() * scale, configuration_.frame.height() * scale};
    // Every content mode except ScaleAspectFit asks for a picture that covers the box.
    request.cover = configuration_.contentMode != ui::ContentMode::ScaleAspectFit;
    request.animated = true;
    request.maxPixels = adPixelCap();
    auto done = [this, generation, failed = std::move(failed), cachePath = std::move(cachePath)](
                    std::shared_ptr<const std::string> bytes, std::vector<graphics::Image::Frame> frames) {
        if (generation != generation_ || !adImageView_) return;
        if (frames.empty()) {
            // `failed` is the cache path's fallback to a download. Without one, the failure is
            // only logged.
            if (failed) {
                failed();
            } else {
                foundation::log("launch ad image not loaded");
            }
            return;
        }
        if (cachePath.empty()) {
            showFrames(std::move(frames));
            return;
        }
        // Written off the main loop before it shows, so a shown ad is the next start's too.
        foundation::GlobalQueue::shared().async([this, generation, cachePath, bytes, frames = std::move(frames)]() mutable {
            // The write is skipped if the cache folder cannot be made, and the ad still shows.
            if (foundation::makeDirs(foundation::cachesDir() + "/LaunchAd"))
                foundation::writeFileAtomically(cachePath, *bytes);
            foundation::post([this, generation, frames = std::move(frames)]() mutable {
                if (generation == generation_ && adImageView_) showFrames(std::move(frames));
            });
        });
    };
    // Reading and caching grow with the picture: off the main loop. It is decoded in the
    // media helper, where a picture that crashes or stalls its decoder costs only the ad.
    foundation::GlobalQueue::shared().async([read = std::move(read), request, done = std::move(done)]() mutable {
        auto bytes = read();
        // The same size and format checks as a download, so a cached file of any content is
        // refused before decoding.
        if (!bytes || bytes->size() > kMaxImageBytes ||
            graphics::detectImageFormat(*bytes) == graphics::ImageFormat::Unknown) {
            foundation::post([done = std::move(done)]() mutable { done(nullptr, {}); });
            return;
        }
        auto shared = std::make_shared<const std::string>(std::move(*bytes));
        graphics::decodeOutsidePicture(shared, request,
                                       [shared, done = std::move(done)](std::vector<graphics::Image::Frame> frames) mutable {
                                           done(shared, std::move(frames));
                                       });
    });
}

void LaunchAd::showFrames(std::vector<graphics::Image::Frame> frames) {
    foundation::cancelTimer(frameTimer_);
    frameTimer_ = 0;
    frames_ = std::move(frames);
    frameIndex_ = 0;
    // front() is safe because done passes only non-empty frame lists.
    adImageView_->setImage(frames_.front().image);
    if (frames_.size() > 1) scheduleNextFrame();
}

// Each frame stays for its own delay on the loop's clock; the last leads back to the first
// unless the ad plays once.
void LaunchAd::scheduleNextFrame() {
    // Very short or zero delays are raised to kMinFrameDelay, so a frame cannot repeat faster than
    // that.
    const double delay = std::max(frames_[frameIndex_].delay, kMinFrameDelay);
    frameTimer_ = foundation::after(delay, [this] {
        frameTimer_ = 0;
        if (!adImageView_ || frames_.empty()) return;
        std::size_t next = frameIndex_ + 1;
        if (next == frames_.size()) {
            // Playing once leaves the last frame shown and schedules nothing more.
            if (configuration_.GIFImageCycleOnce) return;
            next = 0;
        }
        frameIndex_ = next;
        adImageView_->setImage(frames_[frameIndex_].image);
        scheduleNextFrame();
    });
}

void LaunchAd::startFinish(ShowFinishAnimate animate, double duration) {
    // finishing_ makes the skip button, a tap and the countdown start the finish only once.
    if (finishing_ || !window_) return;
    finishing_ = true;
    foundation::cancelTimer(countdownTimer_);
    countdownTimer_ = 0;
    const auto generation = generation_;
    auto done = [this, generation](bool) {
        // If the window was removed during the animation, for example on entering the background,
        // the delegate is not told.
        if (generation != generation_) return;
        removeWindow();
        if (auto d = delegate_.lock()) d->showFinish();
    };
    // Copies the pointer, so the animation still holds the window if window_ is reset meanwhile.
    auto window = window_;
    switch (animate) {
    case ShowFinishAnimate::None:
        done(true);
        break;
    case ShowFinishAnimate::FadeIn:
        ui::View::animate(duration, [window] { window->setAlpha(0); }, done);
        break;
    case ShowFinishAnimate::ZoomOut:
        ui::View::animate(duration, 0, ui::AnimationOptionCurveEaseOut, [window] {
            window->setTransform(ui::Transform::scale(1.5, 1.5));
            window->setAlpha(0);
        }, done);
        break;
    }
}

void LaunchAd::removeWindow() {
    // Raised first, so every pending read, decode, download and animation completion sees a
    // different generation and does nothing.
    ++generation_;
    foundation::cancelTimer(waitTimer_);
    foundation::cancelTimer(countdownTimer_);
    foundation::cancelTimer(frameTimer_);
    waitTimer_ = countdownTimer_ = frameTimer_ = 0;
    frames_.clear();
    frameIndex_ = 0;
    // Cancelling the download stops the transfer, and the generation check already discards its
    // result.
    if (download_) download_->cancel();
    download_.reset();
    if (window_) window_->setHidden(true);
    window_.reset();
    launchImageView_.reset();
    adImageView_.reset();
    skipButton_.reset();
    skipLabel_.reset();
}

void LaunchAd::enteredBackground() {
    if (!window_) return;
    // Without showing again on return, the ad is simply over; no delegate hears of it.
    removeWindow();
}

void LaunchAd::reset() {
    removeWindow();
    delegate_.reset();
    configuration_ = {};
    // Clearing windowUsed_ lets the next call lay a new launch window.
    windowUsed_ = configured_ = finishing_ = false;
    waitLeft_ = secondsLeft_ = 0;
    sourceType_ = SourceType::LaunchImage;
}

}  // namespace launchad

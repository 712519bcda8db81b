/*
 * Runs the launch advert. load forces the single shared manager into being, and its constructor
 * subscribes to the launch-finished notification. When that fires, the manager asks the server for
 * advert data and turns the first entry into an image configuration. It hands that to the advert
 * kit with itself as the kit's delegate. A separate path picks one of two bundled images by native
 * screen height, and the advert's end is rebroadcast as a notification.
 */
#include "onboarding/KELVOSplashAdManager.h"

#include <mutex>

#include "network/RequestInterface.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace {

// Reads a field as text: an absent or null field gives nullopt, a string gives its value, and
// anything else gives its JSON text, so the number 5 becomes "5".
std::optional<std::string> textOf(const nlohmann::json& dict, const char* key) {
    auto it = dict.find(key);
    if (it == dict.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

ui::Rect fullScreen() {
    const auto& screen = ui::mainScreenProfile();
    return ui::Rect(0, 0, screen.width, screen.height);
}

}  // namespace

std::shared_ptr<LaunchAdModel> LaunchAdModel::fromJson(const nlohmann::json& value) {
    // An entry that is not an object yields no model, which the caller treats as no advert data.
    if (!value.is_object()) return nullptr;
    auto model = std::make_shared<LaunchAdModel>();
    model->img_url = textOf(value, "img_url");
    model->link_url = textOf(value, "link_url");
    return model;
}

// Calling this early creates the manager, and so registers the launch observer in its constructor.
void KELVOSplashAdManager::load() { shareManager(); }

std::shared_ptr<KELVOSplashAdManager> KELVOSplashAdManager::shareManager() {
    static std::once_flag once;
    static std::shared_ptr<KELVOSplashAdManager> manager;
    // call_once makes creation happen a single time, even under concurrent first calls; later
    // calls return the same pointer.
    std::call_once(once, [] { manager = std::make_shared<KELVOSplashAdManager>(); });
    return manager;
}

KELVOSplashAdManager::KELVOSplashAdManager() {
    // The manager lives for the process, so the observation never ends.
    launchObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationDidFinishLaunchingNotification, [this](const foundation::Notification&) { setupXHLaunchAd(); });
}

void KELVOSplashAdManager::setupXHLaunchAd() { networkLaunchAd(); }

void KELVOSplashAdManager::networkLaunchAd() {
    auto& kit = launchad::LaunchAd::shared();
    kit.setLaunchSourceType(launchad::SourceType::LaunchImage);
    kit.setWaitDataDuration(kWaitDataDuration);
    // This strong copy keeps the manager alive inside the reply, and it is what the kit receives
    // as its delegate.
    auto self = shareManager();
    // Status and error are ignored: a failed call delivers null data, which still yields a
    // configuration with an empty image, so the kit is called either way.
    RequestInterface::requestAd([self](std::int32_t, const nlohmann::json& data, const std::shared_ptr<ResponseErrorInfo>&) {
        foundation::logf("广告数据 = %s", foundation::redactedDescription(data).c_str());
        launchad::LaunchAd::shared().imageAdWithImageAdConfiguration(configurationForData(data), self);
    });
}

launchad::ImageAdConfiguration KELVOSplashAdManager::configurationForData(const nlohmann::json& data) {
    std::shared_ptr<LaunchAdModel> model;
    // Only the first array element is read; a non-array, an empty array or a first entry that is
    // not an object leaves no model.
    if (data.is_array() && !data.empty()) model = LaunchAdModel::fromJson(data.front());

    launchad::ImageAdConfiguration c;
    c.duration = kDuration;
    c.frame = fullScreen();
    std::string image = model && model->img_url ? *model->img_url : "";
    // Starts-with test: a value beginning with http, which includes https, is kept. Any other
    // value gets "http:" in front, so a missing image becomes the bare string "http:".
    if (image.rfind("http", 0) != 0) image = "http:" + image;
    c.imageNameOrURLString = image;
    c.GIFImageCycleOnce = false;
    c.imageOption = launchad::ImageOption::Default;
    c.contentMode = ui::ContentMode::ScaleAspectFill;
    // Without a model, openModel keeps its default.
    if (model) c.openModel = model->link_url;
    c.showFinishAnimate = launchad::ShowFinishAnimate::ZoomOut;
    c.showFinishAnimateTime = 0.8;
    c.skipButtonType = launchad::SkipType::TimeText;
    c.showEnterForeground = false;
    return c;
}

void KELVOSplashAdManager::localLaunchAd() {
    auto& kit = launchad::LaunchAd::shared();
    kit.setLaunchSourceType(launchad::SourceType::LaunchImage);
    launchad::ImageAdConfiguration c;
    c.duration = kDuration;
    c.frame = fullScreen();
    const auto& screen = ui::mainScreenProfile();
    // The native pixel height, or 0 when the screen reports no current mode; 0 matches none of the
    // listed heights.
    const int h = screen.hasCurrentMode ? int(screen.nativeHeight()) : 0;
    const bool tall = h == 1792 || h == 2340 || h == 2436 || h == 2532 || h == 2556 || h == 2688 || h == 2778 ||
                      h == 2796;
    // A listed height picks the taller image, and any other height the shorter one.
    c.imageNameOrURLString = tall ? "LaunchAd_1284X2778.png" : "LaunchAd_1242X2208.png";
    c.GIFImageCycleOnce = true;
    c.contentMode = ui::ContentMode::ScaleAspectFill;
    c.showFinishAnimate = launchad::ShowFinishAnimate::FadeIn;
    c.showFinishAnimateTime = 0.8;
    c.skipButtonType = launchad::SkipType::TimeText;
    c.showEnterForeground = false;
    kit.imageAdWithImageAdConfiguration(c, shareManager());
}

// Reports every advert tap as not handled, without reading the link.
bool KELVOSplashAdManager::clickAndOpenModel(const std::optional<std::string>&, ui::Point) { return false; }

void KELVOSplashAdManager::showFinish() {
    // Rebroadcasts the advert's end to observers of kShowFinishNotification.
    foundation::NotificationCenter::defaultCenter().post(kShowFinishNotification);
}

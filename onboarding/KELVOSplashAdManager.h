#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/launchad/LaunchAd.h"

// One launch ad of the "listAd4App" answer.
struct LaunchAdModel {
    std::optional<std::string> img_url;
    std::optional<std::string> link_url;
    // Null when the value is not an object.
    static std::shared_ptr<LaunchAdModel> fromJson(const nlohmann::json& value);
};

// Shows the platform's launch advertisement at every start: created before the
// application's launch, it starts on the did-finish-launching notification, waits at most
// 2 s for the ads, shows the first for 3 s and posts "xhLaunchAdShowFinish" when an ad
// that came in time has finished.
class KELVOSplashAdManager : public launchad::LaunchAdDelegate {
public:
    static constexpr const char* kShowFinishNotification = "xhLaunchAdShowFinish";
    static constexpr int kWaitDataDuration = 2;
    static constexpr int kDuration = 3;

    // Program start: creates the manager.
    static void load();
    static std::shared_ptr<KELVOSplashAdManager> shareManager();

    void setupXHLaunchAd();
    void networkLaunchAd();
    void localLaunchAd();

    // The configuration built for an answer's data (the first ad, when there is one).
    static launchad::ImageAdConfiguration configurationForData(const nlohmann::json& data);

    bool clickAndOpenModel(const std::optional<std::string>& openModel, ui::Point clickPoint) override;
    void showFinish() override;

    KELVOSplashAdManager();

private:
    foundation::Observation launchObservation_;
};

#include "portal/STHomeLocation.h"

#include <charconv>

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/location/LocationManager.h"

namespace portal {

struct STHomeLocation::State {
    HomeAccess access;
    std::unique_ptr<location::LocationManager> locationManager;
    location::LocatingCompletion completionBlock;
};

namespace {

// Six decimals with a point, whatever the user's locale says.
std::string format6(double v) {
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// The page's location result, as JSON text.
std::string locationResult(const std::optional<location::Coordinate>& fix,
                           const std::optional<location::ReGeocode>& geo,
                           const std::optional<location::LocationError>& error) {
    std::string msg = "获取成功";
    if (error) {
        msg = "locError:{" + std::to_string(error->code) + " - " + error->localizedDescription + "};";
        foundation::log(msg);
    }
    nlohmann::json data = nlohmann::json::object();
    long code = -1;
    if (fix) {
        foundation::log("当前位置信息：经纬度：" + format6(fix->latitude) + "," + format6(fix->longitude));
        // Absent parts are left out rather than written as "(null)".
        std::string addr;
        if (geo)
            for (const auto* part : {&geo->country, &geo->province, &geo->city, &geo->district, &geo->street,
                                     &geo->AOIName})
                if (*part) addr += **part;
        std::erase(addr, ' ');
        data = {{"latitude", format6(fix->latitude)}, {"lontitude", format6(fix->longitude)}, {"addr", addr}};
        code = 200;
    }
    if (geo) code = 200;
    nlohmann::json result = {{"code", std::to_string(code)}, {"msg", msg}, {"data", data}};
    // A kit text that is not UTF-8 gets its bad bytes replaced: the answer is always produced.
    return result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

STHomeLocation::STHomeLocation(HomeAccess access) : state_(std::make_shared<State>()) {
    state_->access = std::move(access);
    // initBlock: every request reports through one callback that holds nothing strongly.
    std::weak_ptr<State> weak = state_;
    state_->completionBlock = [weak](std::optional<location::Coordinate> fix, std::optional<location::ReGeocode> geo,
                                     std::optional<location::LocationError> error) {
        auto text = locationResult(fix, geo, error);
        foundation::log("onGetBDLocation: " + text);
        auto state = weak.lock();
        if (!state || !state->access.callPage) return;
        if (state->access.home.expired()) return;
        state->access.callPage("onGetBDLocation", {{"result", text}});
    };
    // initLocation: the privacy flags follow the consent the user gave on the login screen.
    location::LocationManager::updatePrivacyShow(true, true);
    location::LocationManager::updatePrivacyAgree(foundation::UserDefaults::standard().boolForKey("JurisdictionNotice"));
    auto manager = std::make_unique<location::LocationManager>();
    manager->distanceFilter = -1;
    manager->desiredAccuracy = -1;
    manager->pausesLocationUpdatesAutomatically = false;
    manager->allowsBackgroundLocationUpdates = true;
    manager->locationTimeout = 10;
    manager->reGeocodeTimeout = 10;
    state_->locationManager = std::move(manager);
}

STHomeLocation::~STHomeLocation() = default;

void STHomeLocation::getBDLocation() { state_->locationManager->requestLocation(true, state_->completionBlock); }

}  // namespace portal

#include "app/Services.h"

#include "platform/kits/location/LocationManager.h"
#include "services/share/OMShareSDKTool.h"

namespace app {

bool startLocationKit(const std::string& apiKey) {
    location::LocationManager::setApiKey(apiKey);
    return !apiKey.empty();
}

// The share kits and the WeChat open kit, which the WeChat sign-in relies on too.
bool registerShareSDK() {
    OMShareSDKTool::registerShareSDK();
    return true;
}

}  // namespace app

#include "app/Services.h"

#include "platform/kits/wechat/WXApi.h"

namespace app {

bool startLocationKit(const std::string&) { return false; }
bool registerShareSDK() {
    // The WeChat sign-in needs the open kit registered even before the share kits exist.
    wechat::WXApi::registerAppFromSettings();
    return false;
}

}  // namespace app

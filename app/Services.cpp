#include "app/Services.h"

namespace app {

bool startLocationKit(const std::string&) { return false; }
bool registerShareSDK() { return false; }
bool wechatHandleOpenURL(const std::string&) { return false; }
bool wechatHandleUniversalLink(const std::string&) { return false; }

}  // namespace app

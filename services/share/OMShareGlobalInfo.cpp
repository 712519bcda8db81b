/*
 * Keeps one cookie record under a fixed map key. Its three fields are copied to and from the user
 * defaults through the kFields table, which pairs each defaults key with a member pointer.
 */
#include "services/share/OMShareGlobalInfo.h"

#include "platform/foundation/UserDefaults.h"

namespace {
const char* const kParamKey = "k_HttpCookieParam";
const std::pair<const char*, std::optional<std::string> HttpCookieParam::*> kFields[] = {
    {"SSO_COOKIE", &HttpCookieParam::ssoCookie},
    {"_SESSIONID_COOKIE_NAME", &HttpCookieParam::sessionIdCookieName},
    {"ck_ClientId", &HttpCookieParam::ckClientId},
};
}  // namespace

OMShareGlobalInfo& OMShareGlobalInfo::sharedInstance() {
    // Created on first use and never deleted; the constructor adds the record and loads it.
    static OMShareGlobalInfo* info = new OMShareGlobalInfo;
    return *info;
}

OMShareGlobalInfo::OMShareGlobalInfo() {
    dic_[kParamKey] = std::make_shared<HttpCookieParam>();
    loadHttpCookieParam();
}

std::shared_ptr<HttpCookieParam> OMShareGlobalInfo::httpCookieParam() const {
    // Returns null if the record was removed through dicHttpCookieParam; load and save then do
    // nothing.
    auto it = dic_.find(kParamKey);
    return it == dic_.end() ? nullptr : it->second;
}

void OMShareGlobalInfo::loadHttpCookieParam() {
    auto param = httpCookieParam();
    if (!param) return;
    auto& defaults = foundation::UserDefaults::standard();
    for (auto& [key, field] : kFields) (*param).*field = defaults.stringForKey(key);
}

void OMShareGlobalInfo::saveHttpCookieParam() {
    auto param = httpCookieParam();
    if (!param) return;
    auto& defaults = foundation::UserDefaults::standard();
    for (auto& [key, field] : kFields) {
        if (const auto& value = (*param).*field)
            defaults.setString(key, *value);
        else
            defaults.removeObjectForKey(key);
    }
    defaults.synchronize();
}

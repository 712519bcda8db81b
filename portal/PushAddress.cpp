/*
 * Returns a push's "payload" text only when it is an http or https address. Absent user info, a
 * non-object, a missing, non-string or empty payload each give none silently; only a payload that
 * is not a web address is logged.
 */
#include "portal/PushAddress.h"

#include "platform/foundation/Log.h"
#include "platform/web/Origin.h"

namespace portal {

std::optional<std::string> pushAddress(const std::optional<nlohmann::json>& userInfo) {
    if (!userInfo || !userInfo->is_object()) return std::nullopt;
    auto it = userInfo->find("payload");
    if (it == userInfo->end() || !it->is_string()) return std::nullopt;
    const auto& payload = it->get_ref<const std::string&>();
    if (payload.empty()) return std::nullopt;
    if (!web::isWebURL(payload)) {
        foundation::log("home: a push address that is not http or https was ignored");
        return std::nullopt;
    }
    return payload;
}

}  // namespace portal

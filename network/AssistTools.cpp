/*
 * Returns the session's local deployment address when local mode is on and that address is
 * http(s); otherwise returns the configured vw host.
 */
#include "network/AssistTools.h"

#include "network/SessionAccess.h"
#include "platform/net/Url.h"
#include "platform/settings/Settings.h"

std::string AssistTools::localBaseUrl() {
    auto& session = network::sessionAccess();
    if (session.isLocal()) {
        auto local = session.localUrl();
        if (local && net::isHttpUrl(*local)) return *local;
    }
    return settings::Settings::shared().vwHost();
}

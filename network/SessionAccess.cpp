#include "network/SessionAccess.h"

#include "platform/foundation/UserDefaults.h"

namespace network {

namespace {

SessionAccess defaults() {
    SessionAccess a;
    a.isLocal = [] { return foundation::UserDefaults::standard().boolForKey("isLocalForST"); };
    a.localUrl = [] { return foundation::UserDefaults::standard().stringForKey("localUrlForST"); };
    a.localUrlVw = [] { return foundation::UserDefaults::standard().stringForKey("localUrlVwForST"); };
    a.deviceIdSt = [] { return std::string(); };
    a.deviceIdVw = [] { return std::string(); };
    return a;
}

}  // namespace

SessionAccess& sessionAccess() {
    static SessionAccess access = defaults();
    return access;
}

void resetSessionAccess() { sessionAccess() = defaults(); }

}  // namespace network

#include "network/SessionAccess.h"

#include "common/strings/NSStringExtend.h"
#include "session/LoginModel.h"

namespace network {

namespace {

SessionAccess defaults() {
    SessionAccess a;
    a.isLocal = [] { return LoginModel::sharedInstance().isLocal(); };
    a.localUrl = [] { return LoginModel::sharedInstance().localUrl(); };
    a.localUrlVw = [] { return LoginModel::sharedInstance().localUrlVw(); };
    a.deviceIdSt = [] { return common::getUUIDst(); };
    a.deviceIdVw = [] { return common::getUUIDvw(); };
    return a;
}

}  // namespace

SessionAccess& sessionAccess() {
    static SessionAccess access = defaults();
    return access;
}

void resetSessionAccess() { sessionAccess() = defaults(); }

}  // namespace network

/*
 * Holds one process-wide set of session readers. Each default reader looks up the login session or
 * device identifier when it is called, not when the set is built. Resetting copies a fresh default
 * set over any readers a test replaced.
 */
#include "network/SessionAccess.h"

#include "session/DeviceIdentifier.h"
#include "session/LoginModel.h"

namespace network {

namespace {

SessionAccess defaults() {
    SessionAccess a;
    a.isLocal = [] { return LoginModel::sharedInstance().isLocal(); };
    a.localUrl = [] { return LoginModel::sharedInstance().localUrl(); };
    a.localUrlVw = [] { return LoginModel::sharedInstance().localUrlVw(); };
    a.deviceIdSt = [] { return session::getUUIDst(); };
    a.deviceIdVw = [] { return session::getUUIDvw(); };
    return a;
}

}  // namespace

SessionAccess& sessionAccess() {
    static SessionAccess access = defaults();
    return access;
}

void resetSessionAccess() { sessionAccess() = defaults(); }

}  // namespace network

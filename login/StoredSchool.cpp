/*
 * Takes a snapshot of the five school values from the LoginModel shared instance, and writes a
 * snapshot back into it one setter at a time.
 */
#include "login/StoredSchool.h"

#include "session/LoginModel.h"

StoredSchool StoredSchool::current() {
    auto& store = LoginModel::sharedInstance();
    return StoredSchool{store.siteCode(), store.school(), store.isLocal(), store.localUrl(), store.localUrlVw()};
}

// Every value is passed as it stands, empty ones included.
void StoredSchool::store() const {
    auto& store = LoginModel::sharedInstance();
    store.setSiteCode(siteCode);
    store.setSchool(school);
    store.setIsLocal(isLocal);
    store.setLocalUrl(localUrl);
    store.setLocalUrlVw(localUrlVw);
}

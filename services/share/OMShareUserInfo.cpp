/*
 * Gives the shared user's stored fields as thin wrappers over the standard user defaults. Each
 * getter reads its key again and each setter writes at once, so nothing is cached and values
 * outlive the process. A string key that is absent reads back as an empty optional.
 */
#include "services/share/OMShareUserInfo.h"

#include "platform/foundation/UserDefaults.h"

namespace {
foundation::UserDefaults& defaults() { return foundation::UserDefaults::standard(); }

std::optional<std::string> text(const char* key) { return defaults().stringForKey(key); }
// An empty optional removes the key rather than storing an empty string, so a later read returns
// none again.
void setText(const char* key, const std::optional<std::string>& v) {
    if (v)
        defaults().setString(key, *v);
    else
        defaults().removeObjectForKey(key);
}
}  // namespace

OMShareUserInfo& OMShareUserInfo::sharedUserInfo() {
    // Allocated on first use and never deleted, so the returned reference stays valid until the
    // process exits.
    static OMShareUserInfo* info = new OMShareUserInfo;
    return *info;
}

std::optional<std::string> OMShareUserInfo::user_id() const { return text("user_id"); }
void OMShareUserInfo::setUser_id(const std::optional<std::string>& v) { setText("user_id", v); }
std::optional<std::string> OMShareUserInfo::head_url() const { return text("head_url"); }
void OMShareUserInfo::setHead_url(const std::optional<std::string>& v) { setText("head_url", v); }
std::optional<std::string> OMShareUserInfo::myMovieCount() const { return text("myMovieCount"); }
void OMShareUserInfo::setMyMovieCount(const std::optional<std::string>& v) { setText("myMovieCount", v); }
long OMShareUserInfo::userSex() const { return long(defaults().integerForKey("userSex")); }
void OMShareUserInfo::setUserSex(long v) { defaults().setInteger("userSex", v); }
std::optional<std::string> OMShareUserInfo::userName() const { return text("userName"); }
void OMShareUserInfo::setUserName(const std::optional<std::string>& v) { setText("userName", v); }
std::optional<std::string> OMShareUserInfo::theLastTime() const { return text("theLastTime"); }
void OMShareUserInfo::setTheLastTime(const std::optional<std::string>& v) { setText("theLastTime", v); }
bool OMShareUserInfo::isLogin() const { return defaults().boolForKey("isLogin"); }
void OMShareUserInfo::setIsLogin(bool v) { defaults().setBool("isLogin", v); }

void OMShareUserInfo::clearUserInfo() {
    // isLogin is not in this list, so after clearing, the user still reads as logged in until
    // setIsLogin(false) is called.
    for (const char* key : {"user_id", "userName", "head_url", "userSex", "myMovieCount", "theLastTime"})
        defaults().removeObjectForKey(key);
}

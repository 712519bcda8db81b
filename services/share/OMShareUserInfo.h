#pragma once

#include <optional>
#include <string>

// The process-wide share user. Fields marked "stored" read and write the user defaults
// on every access; the others live in memory.
class OMShareUserInfo {
public:
    static OMShareUserInfo& sharedUserInfo();

    std::optional<std::string> user_id() const;  // stored
    void setUser_id(const std::optional<std::string>& v);
    std::optional<std::string> user_code;
    std::optional<std::string> head_url() const;  // stored
    void setHead_url(const std::optional<std::string>& v);
    std::optional<std::string> validate_role;
    bool loginAgain = false;
    std::optional<std::string> is_first_login;
    std::optional<std::string> input_value;
    std::optional<std::string> sincerity;
    std::optional<std::string> myMovieCount() const;  // stored
    void setMyMovieCount(const std::optional<std::string>& v);
    long userSex() const;  // stored as a number; 0 when absent
    void setUserSex(long v);
    std::optional<std::string> userName() const;  // stored
    void setUserName(const std::optional<std::string>& v);
    std::optional<std::string> theLastTime() const;  // stored
    void setTheLastTime(const std::optional<std::string>& v);
    bool isLogin() const;  // stored
    void setIsLogin(bool v);
    bool isMobile = false;

    // Removes the stored fields except "isLogin".
    void clearUserInfo();

private:
    OMShareUserInfo() = default;
};

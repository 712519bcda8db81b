#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wechat {

// An authorisation request: the chat app asks the user, then opens the application
// again through a link that carries the answer.
struct SendAuthReq {
    std::string scope;  // "snsapi_userinfo"
    std::string state;  // given back unchanged with the answer
};

enum WXErrCode { WXSuccess = 0, WXErrCodeUserCancel = -2, WXErrCodeAuthDeny = -4 };

// The answer to an authorisation request.
struct SendAuthResp {
    int errCode = WXSuccess;
    std::optional<std::string> code;  // the authorisation code; none when refused
    std::string state;                // the state of the request it answers
};

class WXApiDelegate {
public:
    virtual ~WXApiDelegate() = default;
    virtual void onResp(const SendAuthResp& resp) = 0;
};

// The chat open kit, main thread only. Registration takes the application id and the
// universal link; requests are recorded as pending, and a link that answers one is
// handed to the delegate once, only while that request is pending (a replayed or
// forged link, or one for a state never sent, is ignored).
class WXApi {
public:
    static bool registerApp(const std::string& appId, const std::string& universalLink);
    // The application id and universal link of the settings ("wechatAppId", "universalLink").
    static bool registerAppFromSettings();
    static bool isRegistered();
    static const std::string& appId();
    static const std::string& universalLink();

    // Records the request; false (and nothing recorded) before registration or
    // without a scope. The completion, when given, runs on the main queue.
    static bool sendReq(const SendAuthReq& req, std::function<void(bool)> completion = {});

    // A link the system opened the application with ("<appId>://oauth?code=..&state=..").
    // True when it answered a pending request and the delegate got the answer.
    static bool handleOpenURL(const std::string& url, WXApiDelegate* delegate);
    // The same through the universal link ("<universalLink><appId>/oauth?...").
    static bool handleOpenUniversalLink(const std::string& url, WXApiDelegate* delegate);

    // Requests sent and not answered yet, oldest first.
    static std::vector<SendAuthReq> pendingRequests();

    // Tests: forget registration and requests (the simulator's way in too).
    static void reset();

    // Longest link the kit reads; longer ones are ignored.
    static constexpr std::size_t kMaxLinkLength = 4096;
    // At most this many requests wait; a newer one pushes out the oldest.
    static constexpr std::size_t kMaxPending = 8;
};

// The chat app's side for tests and the desktop host: it answers the newest pending
// request the way the chat app would, by opening the application with a link.
class WechatSimulator {
public:
    enum class Answer {
        Code,     // the user agreed: the link carries an authorisation code
        Refusal,  // the user refused: the link carries no code
        Nothing,  // the user left the chat app another way: no link at all
    };
    enum class Route { Url, UniversalLink };

    // How the system hands a link to the application (the application delegate's
    // handleOpenURL / continueUserActivity); false when the application refused it.
    using LinkOpener = std::function<bool(const std::string& link, Route route)>;
    static void setLinkOpener(LinkOpener opener);

    // Answers the newest pending request; the link is opened on a later turn of the
    // main loop. False when no request is pending or no opener is set.
    static bool answer(Answer a, const std::string& code = "sim-code", Route route = Route::Url);
    // The link the chat app would open for an answer (tests forge and replay these).
    static std::string linkFor(Answer a, const std::string& state, const std::string& code, Route route);
};

}  // namespace wechat

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/graphics/Image.h"

namespace share {

// Platform types of the share kit.
enum PlatformType : unsigned {
    PlatformTypeWechatSession = 22,
    PlatformTypeWechatTimeline = 23,
    PlatformTypeQQFriend = 24,
};

// States a share request reports.
enum ResponseState : unsigned {
    ResponseStateBegin = 0,
    ResponseStateSuccess = 1,
    ResponseStateFail = 2,
    ResponseStateCancel = 3,
};

// A picture handed to the kit: an image, or the text of its address.
using ShareImage = std::variant<std::shared_ptr<graphics::Image>, std::string>;

// The parameters of one share request, in one of the kit's three set-up forms.
struct ShareParameters {
    enum class Form { General, WeChat, QQ };
    Form form = Form::General;
    std::string text;
    std::vector<ShareImage> images;
    std::string url;
    std::string title;
    unsigned contentType = 0;
    // WeChat and QQ forms.
    std::optional<ShareImage> thumbImage;
    std::string sourceFileExtension;
    std::string sourceFileData;
    unsigned platformSubType = 0;
    std::string audioFlashURL;
    std::string videoFlashURL;
};

void setupShareParamsByText(ShareParameters& params, const std::string& text, std::vector<ShareImage> images,
                            const std::string& url, const std::string& title, unsigned type);
void setupWeChatParamsByText(ShareParameters& params, const std::string& text, const std::string& title,
                             const std::string& url, std::optional<ShareImage> thumbImage,
                             std::optional<ShareImage> image, const std::string& sourceFileExtension,
                             const std::string& sourceFileData, unsigned type, unsigned platformSubType);
void setupQQParamsByText(ShareParameters& params, const std::string& text, const std::string& title,
                         const std::string& url, const std::string& audioFlashURL, const std::string& videoFlashURL,
                         std::optional<ShareImage> thumbImage, std::vector<ShareImage> images, unsigned type,
                         unsigned platformSubType);

// A failure's details; the message sits under "error_message" of the user info.
struct ShareError {
    int code = 0;
    nlohmann::json userInfo = nlohmann::json::object();
};

using StateChangedHandler =
    std::function<void(unsigned state, const nlohmann::json& userData, const std::optional<ShareError>& error)>;

// What registration set up.
struct Registration {
    std::string qqAppId, qqAppKey, qqUniversalLink;
    bool qqUniversalLinkEnabled = false;
    std::string wechatAppId, wechatAppSecret, wechatUniversalLink;
    bool registered = false;
};

class Registrar {
public:
    explicit Registrar(Registration& r) : r_(r) {}
    void setupQQWithAppId(const std::string& appId, const std::string& appKey, bool enableUniversalLink,
                          const std::string& universalLink);
    void setupWeChatWithAppId(const std::string& appId, const std::string& appSecret,
                              const std::string& universalLink);

private:
    Registration& r_;
};

// The share kit for WeChat and QQ. There is no chat app here: requests are recorded
// and answered by the simulator (tests, the desktop host's panel). Until the privacy
// consent of the foundation kit has been uploaded as granted, every request ends at
// once in the failure state. Reports always arrive on the main thread.
class ShareKit {
public:
    static void registerPlatforms(const std::function<void(Registrar&)>& importHandler);
    static const Registration& registration();

    static void share(unsigned platformType, ShareParameters params, StateChangedHandler handler);
};

// The simulated chat apps behind the kit.
class ShareSimulator {
public:
    struct Request {
        unsigned platformType = 0;
        ShareParameters params;
    };
    static ShareSimulator& shared();

    // Every request that reached a chat app, oldest first.
    const std::vector<Request>& requests() const { return requests_; }
    std::size_t pendingCount() const { return pending_.size(); }
    // Answers the oldest pending request: success, failure with a message, or cancel.
    bool answer(unsigned state, const std::string& errorMessage = {});
    // A standing answer for every request from now on (the desktop host); nullopt: wait.
    void setStanding(std::optional<unsigned> state) { standing_ = state; }
    std::optional<unsigned> standing() const { return standing_; }
    void reset();

private:
    friend class ShareKit;
    struct Pending {
        StateChangedHandler handler;
    };
    std::vector<Request> requests_;
    std::vector<Pending> pending_;
    std::optional<unsigned> standing_;
};

}  // namespace share

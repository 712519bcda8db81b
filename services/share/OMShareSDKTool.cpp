/*
 * Wraps the share kit. It registers QQ and WeChat from the app settings and builds the parameters
 * for a general share, a WeChat share and a QQ share. Each share first checks its required text.
 * It then gives the kit a handler that turns the kit's state into the code passed to the caller's
 * block.
 */
#include "services/share/OMShareSDKTool.h"

#include "platform/kits/wechat/WXApi.h"
#include "platform/settings/Settings.h"

namespace {

// Success becomes 1 with no message. Failure becomes 2, with the error's "error_message" when that
// value is a string. Any other state is passed on unchanged. With no block set, nothing happens.
void relay(unsigned state, const std::optional<share::ShareError>& error, const OMShareCompletedBlock& completed) {
    if (!completed) return;
    if (state == share::ResponseStateSuccess) {
        completed(1, std::nullopt);
    } else if (state == share::ResponseStateFail) {
        std::optional<std::string> message;
        if (error) {
            auto it = error->userInfo.find("error_message");
            if (it != error->userInfo.end() && it->is_string()) message = it->get<std::string>();
        }
        completed(2, message);
    } else {
        completed(state, std::nullopt);
    }
}

share::StateChangedHandler relayTo(OMShareCompletedBlock completed) {
    // The kit's response data is ignored; only the state and the error reach relay.
    return [completed = std::move(completed)](unsigned state, const nlohmann::json&,
                                              const std::optional<share::ShareError>& error) {
        relay(state, error, completed);
    };
}

}  // namespace

void OMShareSDKTool::registerShareSDK() {
    auto& s = settings::Settings::shared();
    share::ShareKit::registerPlatforms([&](share::Registrar& registrar) {
        registrar.setupQQWithAppId(s.qqAppId(), s.qqAppKey(), true, s.universalLink());
        registrar.setupWeChatWithAppId(s.wechatAppId(), "", s.universalLink());
    });
    // WeChat is registered with the share kit and again directly with the WeChat API, both times
    // with the same app id and universal link.
    wechat::WXApi::registerApp(s.wechatAppId(), s.universalLink());
}

void OMShareSDKTool::shareAcitonWithImage(const share::ShareImage& image, const std::string& title,
                                          const std::string& content, const std::string& redirectUrl,
                                          unsigned long platformType, unsigned long contentType,
                                          OMShareCompletedBlock completed) {
    // Rejected only when the title and the redirect URL are both empty. The block then gets 2 with
    // a message, and the kit is not called.
    if (title.empty() && redirectUrl.empty()) {
        if (completed) completed(2, std::string("分享参数为空"));
        return;
    }
    share::ShareParameters params;
    share::setupShareParamsByText(params, content, {image}, redirectUrl, title, unsigned(contentType));
    share::ShareKit::share(unsigned(platformType), std::move(params), relayTo(std::move(completed)));
}

void OMShareSDKTool::shareWeChatByText(const std::string& text, const std::string& title, const std::string& url,
                                       std::optional<share::ShareImage> thumbImage, const std::string&,
                                       const std::optional<std::string>& sourceFileData, unsigned long,
                                       unsigned long platformSubType, OMShareCompletedBlock completed) {
    // Only a share with file data needs a title. The unnamed arguments are ignored, and the sub
    // type also selects the platform for the kit.
    if (sourceFileData && title.empty()) {
        if (completed) completed(2, std::string("分享参数为空"));
        return;
    }
    share::ShareParameters params;
    share::setupWeChatParamsByText(params, text, title, url, thumbImage, thumbImage, "mp4",
                                   sourceFileData.value_or(""), 7, unsigned(platformSubType));
    share::ShareKit::share(unsigned(platformSubType), std::move(params), relayTo(std::move(completed)));
}

void OMShareSDKTool::shareQQByText(const std::string&, const std::string& title, const std::string& url,
                                   const std::string& audioFlashURL, const std::string& videoFlashURL,
                                   std::optional<share::ShareImage> thumbImage, std::vector<share::ShareImage> images,
                                   unsigned long, unsigned long platformSubType, OMShareCompletedBlock completed) {
    if (title.empty()) {
        if (completed) completed(2, std::string("分享参数为空"));
        return;
    }
    share::ShareParameters params;
    // The text argument is not used: the kit gets empty text along with the title, which must not
    // be empty.
    share::setupQQParamsByText(params, "", title, url, audioFlashURL, videoFlashURL, std::move(thumbImage),
                               std::move(images), 6, unsigned(platformSubType));
    share::ShareKit::share(unsigned(platformSubType), std::move(params), relayTo(std::move(completed)));
}

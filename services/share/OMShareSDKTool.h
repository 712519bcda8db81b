#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/kits/share/ShareKit.h"

// (state, message): 1 success; 2 failure with the kit's "error_message" or
// "分享参数为空"; any other state passed on with no message.
using OMShareCompletedBlock = std::function<void(unsigned long state, const std::optional<std::string>& message)>;

// The app's one door to the share kit for WeChat and QQ and to the WeChat open kit.
class OMShareSDKTool {
public:
    // Once per process, during launch.
    static void registerShareSDK();

    static void shareAcitonWithImage(const share::ShareImage& image, const std::string& title,
                                     const std::string& content, const std::string& redirectUrl,
                                     unsigned long platformType, unsigned long contentType,
                                     OMShareCompletedBlock completed);
    static void shareWeChatByText(const std::string& text, const std::string& title, const std::string& url,
                                  std::optional<share::ShareImage> thumbImage, const std::string& sourceFileExtension,
                                  const std::optional<std::string>& sourceFileData, unsigned long type,
                                  unsigned long platformSubType, OMShareCompletedBlock completed);
    static void shareQQByText(const std::string& text, const std::string& title, const std::string& url,
                              const std::string& audioFlashURL, const std::string& videoFlashURL,
                              std::optional<share::ShareImage> thumbImage, std::vector<share::ShareImage> images,
                              unsigned long type, unsigned long platformSubType, OMShareCompletedBlock completed);
};

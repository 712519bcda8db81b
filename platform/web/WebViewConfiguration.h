#pragma once

#include <memory>
#include <string>

#include "platform/web/ProcessPool.h"
#include "platform/web/UserContentController.h"

namespace web {

struct WebViewConfiguration {
    // A fresh pool of its own when left empty.
    std::shared_ptr<ProcessPool> processPool;
    // A fresh controller when left empty.
    std::shared_ptr<UserContentController> userContentController;
    // Appended, after one blank, to the engine's standard user agent; the user agent
    // then ends exactly with this text. Empty: the standard user agent alone.
    std::string applicationNameForUserAgent;
    bool mediaPlaybackRequiresUserAction = true;
    bool allowsInlineMediaPlayback = false;
};

}  // namespace web

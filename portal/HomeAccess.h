#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace ui {
class ViewController;
}
namespace web {
class WebView;
}

namespace portal {

// What the home container lends to the native services behind its bridge handlers
// (location, scanning, sharing, long-press save, upload). Each service is a companion
// object the home container makes once and keeps; none of them holds the container strongly.
struct HomeAccess {
    // The home container, for presenting screens over it.
    std::weak_ptr<ui::ViewController> home;
    // Calls a page handler ("onGetBDLocation", "onQrResult2H5" ...) on the home bridge.
    std::function<void(const std::string& handlerName, const nlohmann::json& data)> callPage;
    // The same, for a call whose reply the page sends back: the reply runs on the main
    // loop at most once, and never when the page does not answer or has gone.
    std::function<void(const std::string& handlerName, const nlohmann::json& data,
                       std::function<void(const nlohmann::json& reply)> reply)>
        callPageWithReply;
    // The top-most screen over the home container.
    std::function<std::shared_ptr<ui::ViewController>()> topViewController;
    // The home web view (null before the view has loaded).
    std::function<std::shared_ptr<web::WebView>()> webView;

    // Calls a page handler with the reply form when the home container offers it, else
    // without (the reply then never comes); nothing when neither is set.
    void callPageReplying(const std::string& handlerName, const nlohmann::json& data,
                          std::function<void(const nlohmann::json& reply)> reply) const {
        if (callPageWithReply)
            callPageWithReply(handlerName, data, std::move(reply));
        else if (callPage)
            callPage(handlerName, data);
    }
};

}  // namespace portal

// A message from a trusted page through the bridge: the text is checked for depth,
// parsed, logged redacted (logging on), and dispatched to a handler that answers.

#include "fuzz/FuzzSupport.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/Origin.h"
#include "platform/web/WebView.h"

// Messages reach the bridge through the web process's script-message channel; reach its
// private decoding step directly. Run under a display (xvfb-run): the view is real.
namespace fuzz {
struct ReceiveText {
    using type = void (web::JavascriptBridge::*)(const std::string&, const web::Origin&);
    friend type member(ReceiveText);
};
}  // namespace fuzz
template struct fuzz::Reach<fuzz::ReceiveText, &web::JavascriptBridge::receiveMessageText>;
namespace fuzz {
struct Callbacks {
    using type = std::map<std::string, web::JavascriptBridge::ResponseCallback> web::JavascriptBridge::*;
    friend type member(Callbacks);
};
}  // namespace fuzz
template struct fuzz::Reach<fuzz::Callbacks, &web::JavascriptBridge::responseCallbacks_>;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    static const auto origin = *web::Origin::fromURL("https://school.example.com/page");
    static const std::shared_ptr<web::JavascriptBridge> bridge = [] {
        web::JavascriptBridge::setLoggingAllowed(true);
        web::JavascriptBridge::enableLogging();
        static auto view = std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 600), web::WebViewConfiguration{});
        auto b = web::JavascriptBridge::bridgeForWebView(view);
        b->addTrustedOrigin("https://school.example.com/");
        b->registerHandler("handler", [](const nlohmann::json& value, web::JavascriptBridge::ResponseCallback reply) {
            reply(value);
            reply(nullptr);
        });
        return b;
    }();
    ((*bridge).*member(fuzz::Callbacks{}))["cb_1"] = [](const nlohmann::json&) {};
    ((*bridge).*member(fuzz::ReceiveText{}))(fuzz::text(data, size), origin);
    return 0;
}

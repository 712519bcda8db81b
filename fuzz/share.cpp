// The share and link-share data a page hands over ("share", "linkShare"): read into the
// share panel and the share kit's request, every item of the panel pressed, the outcome
// toasted. Every address the web-image kit would fetch is pointed at a local server first,
// so no run reaches past this machine; the server answers with a small picture.

#include "fuzz/FuzzSupport.h"
#include "fuzz/LocalServer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/kits/share/ShareKit.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/net/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "portal/STHomeShare.h"
#include "services/share/OMShareSDKTool.h"
#include "services/share/OMShareView.h"

namespace {

fuzz::LocalServer& server() {
    static auto* s = new fuzz::LocalServer([](const httplib::Request&, httplib::Response& res) {
        static const std::string picture = graphics::Image::create({2, 2}, 1, true, nullptr)->encodePNG();
        res.set_content(picture, "image/png");
    });
    return *s;
}

// How the share service reads a member: a text as it is, null as empty, anything else as JSON.
std::string memberText(const nlohmann::json& data, const char* key) {
    auto it = data.find(key);
    if (it == data.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

std::shared_ptr<OMShareView> shownPanel() {
    for (const auto& window : ui::Application::shared().windows()) {
        for (const auto& view : window->subviews())
            if (auto panel = std::dynamic_pointer_cast<OMShareView>(view)) return panel;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzz::home();
        foundation::MainLoop::shared().useRealClock();
        share::ShareConsent::uploadPrivacyPermissionStatus(true);
        OMShareSDKTool::registerShareSDK();
        share::ShareSimulator::shared().setStanding(share::ResponseStateSuccess);
        return true;
    }();
    (void)ready;
    auto value = fuzz::parse(fuzz::text(data, size), 64);
    if (!value) return 0;
    nlohmann::json page = *value;
    // What the page names as a picture's address is fetched from the local server instead.
    std::vector<std::string> fetched;
    if (page.is_object()) {
        for (const char* key : {"imgUrl", "imageUrl", "url"}) {
            const std::string address = memberText(page, key);
            if (!net::isHttpUrl(address)) continue;
            page[key] = server().address("/" + hex(address).substr(0, 64));
            fetched.push_back(page[key].get<std::string>());
        }
    }
    portal::STHomeShare shares(portal::HomeAccess{});
    for (bool link : {false, true}) {
        if (link) {
            shares.linkShare(page);
        } else {
            shares.share(page);
        }
        // Each download the panel or the share started is answered before the items are pressed.
        for (const auto& address : fetched) {
            bool answered = false;
            webimage::loadImageData(address, [&answered](const webimage::ImageBytes&) { answered = true; });
            foundation::MainLoop::shared().runUntil([&answered] { return answered; }, 10);
        }
        for (long index = 0; index < 4; ++index) {
            auto panel = shownPanel();
            if (!panel) break;
            if (panel->buttonEventBlock) panel->buttonEventBlock(index);
        }
        foundation::MainLoop::shared().runUntil([] { return false; }, 0.001);
    }
    // A panel still on its way out holds its window and the window it: taken down here.
    while (auto panel = shownPanel()) panel->removeFromSuperview();
    share::ShareSimulator::shared().reset();
    share::ShareSimulator::shared().setStanding(share::ResponseStateSuccess);
    ui::Application::shared().reset();
    webimage::clearCache();
    fuzz::cleanDir("Photos");
    return 0;
}

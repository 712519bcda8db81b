// Pushes from the push service: client ids, foreground and tapped pushes (a JSON object
// of user info), silent payloads. Whatever arrives, the delegate sees only bounded
// objects, and a push address is loaded only when it is a web address.

#include "fuzz/FuzzSupport.h"
#include "platform/kits/push/PushKit.h"
#include "platform/web/Origin.h"
#include "portal/PushAddress.h"

namespace {

struct Delegate : push::PushKitDelegate {
    void willPresentNotification(const nlohmann::json& userInfo, std::function<void(unsigned)> completion) override {
        look(userInfo);
        completion(push::PresentationNone);
    }
    void didReceiveNotificationResponse(const nlohmann::json& userInfo,
                                        std::function<void(push::FetchResult)> completion) override {
        look(userInfo);
        completion(push::FetchResult::NoData);
    }
    // The home screen's own reading: the "payload" text, loaded only when a web address.
    static void look(const nlohmann::json& userInfo) {
        if (!userInfo.is_object()) __builtin_trap();
        auto address = portal::pushAddress(userInfo);
        if (address && !web::isWebURL(*address)) __builtin_trap();
        (void)foundation::redactedDescription(userInfo);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    static auto delegate = std::make_shared<Delegate>();
    auto& kit = push::PushKit::shared();
    if (kit.startCount() == 0) {
        kit.startSdk("app", "key", "secret", delegate);
        kit.registerRemoteNotification(7);
    }
    const std::string input = fuzz::text(data, size);
    (void)kit.deliverClientId(input);
    (void)kit.deliverForegroundPush(input);
    (void)kit.deliverTappedPush(input);
    (void)kit.deliverSilentPush(input);
    (void)kit.deliverRegistrationFailure(input);
    return 0;
}

/*
 * Implements the push kit as one process-wide instance. startSdk and registerRemoteNotification
 * only store settings. Each deliver method first fetches the delegate, which is null until the kit
 * has been started or once the application has released it, then checks its input before calling
 * the matching delegate callback. Push bodies also pass through userInfo, which needs
 * registration, the size bound and a JSON object.
 */
#include "platform/kits/push/PushKit.h"

#include <cctype>

#include "platform/foundation/Log.h"

namespace push {

PushKit& PushKit::shared() {
    // A function-local static built on first use; the private constructor makes this the only
    // instance.
    static PushKit kit;
    return kit;
}

void PushKit::startSdk(const std::string& appId, const std::string& appKey, const std::string& appSecret,
                       std::weak_ptr<PushKitDelegate> delegate) {
    // The start count lets delegate() tell a never-started kit apart, and a restart replaces every
    // setting and the delegate.
    ++startCount_;
    appId_ = appId;
    appKey_ = appKey;
    appSecret_ = appSecret;
    delegate_ = std::move(delegate);
}

void PushKit::registerRemoteNotification(unsigned types) {
    registered_ = true;
    types_ = types;
}

void PushKit::resetBadge() { badge_ = 0; }

std::shared_ptr<PushKitDelegate> PushKit::delegate() const {
    // With no start there is no delegate; after one, it is null once the application's object is
    // gone, since it is held weakly.
    if (startCount_ == 0) return nullptr;
    return delegate_.lock();
}

std::optional<nlohmann::json> PushKit::userInfo(const std::string& text) const {
    if (!registered_ || text.size() > kMaxPayloadBytes) return std::nullopt;
    // Parsing with exceptions off gives a discarded value on bad text, which is not an object, so
    // malformed JSON and arrays, strings or numbers all give nullopt.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

bool PushKit::deliverClientId(const std::string& clientId) {
    auto d = delegate();
    // The delegate check comes first, so an unstarted kit refuses even a valid id and stores
    // nothing.
    if (!d || clientId.empty() || clientId.size() > kMaxClientIdLength) return false;
    // Bytes are taken as unsigned char so isalnum stays defined above 127; "ab-9_" passes, "a b"
    // fails on the space.
    for (unsigned char c : clientId) {
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    }
    clientId_ = clientId;
    d->didReceiveClientId(clientId);
    return true;
}

bool PushKit::deliverRegistrationFailure(const std::string& message) {
    auto d = delegate();
    if (!d) return false;
    // The delegate gets at most the first 512 bytes of the message.
    d->didOccurError(message.substr(0, 512));
    return true;
}

std::optional<unsigned> PushKit::deliverForegroundPush(const std::string& userInfoJson) {
    auto d = delegate();
    auto info = userInfo(userInfoJson);
    if (!d || !info) return std::nullopt;
    // The options land in a shared slot: a delegate that calls the completion at once fills it
    // before the return, while one that keeps the completion and calls it later writes into the
    // slot after this call has already answered nullopt.
    auto chosen = std::make_shared<std::optional<unsigned>>();
    d->willPresentNotification(*info, [chosen](unsigned options) { *chosen = options; });
    return *chosen;
}

bool PushKit::deliverTappedPush(const std::string& userInfoJson) {
    auto d = delegate();
    auto info = userInfo(userInfoJson);
    if (!d || !info) return false;
    d->didReceiveNotificationResponse(*info, [](FetchResult) {});
    return true;
}

bool PushKit::deliverSilentPush(const std::string& payload) {
    auto d = delegate();
    // Silent payloads are not parsed and need no registration, only a start and the size bound.
    if (!d || payload.size() > kMaxPayloadBytes) return false;
    d->didReceiveSilentPayload(payload, [](FetchResult) {});
    return true;
}

// Assigning a fresh kit clears the start count, settings, delegate, registration, badge and client
// id together.
void PushKit::reset() { *this = PushKit(); }

}  // namespace push

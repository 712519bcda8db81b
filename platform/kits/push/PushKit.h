#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace push {

// Kinds of user notification asked for at registration (mask).
enum NotificationTypes : unsigned {
    NotificationTypeBadge = 1u << 0,
    NotificationTypeSound = 1u << 1,
    NotificationTypeAlert = 1u << 2,
};

// How a push that arrives in the foreground is presented (mask; none: not at all).
enum PresentationOptions : unsigned {
    PresentationNone = 0,
    PresentationBadge = 1u << 0,
    PresentationSound = 1u << 1,
    PresentationAlert = 1u << 2,
};

enum class FetchResult { NewData, NoData, Failed };

// The application's side of the push service. Every callback runs on the main thread.
class PushKitDelegate {
public:
    virtual ~PushKitDelegate() = default;
    // The service gave this installation its client id (again after every start).
    virtual void didReceiveClientId(const std::string& /*clientId*/) {}
    // Registration with the service failed.
    virtual void didOccurError(const std::string& /*message*/) {}
    // A push arrived while the application is in the foreground; the completion takes the
    // presentation options.
    virtual void willPresentNotification(const nlohmann::json& /*userInfo*/, std::function<void(unsigned)> completion) {
        completion(PresentationNone);
    }
    // The user tapped a push.
    virtual void didReceiveNotificationResponse(const nlohmann::json& /*userInfo*/,
                                                std::function<void(FetchResult)> completion) {
        completion(FetchResult::NoData);
    }
    // A silent (content-only) push.
    virtual void didReceiveSilentPayload(const std::string& /*payload*/, std::function<void(FetchResult)> completion) {
        completion(FetchResult::NoData);
    }
};

// The push-service kit: started with the application id, key and secret, registered for
// user notifications (it then acts as the notification centre's delegate and hands
// foreground pushes and taps to its own delegate), with the application's badge count.
//
// There is no push service here, so the kit has a simulator surface (tests, the desktop
// host) that delivers what the service and the system would: a client id, a registration
// failure, a foreground push, a tapped push, a silent push. Deliveries are refused
// (false) before the kit has been started, and pushes also before it has been registered.
// Push bodies come from outside: they are bounded (kMaxPayloadBytes) and must be a JSON
// object (the user info); a silent payload is bounded text. Main thread only.
class PushKit {
public:
    static constexpr std::size_t kMaxPayloadBytes = 4096;
    static constexpr std::size_t kMaxClientIdLength = 128;

    static PushKit& shared();

    // Starts (or restarts) the kit. The delegate is held weakly.
    void startSdk(const std::string& appId, const std::string& appKey, const std::string& appSecret,
                  std::weak_ptr<PushKitDelegate> delegate);
    void registerRemoteNotification(unsigned types);
    // Sets the service's badge count for this installation to 0.
    void resetBadge();

    int startCount() const { return startCount_; }
    const std::string& appId() const { return appId_; }
    const std::string& appKey() const { return appKey_; }
    bool hasSecret() const { return !appSecret_.empty(); }
    bool isRegistered() const { return registered_; }
    unsigned registeredTypes() const { return types_; }
    long badge() const { return badge_; }
    const std::optional<std::string>& clientId() const { return clientId_; }

    // --- simulator surface
    // A client id from the service: 1 to kMaxClientIdLength letters, digits, '-' or '_'.
    bool deliverClientId(const std::string& clientId);
    bool deliverRegistrationFailure(const std::string& message);
    // A push in the foreground; answers the presentation options the application chose
    // (none when refused or when the application did not answer at once).
    std::optional<unsigned> deliverForegroundPush(const std::string& userInfoJson);
    bool deliverTappedPush(const std::string& userInfoJson);
    bool deliverSilentPush(const std::string& payload);
    void setBadge(long badge) { badge_ = badge; }

    // Tests: back to a kit that was never started.
    void reset();

private:
    PushKit() = default;
    std::shared_ptr<PushKitDelegate> delegate() const;
    std::optional<nlohmann::json> userInfo(const std::string& text) const;

    int startCount_ = 0;
    std::string appId_, appKey_, appSecret_;
    std::weak_ptr<PushKitDelegate> delegate_;
    bool registered_ = false;
    unsigned types_ = 0;
    long badge_ = 0;
    std::optional<std::string> clientId_;
};

}  // namespace push

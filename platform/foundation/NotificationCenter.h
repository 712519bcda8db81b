#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace foundation {

struct Notification {
    std::string name;
    std::optional<nlohmann::json> object;  // none when posted without object
};

// Removes its observation when destroyed (or when reset()).
class ObserverToken {
public:
    virtual ~ObserverToken() = default;
};
using Observation = std::unique_ptr<ObserverToken>;

// Named notifications. A post on the main thread is delivered at once, in the order
// the observers were added; a post from another thread is delivered on the main thread.
class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();
    NotificationCenter();
    ~NotificationCenter();

    [[nodiscard]] Observation addObserver(const std::string& name, std::function<void(const Notification&)> fn);
    void post(const std::string& name, std::optional<nlohmann::json> object = std::nullopt);
    std::size_t observerCount(const std::string& name) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace foundation

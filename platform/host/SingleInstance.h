#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

// One running client per application container. The first start holds a lock file in the
// container and listens on a local socket beside it; a later start finds the lock taken,
// hands its arguments over to the first through the socket and ends. Only a process of
// the same user is listened to, and what it sends is bounded (kMaxMessageBytes) and read
// as it arrives, never by waiting on the main loop; a message not complete within 2 s on
// the loop's clock is dropped.
// Main thread only.
class SingleInstance {
public:
    enum class Role { Primary, Secondary, Failed };
    static constexpr std::size_t kMaxMessageBytes = 64 * 1024;

    // `folder` holds the lock and the socket (the application container).
    explicit SingleInstance(std::string folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock, or learns that another process holds it.
    Role acquire();
    Role role() const { return role_; }

    // Primary: called on the main loop with each later start's arguments.
    void setHandOverHandler(std::function<void(const std::vector<std::string>& arguments)> handler);
    // Secondary: gives the arguments to the primary; false when it could not be reached.
    // Bytes that are not UTF-8 reach it as U+FFFD.
    bool handOver(const std::vector<std::string>& arguments);

    struct Impl;

private:
    Role role_ = Role::Failed;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host

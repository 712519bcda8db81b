#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "network/ResponseErrorInfo.h"
#include "platform/net/HttpClient.h"

class BaseRequestManager;

// One server call: builds the address, sends it and hands the answer to its manager.
class RequestItem : public std::enable_shared_from_this<RequestItem> {
public:
    static constexpr std::int32_t kTypeGet = 0;
    static constexpr std::int32_t kTypePost = 1;

    static std::shared_ptr<RequestItem> createItemWithtype(std::int32_t type, std::optional<std::string> organization,
                                                           std::string action, std::string start,
                                                           nlohmann::json params,
                                                           std::weak_ptr<BaseRequestManager> manager,
                                                           RequestResponseBlock response);

    // Sends the request. Only GET is sent; any other type, or an address that cannot be
    // built, answers status 1 ("请求错误") on a later turn of the main loop.
    void request();
    // Drops the callback and the manager (nothing is answered), stops the transfer and
    // leaves the manager's table.
    void cancel();

    // The address of this call (before the query), or nullopt when none can be built:
    // no usable school code for a school-bound path, or a local address that is not an
    // absolute http(s) address.
    std::optional<std::string> requestUrl() const;

    std::int32_t type() const { return type_; }
    const std::string& action() const { return action_; }
    const std::string& start() const { return start_; }
    const nlohmann::json& params() const { return params_; }
    const std::optional<std::string>& organization() const { return organization_; }
    const RequestResponseBlock& response() const { return response_; }
    std::weak_ptr<BaseRequestManager> baseRequestManager() const { return manager_; }
    const std::shared_ptr<net::HttpTask>& requestTask() const { return requestTask_; }
    // The decoded body of a status-200 answer; nullopt until decoded or when it is not JSON.
    const std::optional<nlohmann::json>& responseObject() const { return responseObject_; }
    // The decoded body handed over whole, leaving none: the manager moves its "data" on
    // instead of copying the tree.
    std::optional<nlohmann::json> takeResponseObject() { return std::exchange(responseObject_, std::nullopt); }
    std::uint64_t requestId() const { return requestId_; }

    // The school code as one path segment: percent-encoded; nullopt for a missing or
    // empty code and for one that could change the path ("/", "?", "#", "..", ".").
    static std::optional<std::string> organizationSegment(const std::optional<std::string>& organization);

private:
    friend class BaseRequestManager;
    RequestItem() = default;
    void didReceive(const net::HttpResponse& response);
    void failLater(int code);

    std::int32_t type_ = kTypeGet;
    std::string action_;
    std::string start_;
    nlohmann::json params_;
    std::weak_ptr<BaseRequestManager> manager_;
    std::shared_ptr<net::HttpTask> requestTask_;
    std::optional<std::string> organization_;
    RequestResponseBlock response_;
    std::optional<nlohmann::json> responseObject_;
    std::uint64_t requestId_ = 0;
};

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "network/RequestItem.h"
#include "network/ResponseErrorInfo.h"
#include "platform/foundation/Observable.h"
#include "platform/net/HttpClient.h"

// Sends every server call and maps the platform's envelope ("code", "data", "msg") to
// the caller's (status, data, error record). Main thread only.
class BaseRequestManager : public std::enable_shared_from_this<BaseRequestManager> {
public:
    static std::shared_ptr<BaseRequestManager> sharedInstance();

    // Creates and starts one request; returns its id (its key in connectItems()).
    std::uint64_t connectWithAction(const std::string& action, const std::string& start, std::int32_t type,
                                    const nlohmann::json& params, RequestResponseBlock response);
    // Maps the item's answer, calls its callback, then forgets the item.
    void handelRequestDidFinish(const std::shared_ptr<RequestItem>& item, const std::optional<net::HttpError>& error);

    // Live requests by id.
    const std::map<std::uint64_t, std::shared_ptr<RequestItem>>& connectItems() const { return connectItems_; }

    // The current school code, copied into each request when it is created.
    const std::optional<std::string>& organization() const { return organization_; }
    void setOrganization(std::optional<std::string> organization);
    // Observation of "organization" (current value first, then every write).
    foundation::Observable<std::optional<std::string>>& organizationObservable() { return organizationObservable_; }

    // Seconds before a request gives up (30).
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    BaseRequestManager();

private:
    friend class RequestItem;
    std::map<std::uint64_t, std::shared_ptr<RequestItem>> connectItems_;
    std::optional<std::string> organization_;
    foundation::Observable<std::optional<std::string>> organizationObservable_;
    double timeoutInterval_ = 30;
    std::uint64_t nextRequestId_ = 1;
};

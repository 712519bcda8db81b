/*
 * Keeps the shared table of live requests. Each call becomes a RequestItem stored under a fresh
 * id, and the item sends itself. When it finishes, the item calls back here, and the server
 * envelope is mapped to (status, data, error record) before the item is dropped. A "code" of 200
 * or 8888 passes "data" through. Any other code builds an error record from "code" and "msg".
 */
#include "network/BaseRequestManager.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Saturates instead of wrapping, so 5000000000 becomes 2147483647.
std::int32_t clampToInt32(long long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// The envelope's "code" as an integer: a number, or the leading digits of a text; 0 for
// anything else (missing, null, object, array).
std::int32_t readCode(const nlohmann::json& envelope) {
    auto it = envelope.find("code");
    if (it == envelope.end()) return 0;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (it->is_number_integer()) return clampToInt32(it->get<long long>());
    if (it->is_number_float()) {
        double d = it->get<double>();
        if (!std::isfinite(d)) return 0;
        // Clamping to ±1e18 first keeps the cast within long long's range. Fractions truncate, so
        // 200.9 reads as 200.
        return clampToInt32(static_cast<long long>(std::fmax(std::fmin(d, 1e18), -1e18)));
    }
    if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        errno = 0;
        // strtoll skips leading spaces and stops at the first non-digit: "200ok" gives 200 and
        // "ok" gives 0. An overflowing text gives LLONG_MAX, which is then clamped.
        long long v = std::strtoll(text.c_str(), nullptr, 10);
        return clampToInt32(v);
    }
    return 0;
}

// The envelope's "msg" as text, the way a format with "%@" would write it.
std::string readMessage(const nlohmann::json& envelope) {
    auto it = envelope.find("msg");
    // Missing, null and boolean values each get a fixed text. Numbers, arrays and objects fall
    // through to their JSON text, so 5 becomes "5".
    if (it == envelope.end()) return "(null)";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_null()) return "<null>";
    if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
    return it->dump();
}

}  // namespace

std::shared_ptr<BaseRequestManager> BaseRequestManager::sharedInstance() {
    static auto manager = std::make_shared<BaseRequestManager>();
    return manager;
}

// The observable reads through this getter, so it sees the stored value at the moment it asks.
BaseRequestManager::BaseRequestManager() : organizationObservable_([this] { return organization_; }) {}

void BaseRequestManager::setOrganization(std::optional<std::string> organization) {
    organization_ = std::move(organization);
    // Notified after the write, so observers reading through the getter see the new code. Items
    // already created keep the code they copied.
    organizationObservable_.didChange();
}

std::uint64_t BaseRequestManager::connectWithAction(const std::string& action, const std::string& start,
                                                    std::int32_t type, const nlohmann::json& params,
                                                    RequestResponseBlock response) {
    auto item = RequestItem::createItemWithtype(type, organization_, action, start,
                                                params.is_object() ? params : nlohmann::json::object(),
                                                weak_from_this(), std::move(response));
    // The item is in the table before request() runs, so a failure posted from inside request()
    // can still be matched and erased by id.
    const std::uint64_t id = nextRequestId_++;
    item->requestId_ = id;
    connectItems_[id] = item;
    item->request();
    return id;
}

void BaseRequestManager::handelRequestDidFinish(const std::shared_ptr<RequestItem>& item,
                                                const std::optional<net::HttpError>& error) {
    // Starts as 1 with no data and no error record. A body that decodes to something other than an
    // object, such as an array, reaches the callback in that state.
    std::int32_t status = 1;
    nlohmann::json data;
    std::shared_ptr<ResponseErrorInfo> info;
    auto body = item->takeResponseObject();
    if (error || !body) {
        // Transport failures and missing bodies both land here. Non-200 HTTP statuses leave no
        // decoded body, so they also land here. The error record carries the HTTP error code, or 0
        // when there is none.
        info = ResponseErrorInfo::createErrorInfoWithCode(error ? error->code : 0, "请求错误");
    } else if (body->is_object()) {
        const std::int32_t code = readCode(*body);
        if (code == 200 || code == 8888) {
            status = code;
            // Moved, not copied: a school list is tens of kilobytes of tree.
            if (auto found = body->find("data"); found != body->end()) data = std::move(*found);
        } else {
            info = ResponseErrorInfo::createErrorInfoWithCode(code, readMessage(*body));
        }
    }
    // Erasing happens after the callback, so the callback still sees the item listed. This extra
    // reference keeps the item alive through both the callback and the erase.
    auto keep = item;  // the table may hold the last reference
    if (auto response = item->response()) response(status, data, info);
    connectItems_.erase(item->requestId());
}

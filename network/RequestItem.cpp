/*
 * Carries one server call from creation to answer. The item is created holding a copy of the
 * school code. It resolves its address from action, start and session state, sends itself, and
 * reports to the manager through handelRequestDidFinish at most once. Cancelling, or a manager
 * that has gone away, leaves the answer unreported. Failures found before sending are posted to
 * the run loop rather than reported inline. Only status 200 bodies are decoded, after a nesting
 * check, and Set-Cookie headers are kept in the secure store.
 */
#include "network/RequestItem.h"

#include <algorithm>

#include "network/AssistTools.h"
#include "network/BaseRequestManager.h"
#include "network/SessionAccess.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Url.h"
#include "platform/security/SecureStore.h"
#include "platform/settings/Settings.h"

namespace {

// The last Set-Cookie answer header is a session secret, so it lives in the secure store.
const char* const kMiPushCookieItem = "MiPushUsingCookie";

// Only an http(s) address passes. Anything else, or none, yields nullopt, which requestUrl passes
// on as "no address".
std::optional<std::string> usableUrl(const std::optional<std::string>& url) {
    if (url && net::isHttpUrl(*url)) return url;
    return std::nullopt;
}

// Deeper answers are refused like any undecodable body: copying or printing a value
// recurses once per level.
constexpr int kMaxJsonDepth = 512;

// The deepest nesting of arrays and objects in a JSON text, brackets inside strings not
// counted; it stops counting once past `limit`. One pass over the bytes, so the parse
// after it can be the plain one (a parse with a callback per value takes a third longer).
int jsonNesting(const std::string& text, int limit) {
    // Counts structure only. For {"a":"[[{"} the brackets inside the string are skipped, giving
    // depth 1. An escaped quote does not end the string.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Reaching limit+1 already settles the caller's test, so the rest of a very deep text
            // is not scanned.
            if (deepest > limit) break;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> decodeBody(const std::string& body) {
    if (jsonNesting(body, kMaxJsonDepth) > kMaxJsonDepth) return std::nullopt;
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    auto decoded = nlohmann::json::parse(body, nullptr, false);
    if (decoded.is_discarded()) return std::nullopt;
    return decoded;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement containing the pattern cannot
    // loop: "jq.jq" becomes "vw.vw".
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

}  // namespace

std::shared_ptr<RequestItem> RequestItem::createItemWithtype(std::int32_t type, std::optional<std::string> organization,
                                                             std::string action, std::string start,
                                                             nlohmann::json params,
                                                             std::weak_ptr<BaseRequestManager> manager,
                                                             RequestResponseBlock response) {
    // Sets every field and sends nothing; request() must be called afterwards. The manager is held
    // weakly, so once it is gone the item reports to no one.
    std::shared_ptr<RequestItem> item(new RequestItem());
    item->type_ = type;
    item->organization_ = std::move(organization);
    item->action_ = std::move(action);
    item->start_ = std::move(start);
    item->params_ = std::move(params);
    item->manager_ = std::move(manager);
    item->response_ = std::move(response);
    return item;
}

std::optional<std::string> RequestItem::organizationSegment(const std::optional<std::string>& organization) {
    // Rejects texts that could change the path: "a/b", "x?y", "..", "." and the empty text all
    // give nullopt, which makes requestUrl return nullopt. "ab c" passes and is percent-encoded.
    if (!organization || organization->empty() || *organization == ".") return std::nullopt;
    if (organization->find_first_of("/?#") != std::string::npos) return std::nullopt;
    if (organization->find("..") != std::string::npos) return std::nullopt;
    return net::percentEncode(*organization);
}

std::optional<std::string> RequestItem::requestUrl() const {
    const auto& s = settings::Settings::shared();
    const std::string J = s.jqHost(), V = s.vwHost(), B = s.baseHost(), P = s.publicHost();
    // Checked before the action, so both agreement calls go to the jq host whatever their action.
    if (start_ == "agreement") return J + "do?";

    auto& session = network::sessionAccess();
    const bool local = session.isLocal();
    const auto org = organizationSegment(organization_);
    auto join = [](const std::optional<std::string>& base, const std::string& tail) -> std::optional<std::string> {
        if (!base) return std::nullopt;
        return *base + tail;
    };
    const std::string& a = action_;
    if (a == "jq/platform/site" || a == "gpl/platform/portal") return J + "do?";
    if (a == "gpl/portal" || a == "jq/h5/login") {
        // In local mode this uses the session's local address plus "/do?". Otherwise it uses the
        // jq host, then the school code, then "/do", so host "H/" with code "abc" gives
        // "H/abc/do". No usable address or code gives nullopt.
        return local ? join(usableUrl(session.localUrl()), "/do?") : join(org ? std::optional(J + *org) : std::nullopt, "/do");
    }
    if (a == "vw/platform/regions") return V + "do?";
    if (a == "api/public_all") return P + "do?";
    if (a == "base/platform/portal") return B + "do?";
    if (a == "vw/h5/third") {
        return local ? join(usableUrl(session.localUrlVw()), "/do?") : join(org ? std::optional(V + *org) : std::nullopt, "/do?");
    }
    if (a == "gpl/common/hv/bind") {
        return local ? join(usableUrl(session.localUrlVw()), "/do?") : join(org ? std::optional(J + *org) : std::nullopt, "/do?");
    }
    if (a == "vw/h5/login") {
        if (!local) return join(org ? std::optional(V + *org) : std::nullopt, "/do?");
        auto url = join(usableUrl(session.localUrlVw()), "/do?");
        // Local vw logins take the vw local address and then replace every "jq" in the whole URL
        // with "vw", host name included.
        return url ? std::optional(replaceAll(*url, "jq", "vw")) : std::nullopt;
    }
    // Actions not listed above fall back to the default base address with nothing appended.
    return AssistTools::localBaseUrl();
}

void RequestItem::failLater(int code) {
    auto self = shared_from_this();
    // Posted, so the failure arrives only after connectWithAction has stored the item and returned
    // its id. The captured pointer keeps the item alive until then.
    foundation::post([self, code] {
        if (auto manager = self->manager_.lock()) {
            manager->handelRequestDidFinish(self, net::HttpError{code, "请求错误"});
        }
    });
}

void RequestItem::request() {
    // Works on a copy so params_ is unchanged. Action and start overwrite any caller keys of the
    // same name.
    nlohmann::json params = params_.is_object() ? params_ : nlohmann::json::object();
    params["action"] = action_;
    params["start"] = start_;

    if (type_ != kTypeGet) {
        foundation::logf("request type %d is not supported (%s %s)", type_, action_.c_str(), start_.c_str());
        // Any type other than kTypeGet fails here with code 0.
        failLater(0);
        return;
    }
    auto url = requestUrl();
    if (!url) {
        foundation::logf("no address for %s %s: school code or local address missing or unusable", action_.c_str(),
                         start_.c_str());
        failLater(net::kErrorBadURL);
        return;
    }

    foundation::log("params:" + foundation::redactedDescription(params));
    auto saved = security::SecureStore::shared().get(kMiPushCookieItem, kMiPushCookieItem);
    foundation::log("mipushCookie:" + (saved ? foundation::redactCookieText(*saved) : std::string("(null)")));

    net::HttpRequest request;
    request.url = *url;
    request.params = std::move(params);
    request.userAgent = "kelvo-ios;client-st;";
    request.acceptableContentTypes = {"application/json", "text/json", "text/plain", "text/html"};
    // Every HTTP status is an answer, so a status other than 200 maps to code 0 rather
    // than to a transport failure.
    request.minStatus = 100;
    request.maxStatus = 599;
    // Without a live manager the request's timeout field is left as the client default.
    if (auto manager = manager_.lock()) request.timeout = manager->timeoutInterval();
    auto self = shared_from_this();  // kept until the answer is handed on
    requestTask_ = net::HttpClient::shared().send(std::move(request),
                                                  [self](const net::HttpResponse& r) { self->didReceive(r); });
}

void RequestItem::didReceive(const net::HttpResponse& response) {
    auto manager = manager_.lock();
    // A manager that has gone away, or one that cancel() has reset, leaves the answer unreported.
    if (!manager) return;
    if (response.error) {
        manager->handelRequestDidFinish(shared_from_this(), response.error);
        return;
    }
    auto cookies = response.headerValues("Set-Cookie");
    if (!cookies.empty()) {
        std::string cookieStr;
        // Multiple headers are joined into one value with ", ", so "a=1" and "b=2" give "a=1,
        // b=2".
        for (const auto& c : cookies) cookieStr += (cookieStr.empty() ? "" : ", ") + c;
        foundation::log("cookieStr:" + foundation::redactCookieText(cookieStr));
        auto& store = security::SecureStore::shared();
        // Written only when the value differs from the stored one, which avoids a secure-store
        // write on every answer.
        if (store.get(kMiPushCookieItem, kMiPushCookieItem) != cookieStr) {
            store.set(kMiPushCookieItem, kMiPushCookieItem, cookieStr);
        }
    }
    if (response.status == 200) {
        // Other statuses leave no body, which the manager reports as an error with code 0. An
        // undecodable or too-deep body gives the same result.
        responseObject_ = decodeBody(response.body);
    }
    manager->handelRequestDidFinish(shared_from_this(), std::nullopt);
}

void RequestItem::cancel() {
    auto self = shared_from_this();
    auto manager = manager_.lock();
    // Clearing the callback and the manager means a late didReceive or a posted failure finds no
    // manager and reports nothing.
    response_ = nullptr;
    manager_.reset();
    foundation::log("_requestTask=======" + (requestTask_ ? requestTask_->description() : std::string("(null)")));
    if (requestTask_) requestTask_->cancel();
    // Erased last while self is held, so dropping the table's reference cannot destroy the item
    // mid-method.
    if (manager) manager->connectItems_.erase(requestId_);
}

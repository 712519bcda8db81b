/*
 * Keeps one process-wide registration and a list of pending authorisation requests, and matches
 * the links that answer them. registerApp must succeed first; until then sendReq and both link
 * handlers return false. handleOpenURL and handleOpenUniversalLink check only the link's shape
 * against the registered id and universal link; deliver then parses the query and gives the answer
 * to the delegate only when a pending request has the same state, removing that request first. The
 * simulator builds links of the same two shapes and has its opener open one on a later turn of the
 * main loop.
 */
#include "platform/kits/wechat/WXApi.h"

#include <algorithm>
#include <deque>

#include <glib.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Url.h"
#include "platform/settings/Settings.h"

namespace wechat {
namespace {

// reset replaces the whole value, so the opener is dropped along with registration and requests.
struct State {
    std::string appId;
    std::string universalLink;
    std::deque<SendAuthReq> pending;
    WechatSimulator::LinkOpener opener;
};

State& state() {
    static State s;
    return s;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The answer in a link's query, or none when the query does not parse.
std::optional<SendAuthResp> parseAnswer(const std::string& query) {
    GError* err = nullptr;
    GHashTable* params = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_NONE, &err);
    if (!params) {
        g_clear_error(&err);
        return std::nullopt;
    }
    auto get = [&](const char* key) -> std::optional<std::string> {
        auto* v = static_cast<const char*>(g_hash_table_lookup(params, key));
        if (!v) return std::nullopt;
        return std::string(v);
    };
    SendAuthResp resp;
    auto st = get("state");
    auto code = get("code");
    auto errCode = get("errCode");
    // The values are copied into std::string before the table is released, so nothing refers into
    // it afterwards.
    g_hash_table_unref(params);
    if (!st) return std::nullopt;
    resp.state = *st;
    // A present but empty code counts as no code. Only errCode "-2" means a cancel; any other
    // value, or none, is a denial. For example "errCode=-4&state=s" gives WXErrCodeAuthDeny with
    // state "s".
    if (code && !code->empty()) {
        resp.code = code;
        resp.errCode = WXSuccess;
    } else {
        resp.errCode = errCode == std::optional<std::string>("-2") ? WXErrCodeUserCancel : WXErrCodeAuthDeny;
    }
    return resp;
}

bool deliver(const std::string& query, WXApiDelegate* delegate) {
    auto resp = parseAnswer(query);
    if (!resp) return false;
    auto& pending = state().pending;
    auto it = std::find_if(pending.begin(), pending.end(),
                           [&](const SendAuthReq& r) { return r.state == resp->state; });
    if (it == pending.end()) {
        foundation::log("chat kit: an answer for no pending request is ignored");
        return false;
    }
    // Erased before the delegate runs, so the same link opened again finds nothing and returns
    // false; a null delegate still uses up the request.
    pending.erase(it);
    if (delegate) delegate->onResp(*resp);
    return true;
}

}  // namespace

bool WXApi::registerApp(const std::string& appId, const std::string& universalLink) {
    if (appId.empty() || !net::isHttpUrl(universalLink)) return false;
    state().appId = appId;
    // The slash is added so the prefix built in handleOpenUniversalLink is the link followed
    // directly by the id: "…/app" becomes "…/app/".
    state().universalLink = universalLink.back() == '/' ? universalLink : universalLink + "/";
    return true;
}

bool WXApi::registerAppFromSettings() {
    auto& s = settings::Settings::shared();
    return registerApp(s.wechatAppId(), s.universalLink());
}

bool WXApi::isRegistered() { return !state().appId.empty(); }
const std::string& WXApi::appId() { return state().appId; }
const std::string& WXApi::universalLink() { return state().universalLink; }

bool WXApi::sendReq(const SendAuthReq& req, std::function<void(bool)> completion) {
    bool ok = isRegistered() && !req.scope.empty();
    if (ok) {
        auto& pending = state().pending;
        // A request with the same state replaces the older one and becomes the newest.
        std::erase_if(pending, [&](const SendAuthReq& r) { return r.state == req.state; });
        pending.push_back(req);
        while (pending.size() > kMaxPending) pending.pop_front();
    }
    // Posted even when ok is false, so the completion always runs on a later turn, never inside
    // sendReq.
    if (completion) foundation::post([completion, ok] { completion(ok); });
    return ok;
}

bool WXApi::handleOpenURL(const std::string& url, WXApiDelegate* delegate) {
    if (!isRegistered() || url.size() > kMaxLinkLength) return false;
    auto parts = net::parseUrl(url);
    // The scheme is compared with the id in lower case.
    if (!parts || parts->scheme != lower(state().appId) || parts->host != "oauth" || !parts->query) return false;
    return deliver(*parts->query, delegate);
}

bool WXApi::handleOpenUniversalLink(const std::string& url, WXApiDelegate* delegate) {
    if (!isRegistered() || url.size() > kMaxLinkLength) return false;
    const std::string prefix = state().universalLink + state().appId + "/oauth?";
    if (url.compare(0, prefix.size(), prefix) != 0) return false;
    return deliver(url.substr(prefix.size()), delegate);
}

std::vector<SendAuthReq> WXApi::pendingRequests() {
    auto& p = state().pending;
    return {p.begin(), p.end()};
}

void WXApi::reset() { state() = State{}; }

void WechatSimulator::setLinkOpener(LinkOpener opener) { state().opener = std::move(opener); }

std::string WechatSimulator::linkFor(Answer a, const std::string& st, const std::string& code, Route route) {
    // A refusal carries errCode=-4, which parseAnswer reads as WXErrCodeAuthDeny.
    std::string query = a == Answer::Code ? "code=" + net::percentEncode(code) + "&" : "errCode=-4&";
    query += "state=" + net::percentEncode(st);
    if (route == Route::Url) return state().appId + "://oauth?" + query;
    return state().universalLink + state().appId + "/oauth?" + query;
}

bool WechatSimulator::answer(Answer a, const std::string& code, Route route) {
    auto& s = state();
    if (s.pending.empty() || !s.opener) return false;
    // No link is opened, and the request stays pending.
    if (a == Answer::Nothing) return true;
    auto link = linkFor(a, s.pending.back().state, code, route);
    foundation::post([link, route] {
        // The opener is read again when the task runs: one cleared by reset or setLinkOpener in
        // between is not called.
        if (auto opener = state().opener) opener(link, route);
    });
    return true;
}

}  // namespace wechat

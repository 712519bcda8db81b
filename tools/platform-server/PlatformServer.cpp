/*
 * Runs a loopback HTTP server that imitates the school platform for the client's tests. Every GET,
 * POST and PUT reaches Impl::handle, which records the request and applies any configured Fault.
 * Otherwise it routes by path to the upload service, a redirect, the portal pages, the built-in
 * pictures or the catalogue dispatcher answer(), which switches on the "start" parameter. One
 * mutex in Impl guards the recorded requests, the faults, the fixtures and the stopping flag,
 * because handlers run on the server's threads while tests read and change them. start() must bind
 * before anything is served, and stop() wakes handlers held in a fault delay before stopping the
 * listener.
 */
#include "tools/platform-server/PlatformServer.h"

#include "tools/platform-server/Pictures.h"
#include "tools/platform-server/PortalPages.h"
#include "tools/platform-server/UploadService.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace platformserver {

namespace {

using nlohmann::json;

// Compares header names without regard to case. The size check comes first, so std::equal never
// reads past the end of b. The unsigned char parameters keep tolower defined for bytes above 127,
// such as UTF-8.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Splits a path on '/' and drops empty pieces. For example, "/jq/abc/do" and "//jq//abc/do/" both
// give ["jq", "abc", "do"], and "/" gives no segments.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> out;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (!part.empty()) out.push_back(part);
    }
    return out;
}

// Returns n random lowercase hex digits for cookie values. The generator is shared by all handler
// threads, so it is seeded once and each call holds the mutex. Masking with 15 keeps the low four
// bits of each draw, giving one digit per draw.
std::string randomHex(std::size_t n) {
    static std::mt19937_64 rng{std::random_device{}()};
    static std::mutex mutex;
    static const char* hex = "0123456789abcdef";
    std::lock_guard lock(mutex);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += hex[rng() & 15];
    return out;
}

// Chooses the content type by extension only; any name not ending in ".gif" or ".jpg" is answered
// as PNG.
std::string pictureType(const std::string& name) {
    auto ends = [&name](const std::string& ext) {
        return name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
    };
    if (ends(".gif")) return "image/gif";
    if (ends(".jpg")) return "image/jpeg";
    return "image/png";
}

// The platform's envelope: a success always carries code 200, a fixed message and "data"; a
// failure carries the given code and message and no "data" key.
json ok(const json& data) { return {{"code", 200}, {"msg", "成功"}, {"data", data}}; }
json fail(int code, const std::string& msg) { return {{"code", code}, {"msg", msg}}; }

}  // namespace

// Looks the name up in the decoded query; when a name repeats, multimap::find yields one of its
// values, not all of them. A parameter that is present but empty gives an empty string, not
// nullopt, and login4H5 relies on that difference.
std::optional<std::string> ReceivedRequest::param(const std::string& name) const {
    auto it = query.find(name);
    if (it == query.end()) return std::nullopt;
    return it->second;
}

// Scans every header in turn because the multimap is ordered case-sensitively; the first match in
// that order wins.
std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

// Sets the HTTP status and also sends an envelope whose code equals that status with a fixed
// server-error message, so the client sees both.
Fault Fault::httpStatus(int status) {
    Fault f;
    f.status = status;
    f.body = json{{"code", status}, {"msg", "服务器内部错误"}}.dump();
    return f;
}

// Keeps status 200 but answers with an HTML maintenance page where the client expects JSON.
Fault Fault::notJson() {
    Fault f;
    f.contentType = "text/html;charset=UTF-8";
    f.body = "<html><body>系统维护中</body></html>";
    return f;
}

// Sends a valid JSON array where the client expects an object envelope.
Fault Fault::jsonArray() { return raw(R"([{"code":200}])"); }

// code may be any JSON value, so a test can send it as a string or a number; with msg none the
// body is only {"code": code}.
Fault Fault::envelope(const json& code, const std::optional<json>& msg) {
    json body = {{"code", code}};
    if (msg) body["msg"] = *msg;
    return raw(body.dump());
}

// The status stays 200; the body need not parse at all.
Fault Fault::raw(const std::string& body, const std::string& contentType) {
    Fault f;
    f.body = body;
    f.contentType = contentType;
    return f;
}

// Leaves body empty, so after the wait handle goes on to give the normal answer.
Fault Fault::delay(double seconds) {
    Fault f;
    f.delaySeconds = seconds;
    return f;
}

// handle answers with a content provider that fails at once, so the connection closes after the
// headers.
Fault Fault::dropConnection() {
    Fault f;
    f.drop = true;
    return f;
}

// Holds the server's state. mutex guards received, faults, fixtures and stopping. port is atomic
// because base() reads it on handler threads without taking the lock.
struct PlatformServer::Impl {
    httplib::Server server;
    std::thread thread;
    std::atomic<int> port{-1};
    mutable std::mutex mutex;
    std::condition_variable stopCv;
    bool stopping = false;
    std::vector<ReceivedRequest> received;
    std::map<std::string, Fault> faults;
    Fixtures fixtures = Fixtures::standard();
    UploadService upload;

    // Every address in an answer is built from the bound port. start() sets port before the
    // listener thread exists, so handlers see the real value.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port.load()); }

    // regions_id is the first character of siteId followed by "00"; for example, siteId "310105"
    // gives "300". Schools without their own deployment get empty url and url_vw.
    json schoolJson(const School& s) const {
        return {{"full_name", s.fullName},
                {"regions_id", s.siteId.substr(0, 1) + "00"},
                {"site_code", s.siteCode},
                {"site_id", s.siteId},
                {"is_local", s.local ? "1" : "0"},
                {"url", s.local ? base() + "/local/" + s.siteCode : ""},
                {"ver", "1"},
                {"url_vw", s.local ? base() + "/local-vw/" + s.siteCode : ""}};
    }

    // Finds the account's school by site code, and the last match wins. With no match, site_id is
    // empty and organ_id is just "o". ck_roleNames names any userType other than 1 or 2 as a
    // parent.
    json loginResult(const Account& a) const {
        const School* school = nullptr;
        for (const auto& s : fixtures.schools) {
            if (s.siteCode == a.siteCode) school = &s;
        }
        std::string siteId = school ? school->siteId : "";
        json user = {{"card_no", a.cardNo},       {"email", a.userCode + "@school.kelvo.cn"},
                     {"organ_id", "o" + siteId},  {"user_id", a.userId},
                     {"user_code", a.userCode},   {"user_name", a.userName},
                     {"user_no", a.userNo},       {"user_sex", a.sex},
                     {"full_head_url", base() + "/assets/head.png"},
                     {"head_url", "/assets/head.png"},
                     {"mobile", a.mobile},        {"site_id", siteId},
                     {"user_type", a.userType}};
        json site = {{"global_ctx", base() + "/jq/" + a.siteCode + "/"},
                     {"global_ctx_dt", base() + "/jq/" + a.siteCode + "/dt/"},
                     {"site_code", a.siteCode},
                     {"redirect_url", base() + "/portal/index.html?site=" + a.siteCode}};
        json sso = {{"ck_LoginId", a.userId},
                    {"ck_LoginName", a.userCode},
                    {"ck_RoleIds", std::to_string(a.userType)},
                    {"ck_roleNames", a.userType == 1 ? "学生" : a.userType == 2 ? "教师" : "家长"}};
        return {{"user", user}, {"siteInfo", site}, {"ssoinfo", sso}, {"user_type", a.userType},
                {"login_token", a.loginToken}};
    }

    // Caller holds the lock.
    const Account* findAccount(const std::function<bool(const Account&)>& pred) const {
        // Returns the first account the predicate accepts, in fixture order, or nullptr. The
        // pointer points into fixtures.accounts and stays valid only while the lock is held and
        // the vector is unchanged.
        for (const auto& a : fixtures.accounts) {
            if (pred(a)) return &a;
        }
        return nullptr;
    }

    // A null account gives failure 300 and no cookies. A found account gets two fresh random
    // cookies on every login: "lm", which is HttpOnly, and "tlm", which scripts can read.
    json loginAnswer(const Account* a, httplib::Response& res) const {
        if (!a) return fail(300, "账号或密码错误");
        res.set_header("Set-Cookie", "lm=" + randomHex(24) + "; Path=/; HttpOnly");
        res.set_header("Set-Cookie", "tlm=" + randomHex(24) + "; Path=/");
        return ok(loginResult(*a));
    }

    // The envelope for one catalogue call. Caller holds the lock.
    json answer(const ReceivedRequest& r, const std::string& org, httplib::Response& res) {
        // p turns a missing parameter into an empty string, so the comparisons below treat absent
        // and empty alike.
        auto p = [&r](const char* name) { return r.param(name).value_or(""); };
        const std::string start = p("start");
        // An empty org, from a path without a school segment such as /jq/do, accepts accounts of
        // every school.
        auto inSchool = [&org](const Account& a) { return org.empty() || a.siteCode == org; };

        // siteSearch keeps the schools whose full name or site code contains searchkey; an empty
        // key matches every school because find("") returns 0. cndSite lists every school and adds
        // the CDN addresses.
        if (start == "cndSite" || start == "siteSearch") {
            json list = json::array();
            const std::string key = p("searchkey");
            for (const auto& s : fixtures.schools) {
                if (start == "siteSearch" && s.fullName.find(key) == std::string::npos &&
                    s.siteCode.find(key) == std::string::npos)
                    continue;
                list.push_back(schoolJson(s));
            }
            if (start == "siteSearch") return ok(list);
            return ok({{"terminal_cdn", base() + "/cdn/terminal/"}, {"jq_cdn", base() + "/cdn/jq/"},
                       {"base_cdn", base() + "/cdn/base/"},         {"register_cdn", base() + "/cdn/register/"},
                       {"zzjq_cdn", base() + "/cdn/zzjq/"},         {"vw_cdn", base() + "/cdn/vw/"},
                       {"list", list}});
        }
        if (start == "tree") {
            json tree = json::array();
            for (const auto& s : fixtures.schools) {
                // Builds a province -> city -> school tree in order of first appearance, finding
                // existing nodes by a linear search on "name".
                auto prov = std::find_if(tree.begin(), tree.end(), [&](const json& n) { return n["name"] == s.province; });
                if (prov == tree.end()) {
                    tree.push_back({{"name", s.province}, {"children", json::array()}});
                    // Takes the iterator again after push_back, which may reallocate the array and
                    // leave the old iterator invalid.
                    prov = tree.end() - 1;
                }
                auto& cities = (*prov)["children"];
                auto city = std::find_if(cities.begin(), cities.end(), [&](const json& n) { return n["name"] == s.city; });
                if (city == cities.end()) {
                    cities.push_back({{"name", s.city}, {"children", json::array()}});
                    city = cities.end() - 1;
                }
                (*city)["children"].push_back(schoolJson(s));
            }
            return ok(tree);
        }
        if (start == "login4H5") {
            // The presence of login_token, even when empty, selects token login. An empty token
            // fails here instead of falling through to password login.
            if (r.param("login_token")) {
                const std::string token = p("login_token");
                const Account* a = token.empty() ? nullptr : findAccount([&](const Account& x) {
                    return x.loginToken == token && inSchool(x);
                });
                if (!a) return fail(300, "登录已失效，请重新登录");
                return loginAnswer(a, res);
            }
            // Accounts with an empty userCode never match, so an empty user_code cannot log in to
            // an account that has none set.
            const Account* a = findAccount([&](const Account& x) {
                return !x.userCode.empty() && x.userCode == p("user_code") && x.password == p("user_pwd") && inSchool(x);
            });
            // A successful password login with bind_type WEIXIN and a non-empty union_id records
            // the binding in wechatBound under "union:" plus the id.
            if (a && p("bind_type") == "WEIXIN" && !p("union_id").empty()) {
                fixtures.wechatBound["union:" + p("union_id")] = a->userCode;
            }
            return loginAnswer(a, res);
        }
        // A code found in wechatBound logs in the bound user code, whatever school the path names;
        // if no account has that code any more, loginAnswer gives failure 300. An unknown code
        // answers 8888 with nick, sign, open_id and union_id derived from the code.
        if (start == "login4AppWeixin") {
            const std::string code = p("code");
            if (code.empty()) return fail(300, "授权失败");
            auto bound = fixtures.wechatBound.find(code);
            if (bound != fixtures.wechatBound.end()) {
                return loginAnswer(findAccount([&](const Account& x) { return x.userCode == bound->second; }), res);
            }
            return {{"code", 8888},
                    {"msg", "该微信未绑定账号"},
                    {"data",
                     {{"nick", "微信用户"}, {"sign", "sig-" + code}, {"open_id", "open-" + code},
                      {"union_id", "union-" + code}, {"timestamp", "1767225600"}}}};
        }
        if (start == "login" || start == "login_tea") {
            return loginAnswer(findAccount([&](const Account& x) {
                return !x.userCode.empty() && x.userCode == p("user_code") && x.password == p("user_pwd") && inSchool(x);
            }), res);
        }
        // Students are matched by user_no and teachers by user_name, each together with card_no.
        // The school in the path is not checked.
        if (start == "verifyAccount" || start == "verifyAccount_tea") {
            const Account* a = findAccount([&](const Account& x) {
                bool who = start == "verifyAccount" ? x.userNo == p("user_no") : x.userName == p("user_name");
                return who && x.cardNo == p("card_no");
            });
            if (!a) return fail(300, "账号信息不匹配");
            return ok({{"user_id", a->userId}, {"user_no", a->userNo}, {"user_type", a->userType},
                       {"user_name", a->userName}});
        }
        // Changes the credentials of the first account with the given user_id, but only when both
        // the new user code and the password are non-empty. Later logins use them because the
        // fixtures are changed in place.
        if (start == "settingAccount" || start == "settingAccount_tea") {
            for (auto& a : fixtures.accounts) {
                if (a.userId == p("user_id") && !p("user_code").empty() && !p("user_pwd").empty()) {
                    a.userCode = p("user_code");
                    a.password = p("user_pwd");
                    return ok(nullptr);
                }
            }
            return fail(300, "设置失败");
        }
        if (start == "appUpdateInfo") return ok(fixtures.update);
        // Looks the school up by site_id, not by site code.
        if (start == "getSetting4App") {
            for (const auto& s : fixtures.schools) {
                if (s.siteId == p("site_id")) return ok({{"name", s.fullName}, {"h5_logo", base() + "/assets/logo.png"}});
            }
            return fail(300, "学校不存在");
        }
        if (start == "listAd4App") {
            // A non-null ads fixture is sent as given; otherwise the answer is a single ad built
            // from adPicture and the portal page.
            if (!fixtures.ads.is_null()) return ok(fixtures.ads);
            return ok(json::array(
                {{{"img_url", base() + "/assets/" + fixtures.adPicture}, {"link_url", base() + "/portal/index.html"}}}));
        }
        // type "1" and type "2" select the two agreement texts; any other value fails.
        if (start == "agreement") {
            if (p("type") == "1") return ok(fixtures.userAgreementHtml);
            if (p("type") == "2") return ok(fixtures.privacyPolicyHtml);
            return fail(300, "协议不存在");
        }
        // Stores client id -> user id, replacing any earlier binding of the same client id.
        // unBindGeTui erases the entry without checking that it existed.
        if (start == "bindGeTui") {
            if (p("c_id").empty() || p("user_id").empty()) return fail(300, "参数错误");
            fixtures.pushBindings[p("c_id")] = p("user_id");
            return ok(nullptr);
        }
        if (start == "unBindGeTui") {
            fixtures.pushBindings.erase(p("c_id"));
            return ok(nullptr);
        }
        if (start == "bindIm") return ok(nullptr);
        // Any other start, including none, gives code 404 inside an HTTP 200 response.
        return fail(404, "未知的请求");
    }

    // Records the request first and checks for a fault second, so faulted and dropped calls are
    // recorded too.
    void handle(const httplib::Request& req, httplib::Response& res) {
        ReceivedRequest r;
        r.method = req.method;
        r.path = req.path;
        // target holds the path as sent. Cutting it at the first '?' keeps the undecoded path, so
        // tests can check how the client encoded it.
        r.rawPath = req.target.substr(0, req.target.find('?'));
        r.query.insert(req.params.begin(), req.params.end());
        r.headers.insert(req.headers.begin(), req.headers.end());
        // Stored parts are kept by the upload service, not twice in the record.
        if (!UploadService::handles(r.path) || req.method != "PUT") r.body = req.body;

        std::optional<Fault> fault;
        {
            std::lock_guard lock(mutex);
            received.push_back(r);
            auto start = r.param("start").value_or("");
            auto it = faults.end();
            // The first upload key with a configured fault wins; failing that, a fault for the
            // start name; failing that, "*".
            for (const auto& key : UploadService::faultKeys(r)) {
                if (it == faults.end()) it = faults.find(key);
            }
            if (it == faults.end()) it = faults.find(start);
            if (it == faults.end()) it = faults.find("*");
            // A "*" fault is skipped for requests without a start parameter, while a specific key
            // still applies to them. A positive times counts down, and the fault is removed after
            // its last use: times 2 spoils two answers, while -1 never counts down.
            if (it != faults.end() && !(start.empty() && it->first == "*")) {
                fault = it->second;
                if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
            }
        }
        // The wait releases the mutex while it sleeps and ends early once stop() sets stopping, so
        // stop() need not wait out a long delay.
        if (fault && fault->delaySeconds > 0) {
            std::unique_lock lock(mutex);
            stopCv.wait_for(lock, std::chrono::duration<double>(fault->delaySeconds), [this] { return stopping; });
        }
        // The declared length of 64 bytes is never sent, because the provider returns false at
        // once and the library closes the connection.
        if (fault && fault->drop) {
            res.set_content_provider(
                64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        // A fault with a body replaces the answer with its own status and content type; a pure
        // delay falls through to the normal answer.
        if (fault && fault->body) {
            res.status = fault->status;
            res.set_content(*fault->body, fault->contentType.c_str());
            return;
        }

        if (UploadService::handles(r.path)) {
            // The PUT body is put back only now, after the recorded copy went into received
            // without it.
            if (req.method == "PUT") r.body = req.body;
            auto answer = upload.serve(r);
            res.status = answer.status;
            res.set_content(answer.body, answer.contentType.c_str());
            return;
        }
        auto parts = segments(r.path);
        // Pages that move elsewhere on the server's word, for the out-link page tests.
        if (parts.size() == 1 && parts[0] == "redirect" && r.param("to")) {
            res.set_redirect(*r.param("to"), 302);
            return;
        }
        if (!parts.empty() && parts[0] == "portal") {
            // Only /portal/<page> selects a page; deeper paths and /portal on its own get the main
            // portal page.
            const std::string page = parts.size() == 2 ? parts[1] : "";
            if (page == "mini.html") {
                res.set_content(miniProgramPage(), "text/html;charset=UTF-8");
            } else if (page == "landscape.html") {
                res.set_content(landscapePage(), "text/html;charset=UTF-8");
            } else {
                std::string name;
                {
                    std::lock_guard lock(mutex);
                    // The school name comes from the site parameter, and the last match wins. An
                    // unknown or missing site gives an empty name, which portalPage shows as the
                    // default title.
                    for (const auto& s : fixtures.schools) {
                        if (s.siteCode == r.param("site").value_or("")) name = s.fullName;
                    }
                }
                res.set_content(portalPage(name), "text/html;charset=UTF-8");
            }
            return;
        }
        if (parts.size() == 2 && parts[0] == "assets") {
            // Pictures are looked up by exact file name. Asset paths with more segments are not
            // matched here and reach the catalogue instead.
            auto it = pictures().find(parts[1]);
            if (it == pictures().end()) {
                res.status = 404;
                res.set_content("no such picture", "text/plain;charset=UTF-8");
                return;
            }
            res.set_content(it->second, pictureType(parts[1]));
            return;
        }
        // /<host>/do, /<host>/<org>/do, /local/<org>/do, /local-vw/<org>/do, or a bare host.
        std::string org;
        // The school is the segment before a final "do" in paths of three or more segments. For
        // example, "/jq/abc/do" and "/local/abc/do" both give "abc", while "/jq/do" gives none.
        if (parts.size() >= 3 && parts.back() == "do") org = parts[parts.size() - 2];
        json body;
        {
            std::lock_guard lock(mutex);
            // answer may change the fixtures, so it runs under the lock; the body is serialised
            // after the lock is released.
            body = answer(r, org, res);
        }
        res.set_content(body.dump(), "application/json;charset=UTF-8");
    }
};

// Keeps an idle connection open for one second and sends every path for GET, POST and PUT through
// Impl::handle.
PlatformServer::PlatformServer() : impl_(std::make_unique<Impl>()) {
    impl_->server.set_keep_alive_timeout(1);
    // As many requests per connection as a production front end allows (an upload sends
    // three per slice).
    impl_->server.set_keep_alive_max_count(100);
    impl_->server.set_tcp_nodelay(true);  // headers and body go out in separate writes
    // The library's own choice, SO_REUSEPORT, lets a second server listen on a port in use
    // and the kernel share the connections between two servers with separate state; only a
    // port left in TIME_WAIT by an ended server may be taken again.
    impl_->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The handler captures this, so the listener must stop before the object goes away; the
    // destructor calls stop() for that.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    impl_->server.Get(".*", handler);
    impl_->server.Post(".*", handler);
    impl_->server.Put(".*", handler);
}

PlatformServer::~PlatformServer() { stop(); }

// Returns false when dir cannot be mounted.
bool PlatformServer::setStaticDir(const std::string& dir) { return impl_->server.set_mount_point("/static", dir); }

int PlatformServer::start(int port) {
    // Calling start on a running server returns its port without binding again.
    if (impl_->port.load() > 0) return impl_->port.load();
    int bound = -1;
    if (port == 0) {
        bound = impl_->server.bind_to_any_port("127.0.0.1");
    } else if (impl_->server.bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    // bind_to_any_port signals failure with a negative value and bind_to_port with false; both end
    // here with -1 and nothing running.
    if (bound <= 0) return -1;
    {
        std::lock_guard lock(impl_->mutex);
        // Clears the flag left by an earlier stop(); otherwise every delay in the new run would
        // end at once.
        impl_->stopping = false;
    }
    impl_->port = bound;
    // The upload service gets the address before the listener starts, so its first answers carry
    // the right port.
    impl_->upload.setBaseUrl(impl_->base());
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The poll above waits up to about 5000 ms. bound is returned even if the listener has not
    // reported running by then.
    return bound;
}

// Sets stopping and wakes delayed handlers before stopping the listener, so a handler held in a
// fault delay returns instead of blocking the join. A second call, as from the destructor, finds
// the thread already joined and only resets port.
void PlatformServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopCv.notify_all();
    if (impl_->thread.joinable()) {
        impl_->server.stop();
        impl_->thread.join();
    }
    // port -1 lets a later start() bind again.
    impl_->port = -1;
}

UploadService& PlatformServer::upload() { return impl_->upload; }

int PlatformServer::port() const { return impl_->port.load(); }

std::string PlatformServer::baseUrl() const { return impl_->base(); }

std::string PlatformServer::hostUrl(const std::string& service) const { return baseUrl() + "/" + service + "/"; }

std::string PlatformServer::localUrl(const std::string& siteCode) const { return baseUrl() + "/local/" + siteCode; }

std::string PlatformServer::localUrlVw(const std::string& siteCode) const {
    return baseUrl() + "/local-vw/" + siteCode;
}

nlohmann::json PlatformServer::clientSettings() const {
    return {{"jqHost", hostUrl("jq")},
            {"vwHost", hostUrl("vw")},
            {"baseHost", hostUrl("base")},
            {"publicHost", hostUrl("public")},
            {"downloadPage", baseUrl() + "/pages/official/h5/download.jsp"}};
}

// Replaces any fault already set for the same key.
void PlatformServer::setFault(const std::string& start, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[start] = std::move(fault);
}

void PlatformServer::clearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}

// Returns a copy, so a test may read it while requests keep arriving.
std::vector<ReceivedRequest> PlatformServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::size_t PlatformServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received.size();
}

void PlatformServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

// fn runs while the non-recursive mutex is held, so it must not call other methods of this server,
// which would deadlock.
void PlatformServer::withFixtures(const std::function<void(Fixtures&)>& fn) {
    std::lock_guard lock(impl_->mutex);
    fn(impl_->fixtures);
}

// Returns a copy; later changes made by handlers do not reach it.
Fixtures PlatformServer::fixtures() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->fixtures;
}

}  // namespace platformserver

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platformserver {

class UploadService;

// One request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;     // decoded
    std::string rawPath;  // as sent, before the query
    std::multimap<std::string, std::string> query;  // decoded
    std::multimap<std::string, std::string> headers;
    std::string body;

    std::optional<std::string> param(const std::string& name) const;
    std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

// How to answer a chosen call instead of the normal answer.
struct Fault {
    int status = 200;
    std::string contentType = "application/json;charset=UTF-8";
    std::optional<std::string> body;  // none: the normal answer (after the delay)
    double delaySeconds = 0;
    bool drop = false;   // send the headers, then close the connection without the body
    int times = -1;      // how many answers it spoils; -1: every one

    static Fault httpStatus(int status);
    static Fault notJson();
    static Fault jsonArray();
    // {"code": code, "msg": msg}; no "msg" key when msg is none.
    static Fault envelope(const nlohmann::json& code, const std::optional<nlohmann::json>& msg);
    static Fault raw(const std::string& body, const std::string& contentType = "application/json;charset=UTF-8");
    static Fault delay(double seconds);
    static Fault dropConnection();
};

struct Account {
    std::string userCode;
    std::string password;
    std::string userId;
    std::string userNo;
    std::string userName;
    std::string cardNo;
    std::string siteCode;
    int userType = 1;  // 1 student, 2 teacher, 5 may not use the client
    std::string loginToken;
    std::string mobile;
    std::string sex = "1";
};

struct School {
    std::string fullName;
    std::string siteCode;
    std::string siteId;
    std::string province;
    std::string city;
    bool local = false;  // runs its own deployment (served here under /local/<code>/)
};

// The data the server answers with; tests may change it between requests.
struct Fixtures {
    std::vector<School> schools;
    std::vector<Account> accounts;
    nlohmann::json update;  // "bulid_no", "is_force", "version_content"
    // The "data" of the launch-ad answer; null: one ad with this server's picture
    // `adPicture` ("img_url") and portal page ("link_url").
    nlohmann::json ads;
    // "ad.png", or "ad.gif" for the animated ad (both served under /assets/).
    std::string adPicture = "ad.png";
    std::string userAgreementHtml;
    std::string privacyPolicyHtml;
    // Push bindings received: client id -> user id.
    std::map<std::string, std::string> pushBindings;
    // WeChat authorisation codes already bound to an account: code -> user code.
    std::map<std::string, std::string> wechatBound;

    static Fixtures standard();
};

// A local stand-in for the school platform: the catalogue's actions on the "jq", "vw",
// "base" and public service hosts (here the path prefixes /jq/, /vw/, /base/ and
// /public/ of one loopback server), the local deployments of schools that run their own
// (/local/<code>/), the school's pages (/portal/index.html, /portal/mini.html,
// /portal/landscape.html: see PortalPages.h), pictures (/assets/<name>: the school's
// logo.png, head.png, the launch ad ad.png and ad.gif, campus.jpg, notice.png, the
// sign-in code checkin-code.png; others are not found) and optionally static files
// (/static/...). Every request is recorded. Listens on 127.0.0.1 only.
class PlatformServer {
public:
    PlatformServer();
    ~PlatformServer();
    PlatformServer(const PlatformServer&) = delete;
    PlatformServer& operator=(const PlatformServer&) = delete;

    // Serves files of `dir` under /static/; call before start().
    bool setStaticDir(const std::string& dir);
    // 0 picks a free port. Returns the port, or -1 when it could not listen.
    int start(int port = 0);
    void stop();
    int port() const;
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    // The base address of a service host: "jq", "vw", "base" or "public" -> baseUrl()/<name>/
    std::string hostUrl(const std::string& service) const;
    // Local deployment addresses of a school that runs its own.
    std::string localUrl(const std::string& siteCode) const;
    std::string localUrlVw(const std::string& siteCode) const;
    // A settings file body that points the client at this server.
    nlohmann::json clientSettings() const;

    // Answers calls with this method name ("start"; "*" for every call) with a fault.
    void setFault(const std::string& start, Fault fault);
    void clearFaults();

    // The sliced-upload service and object storage (/slicing/..., /storage/...). Faults for its
    // steps go by the keys "checkFile", "checkChunk", "ossPut", "finishChunk",
    // "completeUpload", or with ":<part from 1>" for one part.
    UploadService& upload();

    std::vector<ReceivedRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();

    // Runs `fn` on the fixtures under the server's lock.
    void withFixtures(const std::function<void(Fixtures&)>& fn);
    Fixtures fixtures() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platformserver

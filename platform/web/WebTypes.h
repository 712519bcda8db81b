#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Plain records shared by the web view, its delegates and the bridge. No WebKit type
// appears here: app code includes these headers.
namespace web {

// A GET request.
struct URLRequest {
    std::string url;
    // Sent as given, in order.
    std::vector<std::pair<std::string, std::string>> headers;

    URLRequest() = default;
    explicit URLRequest(std::string u) : url(std::move(u)) {}
};

enum class NavigationType { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct NavigationAction {
    URLRequest request;
    NavigationType navigationType = NavigationType::Other;
    // True when the page asked for a new window (a link with a target such as _blank,
    // or window.open): there is no target frame in this view.
    bool targetFrameIsNull = false;
    bool isUserGesture = false;
};

struct NavigationResponse {
    std::string url;
    int statusCode = 0;
    std::string mimeType;
    bool isForMainFrame = true;
};

enum class NavigationActionPolicy { Cancel, Allow };
enum class NavigationResponsePolicy { Cancel, Allow };

struct WebError {
    std::string domain;
    int code = 0;
    std::string message;
};

// A decision handler answers once; one that is dropped unanswered answers "allow", so
// no navigation is left hanging.
using ActionDecisionHandler = std::function<void(NavigationActionPolicy)>;
using ResponseDecisionHandler = std::function<void(NavigationResponsePolicy)>;

enum class UserScriptInjectionTime { AtDocumentStart, AtDocumentEnd };

}  // namespace web

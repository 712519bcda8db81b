#pragma once

// The web engine behind the web layer's types, reached through these interfaces only.
// WebKit and the libraries it pulls in (about 170 of them) are loaded when the first web
// view, process pool or content controller is made, not at program start: a client that
// shows only native screens never pays for relocating them. The engine lives in a module
// of its own; nothing of it is linked into the program. Every call is made on the main
// thread, and every callback comes there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/WebTypes.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GObject GObject;
typedef struct _SoupCookie SoupCookie;

namespace web::engine {

// Whether the module is already loaded, without loading it.
bool isLoaded();

// A navigation policy answered once; dropped unanswered it allows.
class PolicyAnswer {
public:
    virtual ~PolicyAnswer() = default;
    virtual void answer(bool allow) = 0;
};

enum class LoadEvent { Started, Committed, Finished };

// What a view reports; held by the view's owner, which outlives the engine view.
class ViewClient {
public:
    virtual ~ViewClient() = default;
    virtual void decideAction(const NavigationAction& action, std::shared_ptr<PolicyAnswer> answer) = 0;
    virtual void decideResponse(const NavigationResponse& response, std::shared_ptr<PolicyAnswer> answer) = 0;
    // window.open: no policy decision comes first.
    virtual void newWindowRequested(const NavigationAction& action) = 0;
    virtual void loadEvent(LoadEvent event) = 0;
    virtual void loadFailed(const WebError& error) = 0;
};

// A script's value as JSON text (nullopt: undefined), or an error text.
using ScriptDone = std::function<void(std::optional<std::string> json, std::optional<std::string> error)>;
using SnapshotDone = std::function<void(std::optional<std::vector<std::uint8_t>> png)>;
// An empty error text means success.
using CookieDone = std::function<void(const std::string& error)>;
// The cookies belong to the callee, which frees them.
using CookiesRead = std::function<void(std::vector<SoupCookie*> cookies, const std::string& error)>;

struct ViewSettings {
    std::string applicationNameForUserAgent;
    bool mediaPlaybackRequiresUserAction = true;
    bool allowsInlineMediaPlayback = false;
};

class Pool;
class Content;

// One engine web view in an offscreen window of its own. Destroying it cancels its script
// calls and snapshots in flight; their callbacks still come, with an error.
class View {
public:
    virtual ~View() = default;
    virtual std::string userAgent() const = 0;
    virtual void setSize(int width, int height) = 0;
    virtual void setBackForwardGestures(bool allows) = 0;
    // This view's own style sheet in its content, replacing the last; empty: none.
    virtual void setStyleSheet(const std::string& css) = 0;
    virtual void setBackgroundColor(double red, double green, double blue, double alpha) = 0;
    // Page scripts run for requests, not for HTML shown as text.
    virtual void load(const URLRequest& request) = 0;
    virtual void loadHTML(const std::string& html, const std::optional<std::string>& baseURL) = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    virtual std::string url() const = 0;
    virtual std::string title() const = 0;
    virtual bool isLoading() const = 0;
    virtual void evaluate(const std::string& script, ScriptDone done) = 0;
    // Arguments are UTF-8 texts, checked by the caller. An empty `done`: nobody waits,
    // and the result is not converted at all.
    virtual void callAsync(const std::string& body, const std::vector<std::pair<std::string, std::string>>& arguments,
                           const std::string& world, ScriptDone done) = 0;
    virtual void snapshot(SnapshotDone done) = 0;
    virtual GtkWidget* widget() = 0;
    virtual GtkWidget* offscreenWindow() = 0;
};

// One process pool's website data, in memory only.
class Pool {
public:
    virtual ~Pool() = default;
    virtual void addCookie(SoupCookie* cookie, CookieDone done) = 0;
    virtual void readCookies(CookiesRead done) = 0;
    virtual void deleteCookie(SoupCookie* cookie, CookieDone done) = 0;
};

// A reply to one channel message; dropped unanswered, the sender gets undefined.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void returnText(const std::string& text) = 0;
};

// A channel message's text (nullopt when the sender posted something else) and its reply.
using ChannelHandler = std::function<void(std::optional<std::string> text, std::unique_ptr<Reply> reply)>;

// User scripts, style sheets and message channels shared by the views made with it.
class Content {
public:
    virtual ~Content() = default;
    // `world` empty: the page's own. Returns an id for removeScript.
    virtual std::uint64_t addScript(const std::string& source, UserScriptInjectionTime time, bool mainFrameOnly,
                                    const std::string& world) = 0;
    virtual void removeScript(std::uint64_t id) = 0;
    virtual void removeAllScripts() = 0;
    // A channel whose messages each get a reply; false when the name is taken in that world.
    virtual bool registerChannel(const std::string& name, const std::string& world, ChannelHandler handler) = 0;
    virtual void unregisterChannel(const std::string& name, const std::string& world) = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::unique_ptr<Pool> makePool() = 0;
    virtual std::unique_ptr<Content> makeContent() = 0;
    virtual std::unique_ptr<View> makeView(Pool& pool, Content& content, const ViewSettings& settings,
                                           ViewClient& client) = 0;
    // The engine's own objects, for platform tests.
    virtual GObject* contextOf(Pool& pool) = 0;
};

// Loads the module on the first call. A client whose module is missing cannot show pages
// at all: that ends the process with a clear message.
Engine& shared();

}  // namespace web::engine

// The module's one entry point.
extern "C" web::engine::Engine* kelvo_web_engine_create();

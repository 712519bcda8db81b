#pragma once

#include <memory>
#include <string>

#include "platform/web/WebTypes.h"

namespace web {

// The scripts and style sheets injected into the pages of the web views that share it.
class UserContentController {
public:
    static std::shared_ptr<UserContentController> create();
    ~UserContentController();
    UserContentController(const UserContentController&) = delete;
    UserContentController& operator=(const UserContentController&) = delete;

    // Runs in the page's own script world from the next page load on.
    void addUserScript(const std::string& source, UserScriptInjectionTime time, bool forMainFrameOnly);
    void removeAllUserScripts();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    UserContentController();
    std::unique_ptr<Impl> impl_;
};

}  // namespace web

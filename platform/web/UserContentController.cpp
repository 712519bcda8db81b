/*
 * Forwards user-script calls to one engine content object, made with the controller and so loading
 * the engine module on first use.
 */
#include "platform/web/UserContentController.h"

#include "platform/web/WebPrivate.h"

namespace web {

UserContentController::UserContentController() : impl_(std::make_unique<Impl>()) {
    impl_->content = engine::shared().makeContent();
}

UserContentController::~UserContentController() = default;

std::shared_ptr<UserContentController> UserContentController::create() {
    return std::shared_ptr<UserContentController>(new UserContentController());
}

void UserContentController::addUserScript(const std::string& source, UserScriptInjectionTime time,
                                          bool forMainFrameOnly) {
    // The empty world name puts the script in the page's own script world; the returned id is
    // dropped.
    impl_->content->addScript(source, time, forMainFrameOnly, "");
}

void UserContentController::removeAllUserScripts() { impl_->content->removeAllScripts(); }

}  // namespace web

#include "platform/web/UserContentController.h"

#include "platform/web/WebPrivate.h"

namespace web {

UserContentController::UserContentController() : impl_(std::make_unique<Impl>()) {
    impl_->manager = webkit_user_content_manager_new();
}

UserContentController::~UserContentController() { g_object_unref(impl_->manager); }

std::shared_ptr<UserContentController> UserContentController::create() {
    ensureToolkit();
    return std::shared_ptr<UserContentController>(new UserContentController());
}

void UserContentController::addUserScript(const std::string& source, UserScriptInjectionTime time,
                                          bool forMainFrameOnly) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        time == UserScriptInjectionTime::AtDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                         : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(impl_->manager, script);
    webkit_user_script_unref(script);
}

void UserContentController::removeAllUserScripts() { webkit_user_content_manager_remove_all_scripts(impl_->manager); }

}  // namespace web

#include "platform/web/ProcessPool.h"

#include "platform/web/WebPrivate.h"

namespace web {

ProcessPool::ProcessPool() : impl_(std::make_unique<Impl>()) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    impl_->context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(impl_->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

ProcessPool::~ProcessPool() { g_object_unref(impl_->context); }

std::shared_ptr<ProcessPool> ProcessPool::create() {
    ensureToolkit();
    return std::shared_ptr<ProcessPool>(new ProcessPool());
}

}  // namespace web

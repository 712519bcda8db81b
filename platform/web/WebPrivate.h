#pragma once

// Access to the engine objects behind the web layer's types, for platform code (the
// bridge, the view layer, tests). App code never includes this header. Nothing here
// loads the engine: only objects already made reach it.

#include <memory>
#include <string_view>

#include <gtk/gtk.h>

#include "platform/web/ProcessPool.h"
#include "platform/web/UserContentController.h"
#include "platform/web/WebEngine.h"

namespace web {

struct ProcessPool::Impl {
    std::unique_ptr<engine::Pool> pool;
};

struct UserContentController::Impl {
    std::unique_ptr<engine::Content> content;
};

class WebView;
// The engine's widget of the view.
GtkWidget* webkitView(WebView& view);
// The top-level offscreen window that holds the view's widget.
GtkWidget* hostWindow(WebView& view);

// Values from pages nested deeper than this are refused: the JSON code recurses once per
// level when it copies or prints a value.
constexpr int kMaxJsonDepth = 512;
// Whether a JSON text opens more than `limit` arrays or objects inside each other.
bool jsonNestsDeeperThan(std::string_view text, int limit);

// GTK is set up once, on the main thread, before the first web view.
void ensureToolkit();

}  // namespace web

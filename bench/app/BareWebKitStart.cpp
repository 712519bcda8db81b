// Start of a bare GTK + WebKitGTK process: an offscreen window with a web view that loads
// a tiny page, or the page at the address given as the one argument; the process ends once
// the page has finished loading and a frame is drawn.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

gboolean quit(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void onLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    gtk_widget_queue_draw(GTK_WIDGET(view));
    g_idle_add(quit, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 375, 667);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), nullptr);
    gtk_widget_show_all(window);
    if (argc > 1) {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    } else {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>start</p>", "http://127.0.0.1/");
    }
    gtk_main();
    return 0;
}

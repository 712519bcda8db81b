// Start of a bare GTK process that shows a window of the phone's size and draws text in
// it, as the login screen does; the process ends once that first frame is drawn.
#include <gtk/gtk.h>

namespace {

gboolean quit(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    static bool drawn = false;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, nullptr);
    PangoFontDescription* font = pango_font_description_from_string("Sans 15");
    pango_layout_set_font_description(layout, font);
    const char* lines[] = {"选择学校", "请输入账号", "请输入密码", "登录", "微信登录", "用户协议 隐私政策"};
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    double y = 120;
    for (const char* line : lines) {
        pango_layout_set_text(layout, line, -1);
        cairo_move_to(cr, 40, y);
        pango_cairo_show_layout(cr, layout);
        y += 56;
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    if (!drawn) g_idle_add(quit, nullptr);
    drawn = true;
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 375, 667);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(area, "draw", G_CALLBACK(draw), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

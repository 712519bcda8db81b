#include "platform/host/SidePanel.h"

#include <algorithm>
#include <string>

#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/push/PushKit.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/net/Reachability.h"

namespace host {

namespace {

// Every control has a name, so tests find it as a user would by its label.
GtkWidget* named(GtkWidget* w, const char* name) {
    gtk_widget_set_name(w, name);
    return w;
}

GtkWidget* section(GtkWidget* box, const char* title) {
    GtkWidget* frame = gtk_frame_new(title);
    GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(inner), 4);
    gtk_container_add(GTK_CONTAINER(frame), inner);
    gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
    return inner;
}

GtkWidget* row(GtkWidget* box) {
    GtkWidget* r = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_pack_start(GTK_BOX(box), r, FALSE, FALSE, 0);
    return r;
}

GtkWidget* button(GtkWidget* box, const char* name, const char* label, GCallback onClick, gpointer data) {
    GtkWidget* b = named(gtk_button_new_with_label(label), name);
    g_signal_connect(b, "clicked", onClick, data);
    gtk_box_pack_start(GTK_BOX(box), b, TRUE, TRUE, 0);
    return b;
}

std::string entryText(GtkWidget* entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

void showResult(GtkWidget* status, bool ok) { gtk_label_set_text(GTK_LABEL(status), ok ? "delivered" : "refused"); }

// ---- network -------------------------------------------------------------------------

void onNetwork(GtkSwitch*, GParamSpec*, gpointer data) {
    bool on = gtk_switch_get_active(GTK_SWITCH(data));
    net::Reachability::shared().setOverride(on ? std::nullopt
                                               : std::optional<net::Reachability::Status>(
                                                     net::Reachability::Status::NotReachable));
}

void addNetwork(GtkWidget* box) {
    GtkWidget* r = row(section(box, "Network"));
    gtk_box_pack_start(GTK_BOX(r), gtk_label_new("Connected"), FALSE, FALSE, 0);
    GtkWidget* s = named(gtk_switch_new(), "network");
    gtk_switch_set_active(GTK_SWITCH(s), TRUE);
    g_signal_connect(s, "notify::active", G_CALLBACK(onNetwork), s);
    gtk_box_pack_end(GTK_BOX(r), s, FALSE, FALSE, 0);
}

// ---- push ----------------------------------------------------------------------------

struct PushControls {
    GtkWidget* payload;
    GtkWidget* status;
};

void onPushForeground(GtkButton*, gpointer data) {
    auto* c = static_cast<PushControls*>(data);
    showResult(c->status, push::PushKit::shared().deliverForegroundPush(entryText(c->payload)).has_value());
}

void onPushTapped(GtkButton*, gpointer data) {
    auto* c = static_cast<PushControls*>(data);
    showResult(c->status, push::PushKit::shared().deliverTappedPush(entryText(c->payload)));
}

void onPushSilent(GtkButton*, gpointer data) {
    auto* c = static_cast<PushControls*>(data);
    showResult(c->status, push::PushKit::shared().deliverSilentPush(entryText(c->payload)));
}

void addPush(GtkWidget* box) {
    GtkWidget* s = section(box, "Push");
    auto* c = new PushControls{named(gtk_entry_new(), "push-payload"), named(gtk_label_new(""), "push-status")};
    gtk_entry_set_text(GTK_ENTRY(c->payload), R"({"aps":{"alert":{"title":"通知","body":"测试消息"}}})");
    gtk_box_pack_start(GTK_BOX(s), c->payload, FALSE, FALSE, 0);
    GtkWidget* r = row(s);
    button(r, "push-foreground", "Foreground", G_CALLBACK(onPushForeground), c);
    button(r, "push-tapped", "Tapped", G_CALLBACK(onPushTapped), c);
    button(r, "push-silent", "Silent", G_CALLBACK(onPushSilent), c);
    gtk_box_pack_start(GTK_BOX(s), c->status, FALSE, FALSE, 0);
    g_object_set_data_full(G_OBJECT(c->payload), "controls", c, [](gpointer p) { delete static_cast<PushControls*>(p); });
}

// ---- chat authorisation ------------------------------------------------------------------

struct ChatControls {
    GtkWidget* code;
    GtkWidget* status;
};

void onChatCode(GtkButton*, gpointer data) {
    auto* c = static_cast<ChatControls*>(data);
    showResult(c->status, wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Code, entryText(c->code)));
}

void onChatRefusal(GtkButton*, gpointer data) {
    auto* c = static_cast<ChatControls*>(data);
    showResult(c->status, wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Refusal));
}

void addChat(GtkWidget* box) {
    GtkWidget* s = section(box, "Chat authorisation");
    auto* c = new ChatControls{named(gtk_entry_new(), "chat-code"), named(gtk_label_new(""), "chat-status")};
    gtk_entry_set_text(GTK_ENTRY(c->code), "sim-code");
    gtk_box_pack_start(GTK_BOX(s), c->code, FALSE, FALSE, 0);
    GtkWidget* r = row(s);
    button(r, "chat-agree", "Agree (code)", G_CALLBACK(onChatCode), c);
    button(r, "chat-refuse", "Refuse", G_CALLBACK(onChatRefusal), c);
    gtk_box_pack_start(GTK_BOX(s), c->status, FALSE, FALSE, 0);
    g_object_set_data_full(G_OBJECT(c->code), "controls", c, [](gpointer p) { delete static_cast<ChatControls*>(p); });
}

// ---- photo and video picker -----------------------------------------------------------------

struct PickerControls {
    GtkWidget* count;
    GtkWidget* status;
};

void onPickFolder(GtkFileChooserButton* chooser, gpointer) {
    if (char* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        picker::PhotoLibrary::shared().setFolder(folder);
        g_free(folder);
    }
}

// Picks the first items the picker on screen offers and taps done, as a user would.
void onPick(GtkButton*, gpointer data) {
    auto* c = static_cast<PickerControls*>(data);
    auto current = picker::ImagePickerController::current();
    if (!current) {
        gtk_label_set_text(GTK_LABEL(c->status), "no picker on screen");
        return;
    }
    auto offered = current->pickableAssets();
    auto n = std::size_t(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(c->count)));
    offered.resize(std::min(n, offered.size()));
    showResult(c->status, current->pickAndFinish(offered));
}

void addPicker(GtkWidget* box) {
    GtkWidget* s = section(box, "Photos and videos");
    GtkWidget* folder = named(gtk_file_chooser_button_new("Library folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER),
                              "picker-folder");
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(folder), picker::PhotoLibrary::shared().folder().c_str());
    g_signal_connect(folder, "file-set", G_CALLBACK(onPickFolder), nullptr);
    gtk_box_pack_start(GTK_BOX(s), folder, FALSE, FALSE, 0);
    auto* c = new PickerControls{named(gtk_spin_button_new_with_range(1, 9, 1), "picker-count"),
                                 named(gtk_label_new(""), "picker-status")};
    GtkWidget* r = row(s);
    gtk_box_pack_start(GTK_BOX(r), c->count, FALSE, FALSE, 0);
    button(r, "picker-pick", "Pick the first and finish", G_CALLBACK(onPick), c);
    gtk_box_pack_start(GTK_BOX(s), c->status, FALSE, FALSE, 0);
    g_object_set_data_full(G_OBJECT(c->count), "controls", c, [](gpointer p) { delete static_cast<PickerControls*>(p); });
}

}  // namespace

void addSidePanelControls(GtkWidget* box) {
    addNetwork(box);
    addPush(box);
    addChat(box);
    addPicker(box);
}

GtkWidget* findNamed(GtkWidget* root, const std::string& name) {
    if (!root) return nullptr;
    if (name == gtk_widget_get_name(root)) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = nullptr;
    for (GList* l = children; l && !found; l = l->next) found = findNamed(GTK_WIDGET(l->data), name);
    g_list_free(children);
    return found;
}

}  // namespace host

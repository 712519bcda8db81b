/*
 * Builds a side panel of GTK controls that steer the simulated services a user would meet on a
 * phone: network reachability, push delivery, chat authorisation, location, the photo picker, the
 * camera and its permissions, and sharing. Each add function builds one framed section and packs
 * it into the given box. Where several buttons need the same controls, a heap struct is handed to
 * them as callback data and freed with one of its widgets through g_object_set_data_full. Every
 * control gets a widget name, and findNamed finds it again by walking the containers. fitSidePanel
 * sizes the panel's scroller once the panel is built.
 */
#include "platform/host/SidePanel.h"

#include <algorithm>
#include <string>

#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"
#include "platform/kits/location/LocationManager.h"
#include "platform/kits/photos/PhotoAlbum.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/OutsidePictures.h"
#include "platform/kits/scan/ScanKit.h"
#include "platform/kits/share/ShareKit.h"
#include "platform/kits/push/PushKit.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/net/Reachability.h"

namespace host {

namespace {

// Every control has a name, so tests find it as a user would by its label.
GtkWidget* named(GtkWidget* w, const char* name) {
    // The name set here is what findNamed compares against, so two controls with one name would
    // make it find only the first.
    gtk_widget_set_name(w, name);
    return w;
}

// Returns the inner vertical box, not the frame, so callers pack their rows inside the titled
// frame; the frame itself takes no extra height in the outer box.
GtkWidget* section(GtkWidget* box, const char* title) {
    GtkWidget* frame = gtk_frame_new(title);
    GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(inner), 4);
    gtk_container_add(GTK_CONTAINER(frame), inner);
    gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
    return inner;
}

// A horizontal row inside a section, packed without growing, so sections stay as short as their
// contents.
GtkWidget* row(GtkWidget* box) {
    GtkWidget* r = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_pack_start(GTK_BOX(box), r, FALSE, FALSE, 0);
    return r;
}

// Buttons are packed with expand and fill, so those in one row share its width equally; `data`
// reaches the click handler unchanged.
GtkWidget* button(GtkWidget* box, const char* name, const char* label, GCallback onClick, gpointer data) {
    GtkWidget* b = named(gtk_button_new_with_label(label), name);
    g_signal_connect(b, "clicked", onClick, data);
    gtk_box_pack_start(GTK_BOX(box), b, TRUE, TRUE, 0);
    return b;
}

// Copies the text into a std::string, because the entry keeps ownership of the buffer it returns.
std::string entryText(GtkWidget* entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

void showResult(GtkWidget* status, bool ok) { gtk_label_set_text(GTK_LABEL(status), ok ? "delivered" : "refused"); }

// ---- network -------------------------------------------------------------------------

void onNetwork(GtkSwitch*, GParamSpec*, gpointer data) {
    // `data` is the switch itself, passed at the connect below. On clears the override, so real
    // reachability applies; off forces NotReachable.
    bool on = gtk_switch_get_active(GTK_SWITCH(data));
    net::Reachability::shared().setOverride(on ? std::nullopt
                                               : std::optional<net::Reachability::Status>(
                                                     net::Reachability::Status::NotReachable));
}

void addNetwork(GtkWidget* box) {
    GtkWidget* r = row(section(box, "Network"));
    gtk_box_pack_start(GTK_BOX(r), gtk_label_new("Connected"), FALSE, FALSE, 0);
    GtkWidget* s = named(gtk_switch_new(), "network");
    // Set before the handler is connected, so building the panel sets no override.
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
    // Foreground delivery returns an optional; the press counts as delivered when it holds a
    // value.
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
    // One struct serves all three buttons; they read the payload entry's text at the moment of the
    // press.
    auto* c = new PushControls{named(gtk_entry_new(), "push-payload"), named(gtk_label_new(""), "push-status")};
    gtk_entry_set_text(GTK_ENTRY(c->payload), R"({"aps":{"alert":{"title":"通知","body":"测试消息"}}})");
    gtk_box_pack_start(GTK_BOX(s), c->payload, FALSE, FALSE, 0);
    GtkWidget* r = row(s);
    button(r, "push-foreground", "Foreground", G_CALLBACK(onPushForeground), c);
    button(r, "push-tapped", "Tapped", G_CALLBACK(onPushTapped), c);
    button(r, "push-silent", "Silent", G_CALLBACK(onPushSilent), c);
    gtk_box_pack_start(GTK_BOX(s), c->status, FALSE, FALSE, 0);
    // The struct is deleted when the payload entry drops its data, so the buttons' pointer stays
    // good only while that entry lives.
    g_object_set_data_full(G_OBJECT(c->payload), "controls", c, [](gpointer p) { delete static_cast<PushControls*>(p); });
}

// ---- chat authorisation ------------------------------------------------------------------

struct ChatControls {
    GtkWidget* code;
    GtkWidget* status;
};

void onChatCode(GtkButton*, gpointer data) {
    auto* c = static_cast<ChatControls*>(data);
    // Agreeing sends the entry's text as the code; refusing sends none.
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
    // Null when nothing is chosen; the returned string is newly allocated, hence the g_free.
    if (char* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        picker::PhotoLibrary::shared().setFolder(folder);
        g_free(folder);
    }
}

// Picks the first items the picker on screen offers and taps done, as a user would.
void onPick(GtkButton*, gpointer data) {
    auto* c = static_cast<PickerControls*>(data);
    // There may be no picker on screen when the button is pressed, so this is checked first.
    auto current = picker::ImagePickerController::current();
    if (!current) {
        gtk_label_set_text(GTK_LABEL(c->status), "no picker on screen");
        return;
    }
    auto offered = current->pickableAssets();
    // The spin button keeps n between 1 and 9. With n = 3 and 2 items offered, both are picked;
    // with n = 2 and 5 offered, only the first two are.
    auto n = std::size_t(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(c->count)));
    offered.resize(std::min(n, offered.size()));
    showResult(c->status, current->pickAndFinish(offered));
}

void addPicker(GtkWidget* box) {
    GtkWidget* s = section(box, "Photos and videos");
    GtkWidget* folder = named(gtk_file_chooser_button_new("Library folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER),
                              "picker-folder");
    // A phone's album is always there: a first start makes the empty folder, so the list
    // names it and the camera's shots land in the folder it names.
    const std::string album = picker::PhotoLibrary::shared().folder();
    // The folder is made before the chooser is pointed at it, so the chooser can show a folder
    // that did not exist before the first start.
    foundation::makeDirs(album);
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(folder), album.c_str());
    g_signal_connect(folder, "file-set", G_CALLBACK(onPickFolder), nullptr);
    gtk_box_pack_start(GTK_BOX(s), folder, FALSE, FALSE, 0);
    // The count goes from 1 to 9 in whole steps, so a pick never asks for zero items.
    auto* c = new PickerControls{named(gtk_spin_button_new_with_range(1, 9, 1), "picker-count"),
                                 named(gtk_label_new(""), "picker-status")};
    GtkWidget* r = row(s);
    gtk_box_pack_start(GTK_BOX(r), c->count, FALSE, FALSE, 0);
    button(r, "picker-pick", "Pick the first and finish", G_CALLBACK(onPick), c);
    gtk_box_pack_start(GTK_BOX(s), c->status, FALSE, FALSE, 0);
    g_object_set_data_full(G_OBJECT(c->count), "controls", c, [](gpointer p) { delete static_cast<PickerControls*>(p); });
}

// ---- location ---------------------------------------------------------------------------

struct LocationControls {
    GtkWidget* latitude;
    GtkWidget* longitude;
    GtkWidget* status;
};

void onLocationFix(GtkButton*, gpointer data) {
    auto* c = static_cast<LocationControls*>(data);
    location::Coordinate fix{gtk_spin_button_get_value(GTK_SPIN_BUTTON(c->latitude)),
                             gtk_spin_button_get_value(GTK_SPIN_BUTTON(c->longitude))};
    // Only the coordinates come from the panel; the reverse-geocoded place is always this fixed
    // one.
    location::ReGeocode place;
    place.country = "中国";
    place.province = "北京市";
    place.city = "北京市";
    place.district = "西城区";
    place.street = "西什库大街";
    place.AOIName = "北京市第四中学";
    // A fix carries a coordinate and a place and no error.
    showResult(c->status, location::LocationSimulator::shared().answer(fix, place, std::nullopt));
}

void onLocationError(GtkButton*, gpointer data) {
    auto* c = static_cast<LocationControls*>(data);
    location::LocationError error{location::kErrorLocateFailed, "定位失败"};
    // An error carries neither a coordinate nor a place.
    showResult(c->status, location::LocationSimulator::shared().answer(std::nullopt, std::nullopt, error));
}

void addLocation(GtkWidget* box) {
    GtkWidget* s = section(box, "Location");
    // Spin ranges match valid degrees: latitude from -90 to 90 and longitude from -180 to 180, in
    // steps of 0.0001.
    auto* c = new LocationControls{named(gtk_spin_button_new_with_range(-90, 90, 0.0001), "location-latitude"),
                                   named(gtk_spin_button_new_with_range(-180, 180, 0.0001), "location-longitude"),
                                   named(gtk_label_new(""), "location-status")};
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(c->latitude), 39.9289);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(c->longitude), 116.3729);
    GtkWidget* r = row(s);
    gtk_box_pack_start(GTK_BOX(r), c->latitude, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(r), c->longitude, TRUE, TRUE, 0);
    r = row(s);
    button(r, "location-fix", "Give the location", G_CALLBACK(onLocationFix), c);
    button(r, "location-error", "Give an error", G_CALLBACK(onLocationError), c);
    gtk_box_pack_start(GTK_BOX(s), c->status, FALSE, FALSE, 0);
    // The struct is freed together with the latitude spin button.
    g_object_set_data_full(G_OBJECT(c->latitude), "controls", c, [](gpointer p) { delete static_cast<LocationControls*>(p); });
}

// ---- camera and permissions ------------------------------------------------------------------

// The chosen picture is decoded in the media helper, as every picture from outside the
// application is, after the ones chosen before it: the last picture chosen is the one the
// camera ends up seeing.
void onCameraImage(GtkFileChooserButton* chooser, gpointer status) {
    // Null when the chooser has no file; nothing is decoded then.
    char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (!chosen) return;
    std::string file = chosen;
    g_free(chosen);
    // The old result is cleared at once, so a stale answer is not shown while decoding runs.
    gtk_label_set_text(GTK_LABEL(status), "");
    // The decode answers through a callback, so this reference keeps the label alive until that
    // callback releases it.
    g_object_ref(status);
    picker::decodeOutsidePhotoFile(std::move(file), graphics::Image::kMaxDecodedSide,
                                   [status](std::shared_ptr<graphics::Image> image) {
                                       // A null image means the file could not be decoded: nothing
                                       // reaches the camera, and the label says so.
                                       if (image) scan::ScanManager::shared().showFrame(image);
                                       // The picker's camera sees the same picture.
                                       if (image) picker::ImagePickerController::setCameraImage(image);
                                       gtk_label_set_text(GTK_LABEL(status),
                                                          image ? "shown to the camera" : "not an image");
                                       g_object_unref(status);
                                   });
}

// One switch sets both the current authorisation and the answer a later permission request will
// get.
void onCameraPermission(GtkSwitch* s, GParamSpec*, gpointer) {
    bool grant = gtk_switch_get_active(s);
    scan::Camera::setAuthorizationStatus(grant ? scan::AuthorizationStatus::Authorized
                                               : scan::AuthorizationStatus::Denied);
    scan::Camera::setRequestAnswer(grant);
}

void onPhotosPermission(GtkSwitch* s, GParamSpec*, gpointer) {
    photos::PhotoAlbum::setAuthorizationStatus(gtk_switch_get_active(s) ? photos::AuthorizationStatus::Authorized
                                                                         : photos::AuthorizationStatus::Denied);
}

void addSwitch(GtkWidget* box, const char* name, const char* label, bool on, GCallback changed) {
    GtkWidget* r = row(box);
    gtk_box_pack_start(GTK_BOX(r), gtk_label_new(label), FALSE, FALSE, 0);
    GtkWidget* s = named(gtk_switch_new(), name);
    gtk_switch_set_active(GTK_SWITCH(s), on);
    // No callback data is passed: each handler reads the new state from the switch it is given.
    g_signal_connect(s, "notify::active", changed, nullptr);
    gtk_box_pack_end(GTK_BOX(r), s, FALSE, FALSE, 0);
}

void addCamera(GtkWidget* box) {
    GtkWidget* s = section(box, "Camera and photos");
    GtkWidget* status = named(gtk_label_new(""), "camera-status");
    GtkWidget* image = named(gtk_file_chooser_button_new("Image for the camera", GTK_FILE_CHOOSER_ACTION_OPEN),
                             "camera-image");
    g_signal_connect(image, "file-set", G_CALLBACK(onCameraImage), status);
    gtk_box_pack_start(GTK_BOX(s), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(s), status, FALSE, FALSE, 0);
    // The switch starts on for every status except Denied. The first toggle then turns the status
    // into Authorized or Denied, whatever it was before.
    addSwitch(s, "camera-permission", "Camera allowed", scan::Camera::authorizationStatus() != scan::AuthorizationStatus::Denied,
              G_CALLBACK(onCameraPermission));
    addSwitch(s, "photos-permission", "Photos allowed",
              photos::PhotoAlbum::authorizationStatus() != photos::AuthorizationStatus::Denied,
              G_CALLBACK(onPhotosPermission));
}

// ---- share --------------------------------------------------------------------------------

void onShare(GtkButton* b, gpointer status) {
    // The response state is stored on each button as a pointer-sized integer when the button is
    // made.
    auto state = unsigned(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), "state")));
    // Only the failure answer carries an error message; success and cancel send an empty one.
    showResult(GTK_WIDGET(status), share::ShareSimulator::shared().answer(state, state == share::ResponseStateFail ? "分享失败" : ""));
}

void addShare(GtkWidget* box) {
    GtkWidget* s = section(box, "Share");
    GtkWidget* status = named(gtk_label_new(""), "share-status");
    GtkWidget* r = row(s);
    struct {
        const char* name;
        const char* label;
        unsigned state;
    } answers[] = {{"share-success", "Shared", share::ResponseStateSuccess},
                   {"share-fail", "Failed", share::ResponseStateFail},
                   {"share-cancel", "Cancelled", share::ResponseStateCancel}};
    for (const auto& a : answers) {
        // All three buttons report into one shared status label.
        GtkWidget* b = button(r, a.name, a.label, G_CALLBACK(onShare), status);
        g_object_set_data(G_OBJECT(b), "state", GUINT_TO_POINTER(a.state));
    }
    gtk_box_pack_start(GTK_BOX(s), status, FALSE, FALSE, 0);
}

}  // namespace

// Sections appear in the panel from top to bottom in this call order.
void addSidePanelControls(GtkWidget* box) {
    addNetwork(box);
    addPush(box);
    addChat(box);
    addLocation(box);
    addPicker(box);
    addCamera(box);
    addShare(box);
}

void fitSidePanel(GtkWidget* scroller, GtkWidget* panel) {
    int natural = 0;
    // The panel's natural height, the height it needs to show every section without scrolling.
    gtk_widget_get_preferred_height(panel, nullptr, &natural);
    // As tall as the panel, where the desktop has the room; below that it scrolls, with a
    // bar that shows there is more.
    int room = natural;
    GdkDisplay* display = gtk_widget_get_display(scroller);
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(scroller));
    // Falls back from the window's monitor to the primary one, then to the first one. If none is
    // found, room stays at the natural height.
    GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        // Leaves room for the window's title bar.
        room = std::min(room, area.height - 64);
    }
    // With overlay scrolling off, the scrollbar stays visible instead of showing only on hover, so
    // it is plain there is more below.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
    // Clamped at zero, because a work area under 64 points tall would make room negative.
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), std::max(room, 0));
}

// Searches depth first, checking each widget before its children, and returns the first widget
// whose name matches, or null.
GtkWidget* findNamed(GtkWidget* root, const std::string& name) {
    if (!root) return nullptr;
    if (name == gtk_widget_get_name(root)) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = nullptr;
    // The loop stops once a match is found; only the list is freed, not the widgets it names.
    for (GList* l = children; l && !found; l = l->next) found = findNamed(GTK_WIDGET(l->data), name);
    g_list_free(children);
    return found;
}

}  // namespace host

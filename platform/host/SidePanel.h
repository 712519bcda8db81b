#pragma once

#include <string>

#include <gtk/gtk.h>

namespace host {

// The host's side panel (not a screen of the application): controls that play the outside
// services the kits stand for, through the kits' simulator surfaces, and switch the
// network off and on. Each control carries a widget name.
void addSidePanelControls(GtkWidget* box);

// Opens the panel's scroller as tall as the panel, as far as the desktop's room goes (the
// window grows with it); what does not fit scrolls.
void fitSidePanel(GtkWidget* scroller, GtkWidget* panel);

// The widget under `root` with the given name, or null.
GtkWidget* findNamed(GtkWidget* root, const std::string& name);

}  // namespace host

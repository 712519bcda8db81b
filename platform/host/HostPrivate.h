#pragma once

// The GTK widgets behind the desktop host, for the side panel and the tests.

#include <gtk/gtk.h>

#include "platform/host/HostWindow.h"

namespace host {

// The top-level window.
GtkWidget* toplevel(HostWindow& host);
// The area that stands for the phone's screen (its origin is the screen's).
GtkWidget* screenArea(HostWindow& host);
// The side panel's box of controls (absent without a panel); its controls are built by
// then, also when no frame has been drawn yet.
GtkWidget* panelBox(HostWindow& host);
// For tests that prove a check of the window's pixels: whether the layer over the live
// pages shows what it draws (it always does otherwise); it takes its presses either way.
void showLayerAbovePages(HostWindow& host, bool shown);

}  // namespace host

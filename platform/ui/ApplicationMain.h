#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Application.h"

namespace ui {

// What the system does to the application, in its order. Main thread only.

// The application delegate's launch, then the did-finish-launching notification, then
// becoming active.
bool finishLaunching(const LaunchOptions& options = {});
// Becoming active: state, delegate, notification.
void becomeActive();
// Entering the background: state, delegate, notification.
void enterBackground();
// An address or a universal link handed to the application; false without a delegate.
bool handleOpenURL(const std::string& url);
bool handleUserActivity(const std::string& webpageURL);

// The entry of the application: installs the delegate, launches it on the first turn of
// the main loop, and runs the loop until it quits. Answers the exit status.
int applicationMain(std::shared_ptr<ApplicationDelegate> delegate, const LaunchOptions& options = {});

}  // namespace ui

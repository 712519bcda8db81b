/*
 * Casts the application's delegate to the shell; null when it is not one.
 */
#include "session/AppShell.h"

#include "platform/ui/Application.h"

namespace session {

AppShell* appShell() {
    return dynamic_cast<AppShell*>(ui::Application::shared().delegate().get());
}

}  // namespace session

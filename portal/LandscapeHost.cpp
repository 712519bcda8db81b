/*
 * Finds the landscape flag through the application delegate and maps a flag value to an
 * orientation mask.
 */
#include "portal/LandscapeHost.h"

#include "platform/ui/Application.h"

namespace portal {

LandscapeHost* landscapeHost() {
    // The dynamic_cast yields null when the delegate does not implement LandscapeHost.
    return dynamic_cast<LandscapeHost*>(ui::Application::shared().delegate().get());
}

unsigned supportedOrientationsForLandscape(bool landscape) {
    return landscape ? ui::OrientationMaskLandscapeRight : ui::OrientationMaskPortrait;
}

}  // namespace portal

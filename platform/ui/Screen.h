#pragma once

#include "platform/device/ScreenProfile.h"

namespace ui {

// Screens lay themselves out for the device's profile.
using device::ScreenProfile;
using device::mainScreenProfile;

}  // namespace ui

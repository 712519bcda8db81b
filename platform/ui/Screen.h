#pragma once

namespace ui {

// The device the client pretends to be: points, scale, and the native pixel size that
// follows. Chosen once at start; tests pick one of the profiles.
struct ScreenProfile {
    double width = 375;   // points
    double height = 667;  // points
    double scale = 2;
    double nativeWidth() const { return width * scale; }
    double nativeHeight() const { return height * scale; }
};

inline ScreenProfile& mainScreenProfile() {
    static ScreenProfile profile;
    return profile;
}

}  // namespace ui

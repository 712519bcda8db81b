#pragma once

#include <string>

namespace device {

// The device the client pretends to be: points, scale, and the native pixel size that
// follows. Chosen once at start; tests pick one of the profiles.
struct ScreenProfile {
    double width = 375;   // points
    double height = 667;  // points
    double scale = 2;
    // Safe-area insets of a full-screen window (status bar, home indicator).
    double safeTop = 20;
    double safeBottom = 0;
    // Whether the screen reports a current display mode (its native pixel size).
    bool hasCurrentMode = true;
    std::string name = "375";

    double nativeWidth() const { return width * scale; }
    double nativeHeight() const { return height * scale; }

    // 320 x 568 @2x (640 x 1136 pixels).
    static ScreenProfile width320() { return {320, 568, 2, 20, 0, true, "320"}; }
    // 375 x 667 @2x (750 x 1334 pixels).
    static ScreenProfile width375() { return {375, 667, 2, 20, 0, true, "375"}; }
    // 390 x 844 @3x (1170 x 2532 pixels), with a sensor housing and a home indicator.
    static ScreenProfile width390() { return {390, 844, 3, 47, 34, true, "390"}; }
    // 414 x 736 @3x (1242 x 2208 pixels).
    static ScreenProfile width414() { return {414, 736, 3, 20, 0, true, "414"}; }
    // 414 x 896 @2x (828 x 1792 pixels), with a sensor housing and a home indicator.
    static ScreenProfile width414Tall() { return {414, 896, 2, 48, 34, true, "414-tall"}; }
    // The profile for one of the widths above; the 375 profile for any other width.
    static ScreenProfile forWidth(double w) {
        if (w == 320) return width320();
        if (w == 390) return width390();
        if (w == 414) return width414();
        return width375();
    }
};

inline ScreenProfile& mainScreenProfile() {
    static ScreenProfile profile;
    return profile;
}

}  // namespace device

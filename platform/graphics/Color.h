/*
 * An RGBA colour held as four doubles with straight (not premultiplied) alpha. Static factories
 * build common colours, and `withAlpha` copies one with a new alpha. Equality compares the four
 * components exactly.
 */
#pragma once

#include <string>

namespace graphics {

// An RGBA colour, components 0..1, not premultiplied.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // Channels out of 255.
    static Color rgb255(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    // `white` and `grey` build the same colour, so `white(0.5)` equals `grey(0.5)`. They differ
    // only in that `white` defaults its level to 1.
    static Color white(double w = 1, double a = 1) { return {w, w, w, a}; }
    static Color grey(double w, double a = 1) { return {w, w, w, a}; }
    static Color black(double a = 1) { return {0, 0, 0, a}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color red_() { return {1, 0, 0, 1}; }
    static Color green_() { return {0, 1, 0, 1}; }
    static Color blue_() { return {0, 0, 1, 1}; }
    static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    // The platform's default tint (a system blue).
    static Color systemBlue() { return {0, 122 / 255.0, 1, 1}; }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    // Only alpha is checked. `clear()` and `{1, 0, 0, 0}` are both clear, but they are unequal
    // under `==`.
    bool isClear() const { return alpha == 0; }
    bool operator==(const Color&) const = default;
    std::string description() const;
};

}  // namespace graphics

/*
 * Size arithmetic for the export: orientedBox turns a preset box to the picture's shape, and
 * fittedSize scales the picture into a box.
 */
#include <algorithm>
#include <cmath>

#include "platform/kits/picker/VideoExport.h"

namespace picker {

std::pair<int, int> VideoExporter::fittedSize(double width, double height, int maxWidth, int maxHeight) {
    if (width <= 0 || height <= 0) return {2, 2};
    const double f = std::min({1.0, maxWidth / width, maxHeight / height});
    // Nearest even side, but never past the box or the original.
    auto even = [](double v, double limit) {
        const int cap = std::max(2, int(std::floor(limit / 2 + 1e-6)) * 2);
        return std::clamp(int(std::lround(v / 2)) * 2, 2, cap);
    };
    // For example, 7 x 5 into 960 x 540: f is 1, so 7 rounds to 8 and 5 to 6, then the caps of 6
    // and 4 give 6 x 4.
    return {even(width * f, std::min<double>(maxWidth, width)), even(height * f, std::min<double>(maxHeight, height))};
}

std::pair<int, int> VideoExporter::orientedBox(double width, double height, int maxWidth, int maxHeight) {
    const bool portrait = height > width;
    // A square picture counts as landscape; 1080 x 1920 with a 960 x 540 preset gets 540 x 960.
    if (portrait == (maxHeight > maxWidth)) return {maxWidth, maxHeight};
    return {maxHeight, maxWidth};
}

}  // namespace picker

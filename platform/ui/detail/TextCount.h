#pragma once

// Internal to platform/ui: what measuring texts cost, counted.

#include <cstddef>

namespace ui {

// Texts pango laid out to measure them so far; a size taken from those kept is not counted.
std::size_t textLayoutsMeasured();

}  // namespace ui

#include "platform/ui/PangoMeasurer.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/ui/Text.h"

namespace ui {

text::Size PangoTextMeasurer::measure(std::string_view utf8, const text::FontDescription& font,
                                      text::Size limit) const {
    Font f{font.family, font.size > 0 ? font.size : 17, font.bold};
    Size s = measureText(std::string(utf8), f, limit.width > 0 ? limit.width : 0, 0);
    if (limit.height > 0) s.height = std::min(s.height, limit.height);
    return {s.width, s.height};
}

void installPangoTextMeasurer() { text::setTextMeasurer(std::make_shared<PangoTextMeasurer>()); }

}  // namespace ui

#pragma once

#include "platform/text/TextMeasure.h"

namespace ui {

// The process-wide text measurer backed by pango (installed when the application
// object is first used; call it yourself to install it earlier).
class PangoTextMeasurer final : public text::TextMeasurer {
public:
    text::Size measure(std::string_view utf8, const text::FontDescription& font, text::Size limit) const override;
};

void installPangoTextMeasurer();

}  // namespace ui

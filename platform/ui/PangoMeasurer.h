#pragma once

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/text/TextMeasure.h"

namespace ui {

// The process-wide text measurer backed by pango (installed when the application
// object is first used; call it yourself to install it earlier). A text measured once in a
// font within a limit is not measured again: screens ask for the same sizes on every
// layout. Any thread.
class PangoTextMeasurer final : public text::TextMeasurer {
public:
    text::Size measure(std::string_view utf8, const text::FontDescription& font, text::Size limit) const override;

private:
    using Key = std::tuple<std::string, std::string, double, bool, double, double>;
    // Bounded: emptied when full.
    static constexpr std::size_t kKept = 512;
    mutable std::mutex mutex_;
    mutable std::map<Key, text::Size> kept_;
};

void installPangoTextMeasurer();

}  // namespace ui

/*
 * Measures UTF-8 text with measureText and memoises each size under the text, family, size,
 * boldness and both limits. The mutex is held only for the lookup and the store, so two threads
 * can measure the same key at once. Once 512 sizes are held, the whole map is dropped.
 */
#include "platform/ui/PangoMeasurer.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/ui/Text.h"

namespace ui {

text::Size PangoTextMeasurer::measure(std::string_view utf8, const text::FontDescription& font,
                                      text::Size limit) const {
    Key key{std::string(utf8), font.family, font.size, font.bold, limit.width, limit.height};
    {
        std::lock_guard lock(mutex_);
        if (auto it = kept_.find(key); it != kept_.end()) return it->second;
    }
    // A font size of zero or less is measured as 17, and a non-positive width limit is passed as
    // 0.
    Font f{font.family, font.size > 0 ? font.size : 17, font.bold};
    Size s = measureText(std::string(utf8), f, limit.width > 0 ? limit.width : 0, 0);
    if (limit.height > 0) s.height = std::min(s.height, limit.height);
    const text::Size out{s.width, s.height};
    std::lock_guard lock(mutex_);
    if (kept_.size() >= kKept) kept_.clear();
    kept_.emplace(std::move(key), out);
    return out;
}

void installPangoTextMeasurer() { text::setTextMeasurer(std::make_shared<PangoTextMeasurer>()); }

}  // namespace ui

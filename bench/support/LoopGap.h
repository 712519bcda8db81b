#pragma once

#include <glib.h>

#include <algorithm>
#include <functional>

#include "platform/foundation/RunLoop.h"

namespace benchsupport {

// The main loop's longest gap between the ticks of a 1 ms timer while it runs until
// `finished` or for `seconds` at most, in seconds; `start` is posted to it first. A stall
// still going when the watch ends counts too.
inline double longestGapUntil(const std::function<void()>& start, const std::function<bool()>& finished,
                              double seconds = 600) {
    struct Ticker {
        gint64 last = 0, longest = 0;
    } t;
    t.last = g_get_monotonic_time();
    const guint id = g_timeout_add(1, [](gpointer data) -> gboolean {
        auto* t = static_cast<Ticker*>(data);
        const gint64 now = g_get_monotonic_time();
        t->longest = std::max(t->longest, now - t->last);
        t->last = now;
        return G_SOURCE_CONTINUE;
    }, &t);
    if (start) foundation::post(start);
    foundation::MainLoop::shared().runUntil(finished, seconds);
    g_source_remove(id);
    t.longest = std::max(t.longest, g_get_monotonic_time() - t.last);
    return double(t.longest) / 1e6;
}

}  // namespace benchsupport

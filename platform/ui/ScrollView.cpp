/*
 * Scrolling here is a move of the view's bounds origin. setContentOffset rewrites the bounds,
 * calls the didScroll hook, asks for layout and tells the delegate, and every other method here
 * ends in it. dragTo and scrollRectToVisible first clamp their target between minus the leading
 * insets and maximumContentOffset. dragTo then snaps to whole pages when paging is on. The
 * animated form moves at once and reports the animation's end 0.3 seconds later through the run
 * loop.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"

namespace ui {

ScrollView::ScrollView() { setClipsToBounds(true); }
ScrollView::ScrollView(const Rect& frame) : ScrollView() { setFrame(frame); }

void ScrollView::setContentOffset(Point p) {
    // An equal offset returns early, so the delegate hears scrollViewDidScroll only for real
    // moves.
    if (p == contentOffset()) return;
    Rect b = bounds();
    setBounds({p, b.size});
    didScroll();
    setNeedsLayout();
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point p, bool animated) {
    setContentOffset(p);
    if (animated) {
        // The timer holds only a weak pointer, so the view may be freed before it fires; the
        // lambda then does nothing.
        std::weak_ptr<View> weak = weak_from_this();
        foundation::after(0.3, [weak] {
            if (auto v = weak.lock()) {
                auto* s = static_cast<ScrollView*>(v.get());
                if (auto d = s->delegate_.lock()) d->scrollViewDidEndScrollingAnimation(*s);
            }
        });
    }
}

Point ScrollView::maximumContentOffset() const {
    Size b = bounds().size;
    // Example: content height 1000, bottom inset 20 and bounds height 400 give y = 620. Content
    // shorter than the view yields minus the top inset, so the allowed range never inverts.
    return {std::max(-inset_.left, contentSize_.width + inset_.right - b.width),
            std::max(-inset_.top, contentSize_.height + inset_.bottom - b.height)};
}

void ScrollView::dragTo(Point offset) {
    if (!scrollEnabled_) return;
    // keep holds the view alive while the delegate callbacks below run.
    auto keep = weak_from_this().lock();
    auto d = delegate_.lock();
    if (d) d->scrollViewWillBeginDragging(*this);
    Point mx = maximumContentOffset();
    Point p{std::clamp(offset.x, -inset_.left, mx.x), std::clamp(offset.y, -inset_.top, mx.y)};
    setContentOffset(p);
    if (d) d->scrollViewDidEndDragging(*this, paging_);
    if (paging_) {
        Size page = bounds().size;
        Point snapped{page.width > 0 ? std::round(p.x / page.width) * page.width : p.x,
                      page.height > 0 ? std::round(p.y / page.height) * page.height : p.y};
        // Snapping clamps to 0 rather than to the negative inset. Example: page width 320 and p.x
        // 500 round to 2 pages, 640, which is then clamped to mx.x.
        snapped.x = std::clamp(snapped.x, 0.0, std::max(0.0, mx.x));
        snapped.y = std::clamp(snapped.y, 0.0, std::max(0.0, mx.y));
        setContentOffset(snapped);
        if (d) d->scrollViewDidEndDecelerating(*this);
    }
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Rect b = bounds();
    Point o = b.origin;
    if (r.minY() < b.minY()) o.y = r.minY();
    // When the rect is taller than the view, the bottom edge wins, because this test runs after
    // the top one.
    if (r.maxY() > b.maxY()) o.y = r.maxY() - b.height();
    if (r.minX() < b.minX()) o.x = r.minX();
    if (r.maxX() > b.maxX()) o.x = r.maxX() - b.width();
    Point mx = maximumContentOffset();
    o.x = std::clamp(o.x, -inset_.left, mx.x);
    o.y = std::clamp(o.y, -inset_.top, mx.y);
    setContentOffset(o, animated);
}

}  // namespace ui

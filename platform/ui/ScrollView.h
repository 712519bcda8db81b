/*
 * Declares a view that scrolls by moving its bounds origin over a content size, with insets,
 * paging and a delegate told of scrolls and drags. The delegate is held weakly, and each of its
 * hooks does nothing by default, so a delegate overrides only the ones it needs. The content size
 * and inset setters only store their values; the current offset is not clamped again when they
 * change.
 */
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace ui {

class ScrollView;

// Scroll events arrive in the order dragTo makes them: WillBeginDragging, DidScroll,
// DidEndDragging, then with paging possibly a second DidScroll and DidEndDecelerating.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*decelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

// A view whose bounds origin is the content offset over a content size.
class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);
    std::string className() const override { return "ScrollView"; }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s) { contentSize_ = s; }
    // The offset is the bounds origin itself, so setting the bounds directly also moves it, with
    // no delegate call.
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point p);
    void setContentOffset(Point p, bool animated);
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets e) { inset_ = e; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    std::weak_ptr<ScrollViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }

    // The largest offset the content allows.
    Point maximumContentOffset() const;
    // A user drag to `offset` (clamped); paging snaps to the nearest page. Does
    // nothing when scrolling is off.
    void dragTo(Point offset);
    void scrollRectToVisible(const Rect& r, bool animated);

protected:
    // Called by setContentOffset after the bounds move and before layout is requested and the
    // delegate is told; subclasses react to scrolling here.
    virtual void didScroll() {}

private:
    Size contentSize_;
    EdgeInsets inset_;
    bool paging_ = false;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool showsH_ = true;
    bool showsV_ = true;
    // Weak: the scroll view never keeps its delegate alive, and a freed delegate just stops
    // getting calls.
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace ui

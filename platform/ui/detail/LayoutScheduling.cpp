#include "platform/ui/detail/LayoutScheduling.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Layout.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/detail/Internal.h"
#include "platform/ui/detail/LayoutRecord.h"

namespace ui {

namespace {
std::uint64_t gGeneration = 1;
bool gApplying = false;
bool gWholeGroups = false;

View& rootOf(View& v) {
    View* r = &v;
    while (r->superview()) r = r->superview();
    return *r;
}
}  // namespace

void layout::setApplying(bool applying) { gApplying = applying; }
bool layout::wholeGroups() { return gWholeGroups; }

std::uint64_t View::Internal::layoutGeneration() { return gGeneration; }

void View::Internal::pend(View& v) {
    if (gApplying) return;
    View& root = rootOf(v);
    if (!root.pendingList_) root.pendingList_ = std::make_shared<LayoutPending>();
    if (v.pendingIn_ == root.pendingList_) return;
    unpend(v);  // waiting under the root it had before
    v.pendingIn_ = root.pendingList_;
    v.pendingIndex_ = int(v.pendingIn_->views.size());
    v.pendingIn_->views.push_back(&v);
}

void View::Internal::unpend(View& v) {
    if (!v.pendingIn_) return;
    auto& views = v.pendingIn_->views;
    View* last = views.back();
    views[std::size_t(v.pendingIndex_)] = last;
    last->pendingIndex_ = v.pendingIndex_;
    views.pop_back();
    v.pendingIndex_ = -1;
    v.pendingIn_.reset();
}

void View::Internal::structureChanged(View& v) {
    View& root = rootOf(v);
    if (root.layoutCache_) root.layoutCache_->stale = true;
}

void View::Internal::geometryChanged(View& v) {
    if (gApplying) return;
    v.layoutTouched_ = true;
    pend(v);
}

void View::Internal::invalidateLayout(View& v) {
    v.layoutTouched_ = true;
    intrinsicChanged(v);
}

void View::Internal::intrinsicChanged(View& v) {
    ++gGeneration;
    v.contentTouched_ = true;
    pend(v);
    v.setNeedsDisplay();
    v.needsLayout_ = true;
    if (v.superview_) {
        v.superview_->needsLayout_ = true;
        pend(*v.superview_);
    }
    scheduleLayout(v);
}

std::pair<bool, bool> View::Internal::intrinsicMoved(const View& v) {
    if (!v.layoutIntrinsicKnown_[0] || !v.layoutIntrinsicKnown_[1]) return {true, true};
    return {v.intrinsicContentSize().width != v.layoutIntrinsic_[0],
            v.intrinsicContentSizeForWidth(v.layoutIntrinsicWidth_).height != v.layoutIntrinsic_[1]};
}

void View::Internal::scheduleLayout(View& v) {
    Window* w = v.window();
    if (!w || w->layoutScheduled_) return;
    auto weak = std::weak_ptr<View>(w->weak_from_this());
    if (weak.expired()) return;
    w->layoutScheduled_ = true;
    foundation::post([weak] {
        if (auto win = weak.lock()) {
            static_cast<Window*>(win.get())->layoutScheduled_ = false;
            win->layoutIfNeeded();
        }
    });
}

namespace {

void runLayoutSubviews(View& v) {
    ViewController* vc = View::Internal::controller(v);
    if (vc) vc->viewWillLayoutSubviews();
    v.layoutSubviews();
    if (vc) vc->viewDidLayoutSubviews();
    View::Internal::setNeedsLayoutFlag(v, false);
    auto subs = v.subviews();
    for (auto& s : subs) runLayoutSubviews(*s);
}

}  // namespace

// The tree's shape or constraints changed (or it was never laid out): the record is taken
// again, the groups that changed are solved and every view of the tree is laid out.
void View::Internal::fullPass(View& root) {
    if (!root.layoutCache_) root.layoutCache_ = std::make_shared<LayoutCache>();
    auto cache = root.layoutCache_;
    cache->build(root);
    std::vector<View*> moved;
    if (cache->anyDirty()) cache->solve(moved);
    runLayoutSubviews(root);
}

// Only what changed since the last pass: the groups of the changed views are solved, and
// layoutSubviews runs, in tree order, on the changed and moved views and the views under
// them. Returns false when nothing of this tree changed.
bool View::Internal::partialPass(View& root) {
    auto cache = root.layoutCache_;
    // Kept in the record for their room: taken before any layoutSubviews, which may pass again.
    std::vector<View*>& changed = cache->changedViews;
    std::vector<View*>& moved = cache->movedViews;
    changed.clear();
    moved.clear();
    if (root.pendingList_) {
        // Only this tree's own list; a view that left the tree since waits no more here (its
        // new tree lays it out whole).
        auto list = root.pendingList_;
        while (!list->views.empty()) {
            View* v = list->views.back();
            unpend(*v);
            if (&rootOf(*v) == &root) changed.push_back(v);
        }
    }
    if (changed.empty()) return false;
    cache->beginTouches();
    for (View* v : changed) {
        const bool touched = std::exchange(v->layoutTouched_, false);
        const bool content = std::exchange(v->contentTouched_, false);
        const int n = cache->nodeOf(v);
        if (n < 0) continue;
        if (touched) {
            cache->touch(n);
        } else if (content) {
            auto [width, height] = intrinsicMoved(*v);
            if (width || height) cache->touchIntrinsic(n, width, height);
        }
    }
    if (cache->anyDirty()) cache->solve(moved);
    changed.insert(changed.end(), moved.begin(), moved.end());
    // The topmost of them, in tree order, each laid out with everything under it.
    std::vector<std::pair<int, std::shared_ptr<View>>> tops;
    for (View* v : changed) v->layoutMark_ = true;
    for (View* v : changed) {
        bool under = false;
        for (View* up = v->superview(); up && !under; up = up->superview()) under = up->layoutMark_;
        if (!under) tops.emplace_back(cache->nodeOf(v), v->shared_from_this());
    }
    for (View* v : changed) v->layoutMark_ = false;
    std::sort(tops.begin(), tops.end(), [](auto& a, auto& b) { return a.first < b.first; });
    tops.erase(std::unique(tops.begin(), tops.end(), [](auto& a, auto& b) { return a.second == b.second; }),
               tops.end());
    for (auto& [index, view] : tops) {
        // An earlier view's layoutSubviews may have taken it out of the tree.
        if (&rootOf(*view) == &root) runLayoutSubviews(*view);
    }
    return true;
}

void layoutTree(View& root) {
    auto keep = root.weak_from_this().lock();
    for (int pass = 0; pass < 4; ++pass) {
        std::uint64_t before = View::Internal::layoutGeneration();
        if (View::Internal::needsFullPass(root)) {
            View::Internal::fullPass(root);
        } else if (!View::Internal::partialPass(root)) {
            break;
        }
        if (View::Internal::layoutGeneration() == before) break;
    }
}

std::vector<const View*> View::Internal::solvedInLastPass(const View& root) {
    return root.layoutCache_ ? root.layoutCache_->lastSolved() : std::vector<const View*>{};
}

void View::Internal::solveGroupsWhole(bool whole) { gWholeGroups = whole; }

View::Internal::SolverCount View::Internal::solverCount(const View& root) {
    if (!root.layoutCache_) return {};
    const auto c = root.layoutCache_->solverCount();
    return {c.rounds, c.rows, c.largest};
}

bool View::Internal::needsFullPass(const View& root) { return !root.layoutCache_ || root.layoutCache_->stale; }

}  // namespace ui

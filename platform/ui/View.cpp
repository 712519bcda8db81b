/*
 * A view tree whose geometry is stored as bounds, centre and transform, with the frame derived
 * from them. Each geometry or colour setter, inside an animation block, records an entry through
 * recordAnimation, reading the current Transaction from the stack that animate, addKeyframe and
 * performWithoutAnimation push; the presentation getters read the in-flight values back. Subview
 * changes keep raw superview pointers, report to the layout internals and send move callbacks,
 * while constraints owned by one view are also listed in referencedBy_ on the view they name, so
 * destroying either side can unlink them. Hit testing and point conversion walk the tree through
 * toSuper and fromSuper.
 */
#include "platform/ui/View.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Window.h"
#include "platform/ui/detail/Animation.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

// One clock for all animation start times, taken from the main run loop.
double animationNow() { return foundation::MainLoop::shared().now(); }

namespace {
// A single function-local handler shared by all views.
std::function<void()>& displayHandler() {
    static std::function<void()> handler;
    return handler;
}
}  // namespace

void setDisplayHandler(std::function<void()> handler) { displayHandler() = std::move(handler); }

// Any view's redraw request calls the same handler; with none set it does nothing.
void View::setNeedsDisplay() const {
    if (auto& h = displayHandler()) h();
}

namespace {
// Names listed here are never added by registerClassName.
const std::vector<std::string>& platformClassNames() {
    static const std::vector<std::string> names = {"View", "Label", "Button", "ImageView", "Window", "ViewController",
                                                   "NavigationController", "TabBarController", "SplitViewController",
                                                   "AlertController"};
    return names;
}
std::vector<std::string>& programClassNames() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

// Keeps first-registration order and ignores duplicates and platform names.
void registerClassName(const std::string& name) {
    const auto& p = platformClassNames();
    auto& n = programClassNames();
    if (std::find(p.begin(), p.end(), name) == p.end() && std::find(n.begin(), n.end(), name) == n.end()) {
        n.push_back(name);
    }
}

// The platform's own classes are never listed as the program's.
std::vector<std::string> registeredClassNames() { return programClassNames(); }

// __cxa_demangle returns a malloc'd buffer or null; on failure the raw type name is used. Only the
// part after the last "::" is returned, so "ui::TextField" gives "TextField".
std::string demangledClassName(const std::type_info& info) {
    int status = 0;
    char* d = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && d) ? d : info.name();
    std::free(d);
    auto pos = name.rfind("::");
    return pos == std::string::npos ? name : name.substr(pos + 2);
}

void View::recordAnimation(int property, const std::vector<double>& shown, const std::vector<double>& model,
                           const std::vector<double>& to) {
    Transaction* t = currentTransaction();
    // Key frames chain from the value the previous frame set; others start from what
    // is on screen.
    const std::vector<double>& from = (t && (t->relStart > 0 || t->relDuration < 1)) ? model : shown;
    // A value equal to the start records no entry and does not join the group.
    if (!t || from == to) return;
    // A view not owned by a shared_ptr gets nothing recorded.
    auto self = weak_from_this().lock();
    if (!self) return;
    auto e = std::make_shared<ViewAnimationEntry>();
    e->property = property;
    e->from = from;
    e->to = to;
    double now = animationNow();
    // Example: duration 2, delay 0.5, keyframe relStart 0.25 and relDuration 0.5 give a start of
    // now + 1.0 and a duration of 1.0.
    e->start = now + t->delay + t->duration * t->relStart;
    e->duration = t->duration * t->relDuration;
    // Only option bits 16 and 17 are kept as the curve.
    e->curve = t->options & (3u << 16);
    e->spring = t->spring;
    e->damping = t->damping;
    e->group = t->group;
    e->groupId = t->group.get();
    animations_.push_back(e);
    setNeedsDisplay();
    // Each view is listed once per group, however many properties it animates.
    bool known = false;
    for (auto& w : t->group->views) {
        if (w.lock() == self) known = true;
    }
    if (!known) t->group->views.push_back(self);
}

// ---- View --------------------------------------------------------------------------

View::View() : layer_(*this) {}

View::View(const Rect& frame) : layer_(*this) { setFrame(frame); }

View::~View() {
    // Dropped from the pending-layout set so later layout passes never visit freed memory.
    View::Internal::unpend(*this);
    // Children may outlive this view elsewhere, so their back-pointers must not dangle.
    for (auto& c : subviews_) c->superview_ = nullptr;
    // Constraints that named this view stop counting: their views are laid out again.
    for (Constraint* c : referencedBy_) {
        // Constraints whose owner already cleared first_ are skipped; the others mark their owner
        // for relayout before secondGone.
        if (!c->first_) continue;
        View::Internal::structureChanged(*c->first_);
        View::Internal::geometryChanged(*c->first_);
        c->secondGone();
    }
    // Owned constraints are removed from the views they name, so those views' referencedBy_ lists
    // hold no dangling pointers, and first_ is nulled for anyone still sharing them.
    for (auto& c : constraints_) {
        if (c->second_ && c->second_ != this) {
            auto& refs = c->second_->referencedBy_;
            refs.erase(std::remove(refs.begin(), refs.end(), c.get()), refs.end());
        }
        c->first_ = nullptr;
    }
    for (auto& g : gestures_) GestureRecognizer::Internal::setView(*g, nullptr);
}

std::string View::className() const { return demangledClassName(typeid(*this)); }

Rect View::frame() const {
    Size s = bounds_.size;
    // Example: centre (50,40) and size 20x10 give frame (40,35,20,10).
    if (transform_.isIdentity()) return {center_.x - s.width / 2, center_.y - s.height / 2, s.width, s.height};
    // Bounding box of the transformed bounds around the centre.
    Point corners[4] = {{-s.width / 2, -s.height / 2}, {s.width / 2, -s.height / 2}, {-s.width / 2, s.height / 2},
                        {s.width / 2, s.height / 2}};
    // With a transform the frame is the bounding box of the four transformed corners; a 90°
    // rotation of 20x10 gives a 10x20 box around the centre.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (auto& c : corners) {
        Point p = transform_.apply(c);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return {center_.x + x0, center_.y + y0, x1 - x0, y1 - y0};
}

void View::setFrame(const Rect& f) {
    Size s = f.size;
    if (!transform_.isIdentity()) {
        // Like the phone platform: with a transform the frame is not well defined; keep
        // the bounds size and move the centre.
        s = bounds_.size;
    }
    // The bounds origin is kept; only size and centre change.
    setBounds({bounds_.origin, s});
    setCenter({f.x() + f.width() / 2, f.y() + f.height() / 2});
}

void View::setBounds(const Rect& b) {
    if (b == bounds_) return;
    // Outside an animation block nothing is recorded, and the values need not be packed.
    if (currentTransaction()) {
        // recordAnimation gets the on-screen value, the model value and the target, and chooses
        // which one to start from.
        recordAnimation(kBounds, pack(View::Internal::presentationBounds(*this)), pack(bounds_), pack(b));
    }
    bool sizeChanged = b.size != bounds_.size;
    bounds_ = b;
    View::Internal::geometryChanged(*this);
    setNeedsDisplay();
    // Only a size change triggers layout; an origin change, as in scrolling, only redraws.
    if (sizeChanged) setNeedsLayout();
    if (superview_ && sizeChanged) View::Internal::scheduleLayout(*this);
}

void View::setCenter(Point c) {
    if (c == center_) return;
    if (currentTransaction()) recordAnimation(kCenter, pack(presentationCenter()), pack(center_), pack(c));
    center_ = c;
    View::Internal::geometryChanged(*this);
    setNeedsDisplay();
}

void View::setTransform(const Transform& t) {
    if (t == transform_) return;
    if (currentTransaction()) recordAnimation(kTransform, pack(presentationTransform()), pack(transform_), pack(t));
    transform_ = t;
    View::Internal::geometryChanged(*this);
    setNeedsDisplay();
}

void View::setAlpha(double a) {
    if (a == alpha_) return;
    if (currentTransaction()) recordAnimation(kAlpha, {presentationAlpha()}, {alpha_}, {a});
    alpha_ = a;
    setNeedsDisplay();
}

void View::setBackgroundColor(std::optional<Color> c) {
    // Recorded only when both old and new colours exist and differ; going to or from no colour
    // switches at once. The model colour is passed as both the shown and the model value.
    if (c && backgroundColor_ && *c != *backgroundColor_ && currentTransaction()) {
        recordAnimation(kBackground, pack(*backgroundColor_), pack(*backgroundColor_), pack(*c));
    }
    backgroundColor_ = std::move(c);
    setNeedsDisplay();
}

Color View::tintColor() const {
    // The nearest tint on the chain from this view up wins; systemBlue is used if none is set.
    for (const View* v = this; v; v = v->superview_) {
        if (v->tintColor_) return *v->tintColor_;
    }
    return Color::systemBlue();
}

void View::addSubview(std::shared_ptr<View> view) {
    if (!view || view.get() == this) return;
    insertSubview(std::move(view), subviews_.size());
}

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
    if (!view || view.get() == this) return;
    // Taken before the move so a change of window can be detected afterwards.
    Window* oldWindow = view->window();
    // Reordering within the same parent sends no move callbacks. The index counts positions before
    // removal: [A,B,C] with A moved to 2 erases A, lowers the index to 1 and gives [B,A,C].
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::size_t cur = std::size_t(it - subviews_.begin());
        subviews_.erase(it);
        if (index > cur) --index;
        subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
        View::Internal::structureChanged(*this);
        setNeedsDisplay();
        return;
    }
    // willMoveToSuperview comes before the old parent lets go.
    view->willMoveToSuperview(this);
    if (view->superview_) view->superview_->detachChild(view.get());
    view->superview_ = this;
    view->layoutCache_.reset();  // a root no more
    // An index past the end appends.
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
    View::Internal::structureChanged(*this);
    View::Internal::geometryChanged(*view);
    View::Internal::geometryChanged(*this);
    view->didMoveToSuperview();
    // The window callbacks walk the moved subtree only when its window really changed.
    if (view->window() != oldWindow) view->notifyMovedToWindow();
    View::Internal::scheduleLayout(*this);
    setNeedsDisplay();
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
    // An unknown sibling puts the view at the back here and at the front in insertSubviewAbove.
    insertSubview(std::move(view), it == subviews_.end() ? 0 : std::size_t(it - subviews_.begin()));
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
    insertSubview(std::move(view), it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1);
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    // A view that is not a subview leaves the order unchanged.
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    View::Internal::structureChanged(*this);
    setNeedsDisplay();
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    View::Internal::structureChanged(*this);
    setNeedsDisplay();
}

void View::exchangeSubviews(std::size_t a, std::size_t b) {
    // Out-of-range indices swap nothing but still mark structure changed and redraw.
    if (a < subviews_.size() && b < subviews_.size()) std::swap(subviews_[a], subviews_[b]);
    View::Internal::structureChanged(*this);
    setNeedsDisplay();
}

void View::detachChild(View* child) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == child; });
    if (it != subviews_.end()) subviews_.erase(it);
    // The child's back-pointer is cleared even when it was not in the list.
    child->superview_ = nullptr;
    View::Internal::structureChanged(*this);
    View::Internal::geometryChanged(*child);
    View::Internal::geometryChanged(*this);
    setNeedsDisplay();
}

void View::removeFromSuperview() {
    if (!superview_) return;
    // Keeps this view alive after the parent drops its shared_ptr in detachChild.
    auto keep = shared_from_this();
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    superview_->detachChild(this);
    didMoveToSuperview();
    if (oldWindow) notifyMovedToWindow();
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    // Iterates a copy so callbacks may add or remove subviews.
    auto copy = subviews_;
    for (auto& s : copy) s->notifyMovedToWindow();
}

bool View::isDescendantOf(const View* other) const {
    // A view counts as its own descendant.
    for (const View* v = this; v; v = v->superview_) {
        if (v == other) return true;
    }
    return false;
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // Null unless the root of the tree is a Window.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

// Depth first, checking this view before its subviews in list order.
std::shared_ptr<View> View::viewWithTag(int tag) {
    if (tag_ == tag) return shared_from_this();
    for (auto& s : subviews_) {
        if (auto v = s->viewWithTag(tag)) return v;
    }
    return nullptr;
}

// ---- touches -----------------------------------------------------------------------

View* View::hitTest(Point p) {
    // Hidden, non-interactive or nearly transparent views hide their whole subtree from touches.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(p)) return nullptr;
    // Later subviews draw on top, so they are tried first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* child = it->get();
        Point q = child->convertPointFromView(p, this);
        if (View* hit = child->hitTest(q)) return hit;
    }
    return this;
}

bool View::pointInside(Point p) const {
    if (hidden_ || !userInteractionEnabled_) return false;
    return enlargedRect().contains(p);
}

void View::setEnlargeEdge(float top, float right, float bottom, float left) {
    // Arguments come as top, right, bottom, left; EdgeInsets takes top, left, bottom, right.
    enlarge_ = EdgeInsets{double(top), double(left), double(bottom), double(right)};
}

Rect View::enlargedRect() const {
    Rect b = bounds_;
    if (!enlarge_) return b;
    const EdgeInsets& e = *enlarge_;
    // Example: bounds (0,0,40,40) with 10 on each edge give (-10,-10,60,60), so touches count up
    // to 10 points outside.
    return {b.x() - e.left, b.y() - e.top, b.width() + e.left + e.right, b.height() + e.top + e.bottom};
}

namespace {

// Example: bounds (0,0,100,50), centre (200,100), identity transform: local (0,0) maps to
// (150,75).
Point toSuper(const View& v, Point p) {
    Rect b = v.bounds();
    Point local{p.x - (b.x() + b.width() / 2), p.y - (b.y() + b.height() / 2)};
    Point t = v.transform().apply(local);
    return {t.x + v.center().x, t.y + v.center().y};
}

Point fromSuper(const View& v, Point p) {
    Rect b = v.bounds();
    Point local{p.x - v.center().x, p.y - v.center().y};
    Point t = v.transform().inverted().apply(local);
    return {t.x + b.x() + b.width() / 2, t.y + b.y() + b.height() / 2};
}

}  // namespace

Point View::convertPointToView(Point p, const View* to) const {
    const View* v = this;
    // Climbs until it reaches `to`, an ancestor of `to`, or the root.
    while (v && v != to) {
        if (to && to->isDescendantOf(v)) break;
        if (!v->superview_) break;
        p = toSuper(*v, p);
        v = v->superview_;
    }
    // A null `to` yields root coordinates.
    if (!to || v == to) return p;
    // Walk down from v to `to`.
    std::vector<const View*> chain;
    // Collects the path from `to` up to v, then applies it top down.
    for (const View* w = to; w && w != v; w = w->superview_) chain.push_back(w);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuper(**it, p);
    return p;
}

Point View::convertPointFromView(Point p, const View* from) const {
    if (from && from == superview_) return fromSuper(*this, p);
    if (from) return from->convertPointToView(p, this);
    // From window coordinates.
    std::vector<const View*> chain;
    // A null `from` means root coordinates, converted down through each ancestor below the root.
    for (const View* w = this; w && w->superview_; w = w->superview_) chain.push_back(w);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuper(**it, p);
    return p;
}

Rect View::convertRectToView(const Rect& r, const View* to) const {
    Point a = convertPointToView(r.origin, to);
    Point b = convertPointToView({r.maxX(), r.maxY()}, to);
    // Only two opposite corners are converted, so under rotation this is not the box of all four
    // corners.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

bool View::handleTap(Point) { return false; }

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> g) {
    if (!g) return;
    GestureRecognizer::Internal::setView(*g, this);
    gestures_.push_back(std::move(g));
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
    auto it = std::find_if(gestures_.begin(), gestures_.end(), [&](auto& x) { return x.get() == g; });
    if (it == gestures_.end()) return;
    GestureRecognizer::Internal::setView(**it, nullptr);
    gestures_.erase(it);
}

// ---- layout ------------------------------------------------------------------------

Size View::intrinsicContentSizeForWidth(double) const { return intrinsicContentSize(); }

Size View::sizeThatFits(Size) const {
    Size s = intrinsicContentSize();
    // If either dimension has no intrinsic metric, the current bounds size is used.
    if (s.width == kNoIntrinsicMetric || s.height == kNoIntrinsicMetric) return bounds_.size;
    return s;
}

void View::sizeToFit() {
    Rect f = frame();
    Size s = sizeThatFits(bounds_.size);
    setFrame({f.origin, s});
}

float View::contentHuggingPriority(LayoutAxis axis) const { return hugging_[int(axis)]; }
void View::setContentHuggingPriority(float p, LayoutAxis axis) {
    hugging_[int(axis)] = p;
    View::Internal::invalidateLayout(*this);
}
float View::contentCompressionResistancePriority(LayoutAxis axis) const { return compression_[int(axis)]; }
void View::setContentCompressionResistancePriority(float p, LayoutAxis axis) {
    compression_[int(axis)] = p;
    View::Internal::invalidateLayout(*this);
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    View::Internal::pend(*this);
    View::Internal::scheduleLayout(*this);
}

void View::layoutIfNeeded() {
    View* root = this;
    while (root->superview_) root = root->superview_;
    layoutTree(*root);
}

EdgeInsets View::safeAreaInsets() const {
    Window* w = window();
    if (!w) return {};
    EdgeInsets wi = w->windowSafeAreaInsets();
    if (w == this) return wi;
    Rect r = convertRectToView(bounds_, w);
    Rect wb = w->bounds();
    // Each inset is how far the view's rectangle, in window coordinates, reaches into the window's
    // safe insets, never below zero: with a window top inset of 44, a view at y 20 gets 24, and
    // one at y 50 gets 0.
    return {std::max(0.0, wi.top - r.minY()), std::max(0.0, wi.left - r.minX()),
            std::max(0.0, r.maxY() - (wb.maxY() - wi.bottom)), std::max(0.0, r.maxX() - (wb.maxX() - wi.right))};
}

void View::makeConstraints(const std::function<void(ConstraintMaker&)>& build) {
    ConstraintMaker maker(this);
    build(maker);
    for (auto& c : maker.build()) {
        // Self-references are not listed, since this view's destructor already handles its own
        // constraints.
        if (c->secondItem() && c->secondItem() != this) c->secondItem()->referencedBy_.push_back(c.get());
        constraints_.push_back(c);
    }
    View::Internal::structureChanged(*this);
    View::Internal::invalidateLayout(*this);
}

void View::remakeConstraints(const std::function<void(ConstraintMaker&)>& build) {
    removeAllConstraints();
    makeConstraints(build);
}

void View::updateConstraints(const std::function<void(ConstraintMaker&)>& build) {
    ConstraintMaker maker(this);
    build(maker);
    for (auto& c : maker.build()) {
        // A constraint counts as the same when attributes, second item, relation and multiplier
        // match; then only its constant and priority change, in place.
        auto it = std::find_if(constraints_.begin(), constraints_.end(), [&](auto& e) {
            return e->firstAttribute() == c->firstAttribute() && e->secondItem() == c->secondItem() &&
                   e->secondAttribute() == c->secondAttribute() && e->relation() == c->relation() &&
                   e->multiplier() == c->multiplier();
        });
        if (it != constraints_.end()) {
            (*it)->setConstant(c->constant());
            (*it)->setPriority(c->priority());
            continue;
        }
        if (c->secondItem() && c->secondItem() != this) c->secondItem()->referencedBy_.push_back(c.get());
        constraints_.push_back(c);
        View::Internal::structureChanged(*this);
    }
    View::Internal::invalidateLayout(*this);
}

void View::removeAllConstraints() {
    for (auto& c : constraints_) {
        if (c->second_ && c->second_ != this) {
            auto& refs = c->second_->referencedBy_;
            refs.erase(std::remove(refs.begin(), refs.end(), c.get()), refs.end());
        }
        // Marked inactive for any other holder of the constraint.
        c->active_ = false;
    }
    constraints_.clear();
    View::Internal::structureChanged(*this);
    View::Internal::invalidateLayout(*this);
}

// ---- drawing -----------------------------------------------------------------------

void View::draw(graphics::Canvas&, const Rect&) const {}

// ---- animations --------------------------------------------------------------------

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animate(duration, 0, 0, animations, std::move(completion));
}

void View::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    Transaction t;
    // Negative durations and delays become zero.
    t.duration = std::max(0.0, duration);
    t.delay = std::max(0.0, delay);
    t.options = options;
    runTransaction(t, animations, std::move(completion));
}

void View::animateWithSpring(double duration, double delay, double damping, double, unsigned options,
                             const std::function<void()>& animations, std::function<void(bool)> completion) {
    Transaction t;
    t.duration = std::max(0.0, duration);
    t.delay = std::max(0.0, delay);
    t.options = options;
    t.spring = true;
    t.damping = damping;
    runTransaction(t, animations, std::move(completion));
}

void View::animateKeyframes(double duration, double delay, unsigned options, const std::function<void()>& animations,
                            std::function<void(bool)> completion) {
    Transaction t;
    t.duration = std::max(0.0, duration);
    t.delay = std::max(0.0, delay);
    // Keyframe blocks add the linear curve option to the caller's options.
    t.options = options | AnimationOptionCurveLinear;
    t.keyframes = true;
    runTransaction(t, animations, std::move(completion));
}

void View::addKeyframe(double relativeStart, double relativeDuration, const std::function<void()>& animations) {
    auto& stack = transactions();
    // Outside a keyframe block the changes run straight away, under whatever transaction is
    // current.
    if (stack.empty() || !stack.back()->keyframes) {
        if (animations) animations();
        return;
    }
    Transaction* outer = stack.back();
    // A copy of the outer transaction on the stack, alive only for this call; e.g. relativeStart
    // 0.8 with relativeDuration 0.5 clamps the duration to 0.2, so it ends at 1.
    Transaction k = *outer;
    k.keyframes = false;
    k.relStart = std::clamp(relativeStart, 0.0, 1.0);
    k.relDuration = std::clamp(relativeDuration, 0.0, 1.0 - k.relStart);
    // Pushed so recordAnimation sees relStart > 0 or relDuration < 1 and chains from model values.
    stack.push_back(&k);
    if (animations) animations();
    stack.pop_back();
}

void View::performWithoutAnimation(const std::function<void()>& fn) {
    Transaction t;
    // Covers any enclosing transaction only for the length of fn.
    t.disabled = true;
    transactions().push_back(&t);
    if (fn) fn();
    transactions().pop_back();
}

bool View::Internal::isMoving(const View& v) {
    for (const auto& e : v.animations_) {
        // An entry counts only while its group is alive.
        if (!e->group.expired()) return true;
    }
    return v.layer_.isRunning() || v.hasAnimatedContent();
}

bool View::areAnimationsRunningFor(const View& v) {
    for (const auto& e : v.animations_) {
        if (!e->group.expired()) return true;
    }
    // Unlike isMoving, this checks the layer's animation keys and ignores animated content.
    return !v.layer_.animationKeys().empty();
}

void View::removeAllAnimations() {
    // Groups are collected once each and ended after the entries are cleared.
    std::vector<std::shared_ptr<AnimationGroup>> groups;
    for (auto& e : animations_) {
        auto g = e->group.lock();
        if (g && std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
    }
    animations_.clear();
    for (auto& g : groups) g->end(false);
    layer_.removeAllAnimations();
}

double View::presentationAlpha() const {
    double a = alpha_;
    if (auto p = View::Internal::presentation(*this, kAlpha)) a = (*p)[0];
    // Layer opacity, when present, overrides the view's own entry.
    if (auto o = layer_.presentationOpacity()) a = *o;
    return a;
}

Point View::presentationCenter() const {
    if (auto p = View::Internal::presentation(*this, kCenter)) return {(*p)[0], (*p)[1]};
    return center_;
}

Rect View::Internal::presentationBounds(const View& v) {
    if (auto p = presentation(v, kBounds)) return {(*p)[0], (*p)[1], (*p)[2], (*p)[3]};
    return v.bounds_;
}

Rect View::presentationFrame() const {
    Point c = presentationCenter();
    Rect b = View::Internal::presentationBounds(*this);
    return {c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height()};
}

Transform View::presentationTransform() const {
    // The layer's transform takes precedence over the view's own entry.
    if (auto t = layer_.presentationTransform()) return *t;
    if (auto p = View::Internal::presentation(*this, kTransform)) {
        auto& v = *p;
        return {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    return transform_;
}

std::optional<Color> View::presentationBackgroundColor() const {
    if (auto p = View::Internal::presentation(*this, kBackground)) {
        auto& v = *p;
        return Color{v[0], v[1], v[2], v[3]};
    }
    return backgroundColor_;
}

}  // namespace ui

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Text.h"

namespace graphics {
class Canvas;
}

namespace ui {

using graphics::Image;

class View;
class Window;
class GestureRecognizer;
class Constraint;
class ConstraintMaker;
class ViewController;
struct ViewAnimationEntry;
class LayoutCache;
struct LayoutPending;

constexpr double kNoIntrinsicMetric = -1;

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

enum class LayoutAttribute { None, Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY };
enum class LayoutAxis { Horizontal, Vertical };

// Layout priorities: required, high, low.
constexpr float kPriorityRequired = 1000;
constexpr float kPriorityDefaultHigh = 750;
constexpr float kPriorityDefaultLow = 250;

// One attribute of one view, as a constraint names it.
struct Anchor {
    View* view = nullptr;
    LayoutAttribute attribute = LayoutAttribute::None;
};

enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionCurveEaseInOut = 0,
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
    AnimationOptionBeginFromCurrentState = 1u << 2,
    AnimationOptionAllowUserInteraction = 1u << 1,
};

// A rectangular area of the screen: geometry, tree, look, touches, layout and drawing.
// Views are always held by std::shared_ptr (make them with std::make_shared); a
// superview owns its subviews.
class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The class name as the view tree shows it ("View", "Label", "OMShareView"...).
    virtual std::string className() const;

    // Geometry. The frame is derived from center, bounds size and transform.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point c);
    Transform transform() const { return transform_; }
    void setTransform(const Transform& t);

    // Tree.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviews(std::size_t a, std::size_t b);
    void removeFromSuperview();
    bool isDescendantOf(const View* other) const;
    // The window this view is in, or null.
    Window* window() const;
    // This view or the first descendant (depth first) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);
    std::shared_ptr<View> sharedSelf() { return shared_from_this(); }

    // Look.
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool h) {
        if (h == hidden_) return;
        hidden_ = h;
        setNeedsDisplay();
    }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> c);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool c) {
        clipsToBounds_ = c;
        setNeedsDisplay();
    }
    Color tintColor() const;
    void setTintColor(std::optional<Color> c) {
        tintColor_ = c;
        setNeedsDisplay();
    }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) {
        contentMode_ = m;
        setNeedsDisplay();
    }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    // Touches. A hidden view, one whose user interaction is off, or one at alpha below
    // 0.01 takes no touch; the point-inside test honours the touch margins.
    virtual View* hitTest(Point p);
    virtual bool pointInside(Point p) const;
    // Touch margins (top, right, bottom, left), kept at single precision; absent until set.
    void setEnlargeEdge(float top, float right, float bottom, float left);
    bool hasEnlargeEdge() const { return enlarge_.has_value(); }
    // Bounds grown by the margins when all are set, else the bounds.
    Rect enlargedRect() const;
    Point convertPointToView(Point p, const View* to) const;    // to null: window coordinates
    Point convertPointFromView(Point p, const View* from) const;
    Rect convertRectToView(const Rect& r, const View* to) const;
    // Called for a tap that ended on this view (own coordinates) when no gesture
    // recogniser took it; true when handled. Controls and cells override.
    virtual bool handleTap(Point p);
    virtual void handleTouchDown(Point) {}

    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> g);
    void removeGestureRecognizer(const GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // Layout.
    virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
    // Intrinsic size once the width is known (multi-line text).
    virtual Size intrinsicContentSizeForWidth(double width) const;
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    float contentHuggingPriority(LayoutAxis axis) const;
    void setContentHuggingPriority(float p, LayoutAxis axis);
    float contentCompressionResistancePriority(LayoutAxis axis) const;
    void setContentCompressionResistancePriority(float p, LayoutAxis axis);
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out the tree this view is in, as far as it changed since the last pass: solves
    // the constraints a changed constraint, intrinsic size (text, font, image) or frame
    // touches, then runs layoutSubviews, superviews first, on the views changed, moved or
    // asked to (setNeedsLayout) and on every view under them. A new tree shape or set of
    // constraints lays out the whole tree.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    EdgeInsets safeAreaInsets() const;

    // Constraints in the builder style:
    //   v->makeConstraints([&](ConstraintMaker& make) { make.top().equalTo(root).offset(10); });
    void makeConstraints(const std::function<void(ConstraintMaker&)>& build);
    void remakeConstraints(const std::function<void(ConstraintMaker&)>& build);
    // Changes the constant (and priority) of existing constraints of the same
    // attribute pair; makes the others.
    void updateConstraints(const std::function<void(ConstraintMaker&)>& build);
    const std::vector<std::shared_ptr<Constraint>>& constraints() const { return constraints_; }
    void removeAllConstraints();
    bool usesConstraints() const { return !constraints_.empty(); }

    Anchor leftAnchor() { return {this, LayoutAttribute::Left}; }
    Anchor rightAnchor() { return {this, LayoutAttribute::Right}; }
    Anchor topAnchor() { return {this, LayoutAttribute::Top}; }
    Anchor bottomAnchor() { return {this, LayoutAttribute::Bottom}; }
    Anchor leadingAnchor() { return {this, LayoutAttribute::Leading}; }
    Anchor trailingAnchor() { return {this, LayoutAttribute::Trailing}; }
    Anchor widthAnchor() { return {this, LayoutAttribute::Width}; }
    Anchor heightAnchor() { return {this, LayoutAttribute::Height}; }
    Anchor centerXAnchor() { return {this, LayoutAttribute::CenterX}; }
    Anchor centerYAnchor() { return {this, LayoutAttribute::CenterY}; }

    // Drawing: the view's own content inside its bounds (background, border and
    // subviews are drawn by the renderer).
    virtual void draw(graphics::Canvas& canvas, const Rect& bounds) const;
    // The view's look changed: whoever shows view trees on a screen draws again once,
    // on a later turn of the main loop, however many changes came before. Every setter
    // that changes the look calls it.
    void setNeedsDisplay() const;
    // Whether the content moves by itself (a spinning indicator); a screen showing it
    // keeps drawing frames while it does.
    virtual bool hasAnimatedContent() const { return false; }

    // Block animations on the main loop's clock. The model takes the final values at
    // once; the presentation values move over time; completion(finished) runs at the end.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animateWithSpring(double duration, double delay, double damping, double velocity, unsigned options,
                                  const std::function<void()>& animations, std::function<void(bool)> completion = {});
    // Key-frame form: inside `animations`, addKeyframe(relativeStart, relativeDuration, fn).
    static void animateKeyframes(double duration, double delay, unsigned options,
                                 const std::function<void()>& animations, std::function<void(bool)> completion = {});
    static void addKeyframe(double relativeStart, double relativeDuration, const std::function<void()>& animations);
    static void performWithoutAnimation(const std::function<void()>& fn);
    static bool areAnimationsRunningFor(const View& v);
    // Stops the view's block and layer animations; their completions get finished = NO.
    void removeAllAnimations();
    double presentationAlpha() const;
    Rect presentationFrame() const;
    Point presentationCenter() const;
    Transform presentationTransform() const;
    std::optional<Color> presentationBackgroundColor() const;

    // Hooks.
    virtual void willMoveToSuperview(View*) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void tintColorDidChange() {}

    struct Internal;

private:
    friend struct Internal;
    friend class Layer;
    friend class Constraint;
    friend class LayoutCache;
    void detachChild(View* child);
    void notifyMovedToWindow();
    void recordAnimation(int property, const std::vector<double>& shown, const std::vector<double>& model,
                         const std::vector<double>& to);

    Point center_{0, 0};
    Rect bounds_;
    Transform transform_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    int tag_ = 0;
    double alpha_ = 1;
    bool hidden_ = false;
    bool userInteractionEnabled_ = true;
    std::optional<Color> backgroundColor_;
    bool clipsToBounds_ = false;
    bool opaque_ = true;
    std::optional<Color> tintColor_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    Layer layer_;
    std::optional<EdgeInsets> enlarge_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    std::vector<std::shared_ptr<Constraint>> constraints_;
    std::vector<Constraint*> referencedBy_;
    float hugging_[2] = {kPriorityDefaultLow, kPriorityDefaultLow};
    float compression_[2] = {kPriorityDefaultHigh, kPriorityDefaultHigh};
    bool needsLayout_ = true;
    // Layout bookkeeping: what a root keeps of its tree between passes, where the view sits
    // in its root's record, whether it waits for the next pass (and where in that list), and
    // whether it changed in a way the solver must see.
    std::shared_ptr<LayoutCache> layoutCache_;
    // A root's list of its views waiting for the next pass, and the list this view waits in
    // (shared: a view may outlive the root it waited under).
    std::shared_ptr<LayoutPending> pendingList_;
    std::shared_ptr<LayoutPending> pendingIn_;
    // The size the last solve gave each axis before it was clamped at zero.
    double layoutRawSize_[2] = {0, 0};
    bool layoutRawKnown_[2] = {false, false};
    // The intrinsic sizes the last solve of each axis took (the height at the width it was
    // given): a new text of the same size solves nothing again.
    double layoutIntrinsic_[2] = {0, 0};
    double layoutIntrinsicWidth_ = 0;
    bool layoutIntrinsicKnown_[2] = {false, false};
    bool contentTouched_ = false;
    int layoutNode_ = -1;
    int pendingIndex_ = -1;
    bool layoutTouched_ = false;
    bool layoutSeen_ = false;
    bool layoutMark_ = false;
    std::vector<std::shared_ptr<ViewAnimationEntry>> animations_;
    ViewController* controller_ = nullptr;
};

// The main loop's clock, in seconds.
double animationNow();

// Called (on the main thread) by setNeedsDisplay of any view; one handler for the
// process (the desktop host's), none by default. Cheap: a change costs one call.
void setDisplayHandler(std::function<void()> handler);

// A C++ type's own name without namespaces ("ErrorView").
std::string demangledClassName(const std::type_info& info);
template <class T>
std::string classNameOf() {
    return demangledClassName(typeid(T));
}

// Class names the program registers (the screens register theirs), in order.
void registerClassName(const std::string& name);
std::vector<std::string> registeredClassNames();

// Lists a class among the program's own from a static object in its source file, so it is
// listed whether or not an instance was ever made.
struct ClassName {
    explicit ClassName(const char* name) { registerClassName(name); }
};

}  // namespace ui

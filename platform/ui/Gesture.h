/*
 * Declares gesture recognisers that hold a list of action closures, an enabled flag, a state and
 * the last window location; Window, as a friend, drives them through fire, and Internal sets the
 * owning view. The tap and long-press subclasses add their own thresholds.
 */
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

// A gesture recogniser attached to a view; touches reach it through hit testing of the
// window (Window::tap, touchDown/touchUp).
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    // Starts as Possible and changes only through fire.
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;

    void addTarget(Action action) { actions_.push_back(std::move(action)); }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    State state() const { return state_; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    // Where the touch is, in the given view's coordinates (null: window).
    Point locationInView(const View* v) const;

    struct Internal;

protected:
    friend class Window;
    void fire(State s, Point windowPoint);

private:
    // Not owned; it is set through Internal::setView.
    View* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    State state_ = State::Possible;
    // Kept in window coordinates; locationInView converts it on request.
    Point location_{};
    std::vector<Action> actions_;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return taps_; }
    // Values below 1 become 1, so asking for 0 or a negative count requires a single tap.
    void setNumberOfTapsRequired(int n) { taps_ = n < 1 ? 1 : n; }

private:
    friend class Window;
    int taps_ = 1;
    int seen_ = 0;
    double lastTap_ = -1;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration() const { return minimum_; }
    void setMinimumPressDuration(double d) { minimum_ = d; }

private:
    double minimum_ = 0.5;
};

struct GestureRecognizer::Internal {
    static void setView(GestureRecognizer& g, View* v) { g.view_ = v; }
};

}  // namespace ui

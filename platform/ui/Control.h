/*
 * Declares the control base: state flags and event masks as bit enums, and a view that stores
 * target closures and exposes enabled, selected and highlighted flags whose setters redraw and
 * then call the stateChanged hook.
 */
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

// Each event is a separate bit; AllEvents has every bit set, so it matches any registered mask.
enum ControlEvents : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

class Control;
using ControlAction = std::function<void(Control&)>;

// A view that sends actions for control events (target-action), with enabled,
// selected and highlighted states.
class Control : public View {
public:
    using View::View;
    std::string className() const override { return "Control"; }

    // Returns an id for removeTarget.
    int addTarget(ControlAction action, unsigned events);
    void removeTarget(int id);
    void removeAllTargets();
    // Counts the targets whose mask shares at least one bit with events.
    std::size_t targetCount(unsigned events) const;
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e) { enabled_ = e; setNeedsDisplay(); stateChanged(); }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s) { selected_ = s; setNeedsDisplay(); stateChanged(); }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); stateChanged(); }
    unsigned state() const;

    bool handleTap(Point p) override;
    void handleTouchDown(Point p) override;

protected:
    // Called after each flag setter; subclasses rebuild their look here.
    virtual void stateChanged() {}

private:
    struct Target {
        int id;
        unsigned events;
        ControlAction action;
    };
    std::vector<Target> targets_;
    // Starts at 1 and only grows, so ids are positive and never reused.
    int nextId_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace ui

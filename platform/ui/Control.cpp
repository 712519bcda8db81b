/*
 * Implements target-action dispatch and touch handling for controls: targets are kept in order
 * with rising ids, events are matched by bitmask, and touches switch highlighting on and off
 * around sending TouchDown and TouchUpInside.
 */
#include "platform/ui/Control.h"

namespace ui {

int Control::addTarget(ControlAction action, unsigned events) {
    int id = nextId_++;
    targets_.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeTarget(int id) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [id](auto& t) { return t.id == id; }),
                   targets_.end());
}

void Control::removeAllTargets() { targets_.clear(); }

std::size_t Control::targetCount(unsigned events) const {
    return std::size_t(std::count_if(targets_.begin(), targets_.end(), [events](auto& t) { return t.events & events; }));
}

void Control::sendActionsForControlEvents(unsigned events) {
    // Holds the control alive if an action drops its last owner.
    auto keep = weak_from_this().lock();
    // Actions may add or remove targets; iterating a copy keeps the loop valid and still calls
    // every target that matched when sending began.
    auto copy = targets_;
    for (auto& t : copy) {
        if ((t.events & events) && t.action) t.action(*this);
    }
}

unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

void Control::handleTouchDown(Point) {
    if (!enabled_) return;
    setHighlighted(true);
    sendActionsForControlEvents(ControlEventTouchDown);
}

bool Control::handleTap(Point) {
    // A disabled control still swallows the touch.
    if (!enabled_) return true;
    auto keep = weak_from_this().lock();
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchUpInside);
    return true;
}

}  // namespace ui

/*
 * Runs a recogniser's actions with its state and window location set first, and converts that
 * location into a given view's coordinates.
 */
#include "platform/ui/Gesture.h"

namespace ui {

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

Point GestureRecognizer::locationInView(const View* v) const {
    return v ? v->convertPointFromView(location_, nullptr) : location_;
}

void GestureRecognizer::fire(State s, Point windowPoint) {
    auto keep = weak_from_this().lock();
    state_ = s;
    location_ = windowPoint;
    auto copy = actions_;
    for (auto& a : copy) {
        if (a) a(*this);
    }
}

}  // namespace ui

#pragma once

// When layout passes run and what each pass takes in: the views of a root's tree that
// changed since its last pass.

#include <vector>

#include "platform/ui/View.h"

namespace ui {

// The views of one root's tree that wait for its next pass, in no order; each knows its
// place here. Held by the root and by every view waiting in it, so a view that outlives
// its root can still leave it.
struct LayoutPending {
    std::vector<View*> views;
};

namespace layout {

// The solver's own frame changes are its result, not news for its next pass.
void setApplying(bool applying);
// Every group solved as one system, as tests compare with.
bool wholeGroups();

}  // namespace layout

}  // namespace ui

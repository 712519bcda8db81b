/*
 * Builds layout constraints from chained descriptions and tells the first view when one changes. A
 * ConstraintMaker hands out one ConstraintDescription per line, and each line collects attributes.
 * An equalTo, greaterThanOrEqualTo or lessThanOrEqualTo call then fills in the other view,
 * attribute and constant, while offset, insets, multipliedBy and priority adjust them. build turns
 * every related item into a Constraint on the maker's view. Changing a constant only invalidates
 * layout; changing priority or active state also marks the tree's structure as changed.
 */
#include "platform/ui/Layout.h"

#include "platform/ui/detail/Internal.h"

namespace ui {

// ---- Constraint --------------------------------------------------------------------

Constraint::Constraint(View* first, LayoutAttribute a1, LayoutRelation rel, View* second, LayoutAttribute a2,
                       double multiplier, double constant, float priority)
    : first_(first), a1_(a1), rel_(rel), second_(second), a2_(a2), multiplier_(multiplier), constant_(constant),
      priority_(priority) {}

Constraint::~Constraint() = default;

void Constraint::setConstant(double c) {
    constant_ = c;
    // A constraint with no first item has no view to relayout.
    if (first_) View::Internal::invalidateLayout(*first_);
}
void Constraint::setPriority(float p) {
    // Which views read which depends on priorities: the record of the tree is taken again.
    if (p != priority_ && first_) View::Internal::structureChanged(*first_);
    // The comparison above must read the old priority, so the store comes after it.
    priority_ = p;
    if (first_) View::Internal::invalidateLayout(*first_);
}
void Constraint::setActive(bool a) {
    // Only a real change of the active state marks the structure changed; setting the same value
    // still invalidates layout.
    if (a != active_ && first_) View::Internal::structureChanged(*first_);
    active_ = a;
    if (first_) View::Internal::invalidateLayout(*first_);
}

// ---- builder -----------------------------------------------------------------------

ConstraintDescription& ConstraintDescription::add(LayoutAttribute a) {
    items_.push_back({a});
    return *this;
}
ConstraintDescription& ConstraintDescription::edges() {
    add(LayoutAttribute::Top);
    add(LayoutAttribute::Left);
    add(LayoutAttribute::Bottom);
    return add(LayoutAttribute::Right);
}
ConstraintDescription& ConstraintDescription::size() {
    add(LayoutAttribute::Width);
    return add(LayoutAttribute::Height);
}
ConstraintDescription& ConstraintDescription::center() {
    add(LayoutAttribute::CenterX);
    return add(LayoutAttribute::CenterY);
}

// Pairs each attribute with the same attribute of the other view. Constants already set by offset
// or insets are kept.
ConstraintDescription& ConstraintDescription::relate(LayoutRelation r, const View* other) {
    relation_ = r;
    related_ = true;
    for (auto& i : items_) {
        i.other = const_cast<View*>(other);
        i.otherAttribute = i.attribute;
    }
    return *this;
}

ConstraintDescription& ConstraintDescription::relate(LayoutRelation r, Anchor anchor) {
    relation_ = r;
    related_ = true;
    for (auto& i : items_) {
        i.other = anchor.view;
        i.otherAttribute = anchor.attribute;
    }
    return *this;
}

namespace {
bool isSize(LayoutAttribute a) { return a == LayoutAttribute::Width || a == LayoutAttribute::Height; }
}  // namespace

ConstraintDescription& ConstraintDescription::relate(LayoutRelation r, double value) {
    relation_ = r;
    related_ = true;
    // Sizes become fixed values with no second item. Positions are measured from the same
    // attribute of the superview. With no superview yet, position items get a null item and build
    // drops them. Every constant is overwritten here, so offset or insets must come after this
    // call.
    for (auto& i : items_) {
        if (isSize(i.attribute)) {
            i.other = nullptr;
            i.otherAttribute = LayoutAttribute::None;
        } else {
            i.other = view_->superview();
            i.otherAttribute = i.attribute;
        }
        i.constant = value;
    }
    return *this;
}

ConstraintDescription& ConstraintDescription::equalTo(Size s) {
    // Example: size().equalTo({100, 40}) gives width = 100 and height = 40. Any other attribute in
    // the line stays at 0 relative to the superview.
    relate(LayoutRelation::Equal, 0.0);
    for (auto& i : items_) {
        if (i.attribute == LayoutAttribute::Width) i.constant = s.width;
        if (i.attribute == LayoutAttribute::Height) i.constant = s.height;
    }
    return *this;
}

ConstraintDescription& ConstraintDescription::equalTo(Point p) {
    relate(LayoutRelation::Equal, 0.0);
    for (auto& i : items_) {
        if (i.attribute == LayoutAttribute::CenterX) i.constant = p.x;
        if (i.attribute == LayoutAttribute::CenterY) i.constant = p.y;
    }
    return *this;
}

ConstraintDescription& ConstraintDescription::offset(double v) {
    // Applied to every item, so edges().offset(5) shifts all four edges the same way, unlike
    // inset.
    for (auto& i : items_) i.constant += v;
    return *this;
}

ConstraintDescription& ConstraintDescription::inset(double v) { return insets({v, v, v, v}); }

ConstraintDescription& ConstraintDescription::insets(EdgeInsets e) {
    // Example: edges().equalTo(parent).inset(10) gives top +10, left +10, bottom -10 and right
    // -10. Width and height shrink by the sum of both sides.
    for (auto& i : items_) {
        switch (i.attribute) {
            case LayoutAttribute::Top: i.constant += e.top; break;
            case LayoutAttribute::Left:
            case LayoutAttribute::Leading: i.constant += e.left; break;
            case LayoutAttribute::Bottom: i.constant -= e.bottom; break;
            case LayoutAttribute::Right:
            case LayoutAttribute::Trailing: i.constant -= e.right; break;
            case LayoutAttribute::Width: i.constant -= e.left + e.right; break;
            case LayoutAttribute::Height: i.constant -= e.top + e.bottom; break;
            default: break;
        }
    }
    return *this;
}

ConstraintDescription& ConstraintDescription::multipliedBy(double m) {
    // The multiplier replaces any earlier one rather than compounding with it.
    for (auto& i : items_) i.multiplier = m;
    return *this;
}

ConstraintDescription& ConstraintDescription::priority(float p) {
    priority_ = p;
    return *this;
}

ConstraintDescription& ConstraintMaker::next() {
    // Descriptions live on the heap so the references handed out stay valid as the vector grows.
    descriptions_.push_back(std::make_unique<ConstraintDescription>(view_));
    return *descriptions_.back();
}

std::vector<std::shared_ptr<Constraint>> ConstraintMaker::build() const {
    std::vector<std::shared_ptr<Constraint>> out;
    for (auto& d : descriptions_) {
        // A line with attributes but no relation call produces nothing.
        if (!d->related_) continue;
        for (auto& i : d->items_) {
            View* other = i.other;
            LayoutAttribute oa = i.otherAttribute;
            if (!other && !isSize(i.attribute)) continue;  // a position needs a superview
            // Relation and priority come from the line, so every attribute of one line shares
            // them.
            out.push_back(std::make_shared<Constraint>(view_, i.attribute, d->relation_, other, oa, i.multiplier,
                                                       i.constant, d->priority_));
        }
    }
    return out;
}

}  // namespace ui

#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

enum class LayoutRelation { LessThanOrEqual, Equal, GreaterThanOrEqual };

// first.attribute (relation) multiplier * second.attribute + constant, at a priority.
// Installed on its first item; a constraint whose second item goes away is dropped.
class Constraint {
public:
    Constraint(View* first, LayoutAttribute a1, LayoutRelation rel, View* second, LayoutAttribute a2,
               double multiplier, double constant, float priority);
    ~Constraint();
    Constraint(const Constraint&) = delete;
    Constraint& operator=(const Constraint&) = delete;

    View* firstItem() const { return first_; }
    View* secondItem() const { return second_; }
    LayoutAttribute firstAttribute() const { return a1_; }
    LayoutAttribute secondAttribute() const { return a2_; }
    LayoutRelation relation() const { return rel_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    void setConstant(double c);
    float priority() const { return priority_; }
    void setPriority(float p);
    bool isActive() const { return active_ && first_ && (second_ || a2_ == LayoutAttribute::None); }
    void setActive(bool a);

private:
    friend class View;
    void secondGone() { second_ = nullptr; active_ = false; }
    View* first_;
    LayoutAttribute a1_;
    LayoutRelation rel_;
    View* second_;
    LayoutAttribute a2_;
    double multiplier_;
    double constant_;
    float priority_;
    bool active_ = true;
};

// One line of a makeConstraints block: one or more attributes of the view, related to
// a view, an anchor or a constant.
class ConstraintDescription {
public:
    explicit ConstraintDescription(View* view) : view_(view) {}

    ConstraintDescription& left() { return add(LayoutAttribute::Left); }
    ConstraintDescription& right() { return add(LayoutAttribute::Right); }
    ConstraintDescription& top() { return add(LayoutAttribute::Top); }
    ConstraintDescription& bottom() { return add(LayoutAttribute::Bottom); }
    ConstraintDescription& leading() { return add(LayoutAttribute::Leading); }
    ConstraintDescription& trailing() { return add(LayoutAttribute::Trailing); }
    ConstraintDescription& width() { return add(LayoutAttribute::Width); }
    ConstraintDescription& height() { return add(LayoutAttribute::Height); }
    ConstraintDescription& centerX() { return add(LayoutAttribute::CenterX); }
    ConstraintDescription& centerY() { return add(LayoutAttribute::CenterY); }
    ConstraintDescription& edges();
    ConstraintDescription& size();
    ConstraintDescription& center();

    // The same attribute(s) of another view.
    ConstraintDescription& equalTo(const View& other) { return relate(LayoutRelation::Equal, &other); }
    ConstraintDescription& equalTo(const std::shared_ptr<View>& other) { return equalTo(*other); }
    ConstraintDescription& equalTo(Anchor anchor) { return relate(LayoutRelation::Equal, anchor); }
    // A constant: sizes take it as is; positions are relative to the superview.
    ConstraintDescription& equalTo(double value) { return relate(LayoutRelation::Equal, value); }
    ConstraintDescription& equalTo(Size s);
    ConstraintDescription& equalTo(Point p);
    ConstraintDescription& greaterThanOrEqualTo(const View& other) {
        return relate(LayoutRelation::GreaterThanOrEqual, &other);
    }
    ConstraintDescription& greaterThanOrEqualTo(Anchor a) { return relate(LayoutRelation::GreaterThanOrEqual, a); }
    ConstraintDescription& greaterThanOrEqualTo(double v) { return relate(LayoutRelation::GreaterThanOrEqual, v); }
    ConstraintDescription& lessThanOrEqualTo(const View& other) {
        return relate(LayoutRelation::LessThanOrEqual, &other);
    }
    ConstraintDescription& lessThanOrEqualTo(Anchor a) { return relate(LayoutRelation::LessThanOrEqual, a); }
    ConstraintDescription& lessThanOrEqualTo(double v) { return relate(LayoutRelation::LessThanOrEqual, v); }

    // Added to every attribute's constant.
    ConstraintDescription& offset(double v);
    // Insets move edges inwards: left/top + v, right/bottom - v.
    ConstraintDescription& inset(double v);
    ConstraintDescription& insets(EdgeInsets e);
    ConstraintDescription& multipliedBy(double m);
    ConstraintDescription& dividedBy(double d) { return multipliedBy(1.0 / d); }
    ConstraintDescription& priority(float p);
    ConstraintDescription& priorityHigh() { return priority(kPriorityDefaultHigh); }
    ConstraintDescription& priorityLow() { return priority(kPriorityDefaultLow); }

private:
    friend class ConstraintMaker;
    struct Item {
        LayoutAttribute attribute;
        View* other = nullptr;
        LayoutAttribute otherAttribute = LayoutAttribute::None;
        double constant = 0;
        double multiplier = 1;
    };
    ConstraintDescription& add(LayoutAttribute a);
    ConstraintDescription& relate(LayoutRelation r, const View* other);
    ConstraintDescription& relate(LayoutRelation r, Anchor anchor);
    ConstraintDescription& relate(LayoutRelation r, double value);

    View* view_;
    std::vector<Item> items_;
    LayoutRelation relation_ = LayoutRelation::Equal;
    float priority_ = kPriorityRequired;
    bool related_ = false;
};

class ConstraintMaker {
public:
    explicit ConstraintMaker(View* view) : view_(view) {}

    ConstraintDescription& left() { return next().left(); }
    ConstraintDescription& right() { return next().right(); }
    ConstraintDescription& top() { return next().top(); }
    ConstraintDescription& bottom() { return next().bottom(); }
    ConstraintDescription& leading() { return next().leading(); }
    ConstraintDescription& trailing() { return next().trailing(); }
    ConstraintDescription& width() { return next().width(); }
    ConstraintDescription& height() { return next().height(); }
    ConstraintDescription& centerX() { return next().centerX(); }
    ConstraintDescription& centerY() { return next().centerY(); }
    ConstraintDescription& edges() { return next().edges(); }
    ConstraintDescription& size() { return next().size(); }
    ConstraintDescription& center() { return next().center(); }

    // Turns the descriptions into constraints.
    std::vector<std::shared_ptr<Constraint>> build() const;

private:
    ConstraintDescription& next();
    View* view_;
    std::vector<std::unique_ptr<ConstraintDescription>> descriptions_;
};

// Solves the constraints of the tree under `root` that changed since its last pass and
// applies the frames; then runs layoutSubviews on what changed or moved and the views under
// it (repeated while that changes constraints). See View::layoutIfNeeded.
void layoutTree(View& root);

}  // namespace ui

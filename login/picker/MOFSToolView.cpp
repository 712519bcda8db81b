/*
 * Builds the tool bar: a cancel label on the left, a title in the middle and a commit label on the
 * right, laid out by constraints between two hairlines. Taps on the side labels run whatever
 * cancel or commit block is set at the time of the tap. The title setters keep the optional value
 * and show its text, or an empty label for none. The colour setters keep their value and pass it
 * to the labels.
 */
#include "login/picker/MOFSToolView.h"

#include "platform/ui/Gesture.h"
#include "platform/ui/Layout.h"

namespace {

const ui::Color kBlue{0.09, 0.463, 0.906, 1};
const ui::Color kGrey{0.804, 0.804, 0.804, 1};

std::shared_ptr<ui::Label> makeLabel(const std::string& text, const ui::Color& color, ui::TextAlignment alignment) {
    auto l = std::make_shared<ui::Label>();
    l->setText(text);
    l->setFont(ui::Font::systemFont(14));
    l->setTextColor(color);
    l->setTextAlignment(alignment);
    return l;
}

}  // namespace

// The side labels hug their text and resist squeezing at 750, the title only at 250, so on a
// narrow bar the title is truncated first and otherwise takes the width between them. Each label
// spans the full bar height, with 10-point gaps at the edges and between labels.
MOFSToolView::MOFSToolView(const ui::Rect& frame) : ui::View(frame) {
    cancelBar_ = makeLabel("取消", kBlue, ui::TextAlignment::Left);
    cancelBar_->setUserInteractionEnabled(true);
    cancelBar_->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { cancelAction(); }));
    cancelBar_->setContentHuggingPriority(750, ui::LayoutAxis::Horizontal);
    cancelBar_->setContentCompressionResistancePriority(750, ui::LayoutAxis::Horizontal);

    titleBar_ = makeLabel("标题", kGrey, ui::TextAlignment::Center);
    titleBar_->setContentCompressionResistancePriority(250, ui::LayoutAxis::Horizontal);

    commitBar_ = makeLabel("完成", kBlue, ui::TextAlignment::Right);
    commitBar_->setUserInteractionEnabled(true);
    commitBar_->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { commitAction(); }));
    commitBar_->setContentHuggingPriority(750, ui::LayoutAxis::Horizontal);
    commitBar_->setContentCompressionResistancePriority(750, ui::LayoutAxis::Horizontal);

    auto topLine = std::make_shared<ui::View>();
    topLine->setBackgroundColor(kGrey);
    auto bottomLine = std::make_shared<ui::View>();
    bottomLine->setBackgroundColor(kGrey);

    addSubview(cancelBar_);
    addSubview(titleBar_);
    addSubview(commitBar_);
    addSubview(topLine);
    addSubview(bottomLine);

    cancelBar_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(leftAnchor()).offset(10);
        make.top().equalTo(topAnchor());
        make.bottom().equalTo(bottomAnchor());
    });
    titleBar_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(cancelBar_->rightAnchor()).offset(10);
        make.top().equalTo(topAnchor());
        make.bottom().equalTo(bottomAnchor());
    });
    commitBar_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(titleBar_->rightAnchor()).offset(10);
        make.right().equalTo(rightAnchor()).offset(-10);
        make.top().equalTo(topAnchor());
        make.bottom().equalTo(bottomAnchor());
    });
    // Two 0.5-point grey lines mark the top and bottom edges across the full width.
    topLine->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(leftAnchor());
        make.right().equalTo(rightAnchor());
        make.top().equalTo(topAnchor());
        make.height().equalTo(0.5);
    });
    bottomLine->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(leftAnchor());
        make.right().equalTo(rightAnchor());
        make.bottom().equalTo(bottomAnchor());
        make.height().equalTo(0.5);
    });
}

void MOFSToolView::cancelAction() {
    if (cancelBlock_) {
        // The block is copied before the call, so a block that replaces cancelBlock_ while running
        // does not destroy the function being executed.
        auto b = cancelBlock_;
        b();
    }
}

void MOFSToolView::commitAction() {
    if (commitBlock_) {
        // The same copy as in cancelAction, for the commit block.
        auto b = commitBlock_;
        b();
    }
}

void MOFSToolView::setCancelBarTitle(std::optional<std::string> t) {
    cancelBarTitle_ = std::move(t);
    // The value is kept even when the label is absent; a title with no value shows as an empty
    // label.
    if (cancelBar_) cancelBar_->setText(cancelBarTitle_.value_or(""));
}

void MOFSToolView::setCommitBarTitle(std::optional<std::string> t) {
    commitBarTitle_ = std::move(t);
    if (commitBar_) commitBar_->setText(commitBarTitle_.value_or(""));
}

void MOFSToolView::setTitleBarTitle(std::optional<std::string> t) {
    titleBarTitle_ = std::move(t);
    if (titleBar_) titleBar_->setText(titleBarTitle_.value_or(""));
}

void MOFSToolView::setTitleBarTextColor(std::optional<ui::Color> c) {
    titleBarTextColor_ = c;
    // No colour puts the label back to its default text colour.
    if (titleBar_) titleBar_->setTextColor(c.value_or(ui::Color::black()));
}

// A plain label does not draw its text in the tint colour; the tint is kept on the
// label for whoever reads it.
void MOFSToolView::setCancelBarTintColor(std::optional<ui::Color> c) {
    cancelBarTintColor_ = c;
    if (cancelBar_) cancelBar_->setTintColor(c);
}

void MOFSToolView::setCommitBarTintColor(std::optional<ui::Color> c) {
    commitBarTintColor_ = c;
    if (commitBar_) commitBar_->setTintColor(c);
}

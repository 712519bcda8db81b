#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

// The forgot-password notice: a dimmed layer with a white card telling the user to ask
// the school's administrating teacher, and one button that runs closeBlock.
class AlertView : public ui::View {
public:
    explicit AlertView(const ui::Rect& frame);

    const std::function<void()>& closeBlock() const { return closeBlock_; }
    void setCloseBlock(std::function<void()> block) { closeBlock_ = std::move(block); }
    // The button's action; the view does not remove itself.
    void colseView();

    const std::shared_ptr<ui::View>& card() const { return card_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::View>& line() const { return line_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }

private:
    std::function<void()> closeBlock_;
    std::shared_ptr<ui::View> card_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::View> line_;
    std::shared_ptr<ui::Button> button_;
};

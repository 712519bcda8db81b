/*
 * Lays out the forgot-password notice: a half-transparent black view covering its frame holds a
 * white rounded card with a centred message, a thin divider and one button. Touching the button
 * calls colseView, which runs closeBlock_ when one is set. Every size except the divider's
 * thickness and the button's height is scaled by k, the key window's width over 375.
 */
#include "common/ui/AlertView.h"

#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"

AlertView::AlertView(const ui::Rect& frame) : ui::View(frame) {
    // k is 1 on a 375-wide window; on a 414-wide one it is about 1.104, so the card becomes about
    // 309 by 144.
    double k = ui::Application::shared().keyWindowWidth() / 375;
    setBackgroundColor(ui::Color::black(0.5));

    card_ = std::make_shared<ui::View>();
    card_->setBackgroundColor(ui::Color::white());
    card_->layer().setCornerRadius(8 * k);
    label_ = std::make_shared<ui::Label>();
    label_->setText("请联系相关管理老师重置密码");
    label_->setTextAlignment(ui::TextAlignment::Center);
    line_ = std::make_shared<ui::View>();
    line_->setBackgroundColor(ui::Color::rgb255(228, 228, 228));
    button_ = ui::Button::create(ui::ButtonType::Custom);
    button_->setTitle("知道了", ui::ControlStateNormal);
    button_->setTitleColor(ui::Color::rgb255(91, 183, 90), ui::ControlStateNormal);
    button_->layer().setCornerRadius(30 * k);
    // The action calls into this view through the captured pointer, so the button's action must
    // not run after the AlertView is gone.
    button_->addTarget([this](ui::Control&) { colseView(); }, ui::ControlEventTouchUpInside);

    addSubview(card_);
    card_->addSubview(label_);
    card_->addSubview(line_);
    card_->addSubview(button_);

    card_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.center().equalTo(*this);
        make.width().equalTo(280 * k);
        make.height().equalTo(130 * k);
    });
    label_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(card_->topAnchor()).offset(40 * k);
        make.centerX().equalTo(*card_);
        make.width().equalTo(280 * k);
        make.height().equalTo(15.5 * k);
    });
    line_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*card_);
        // The divider sits 15k below the card's centre, which puts it between the label at 40k
        // from the top and the button ending 10k above the bottom.
        make.centerY().equalTo(*card_).offset(15 * k);
        make.width().equalTo(280 * k);
        make.height().equalTo(0.5);
    });
    button_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*card_);
        make.bottom().equalTo(card_->bottomAnchor()).offset(-10 * k);
        make.width().equalTo(110 * k);
        make.height().equalTo(30);
    });
}

// Does nothing when no block is set; hiding or removing the view is left to the block.
void AlertView::colseView() {
    if (closeBlock_) closeBlock_();
}

/*
 * Builds the retry view that ErrorView::makeNib returns: a white 375 by 667 ErrorView holding an
 * icon from the HUD bundle, a grey message and a green bordered button, all centred horizontally.
 * The button is recorded as the view's refresh button.
 */
#include "common/ui/ErrorView.h"

#include "common/ui/UIViewExtend.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layout.h"

// The nib: an icon, a line of text and the retry button, centred on a white view.
std::vector<std::shared_ptr<ui::View>> ErrorView::makeNib() {
    auto view = std::make_shared<ErrorView>();
    view->setFrame({0, 0, 375, 667});
    view->setBackgroundColor(ui::Color::white());
    auto icon = std::make_shared<ui::ImageView>(ui::Image::named("HUD.bundle/error.png"));
    auto text = std::make_shared<ui::Label>();
    text->setText("网络不给力，请稍后重试");
    text->setFont(ui::Font::systemFont(14));
    text->setTextColor(ui::Color::rgb255(153, 153, 153));
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setTitle("重新加载", ui::ControlStateNormal);
    button->setTitleColor(ui::Color::rgb255(61, 209, 135), ui::ControlStateNormal);
    button->titleLabel()->setFont(ui::Font::systemFont(15));
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(ui::Color::rgb255(61, 209, 135));
    button->layer().setCornerRadius(4);
    view->addSubview(icon);
    view->addSubview(text);
    view->addSubview(button);
    // The constraint lambdas capture by reference and run here, so a plain pointer to the view is
    // enough.
    ui::View* root = view.get();
    icon->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        // The column hangs from the icon, 60 above the centre: the text sits 16 below the icon and
        // the 120 by 36 button 20 below the text.
        make.centerY().equalTo(*root).offset(-60);
    });
    text->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        make.top().equalTo(icon->bottomAnchor()).offset(16);
    });
    button->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*root);
        make.top().equalTo(text->bottomAnchor()).offset(20);
        make.size().equalTo(ui::Size{120, 36});
    });
    // Only a weak reference is kept, so refreshBtn() returns null once nothing else holds the
    // button.
    view->setRefreshBtn(button);
    return {view};
}

ErrorView::ErrorView() = default;

/*
 * Builds the upload notice in code under a nib name and shows it in the shared alert window. The
 * registered factory lays out a dimmed full view holding a white card with a check mark, a title,
 * detail text and a close button. It then calls awakeFromNib to fit the current screen. The close
 * button hides the alert window without animation and then runs closeBlock.
 */
#include "services/share/OMMovieUploadSuccessView.h"

#include "common/ui/UIViewExtend.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "services/share/AlertWindow.h"

OMMovieUploadSuccessView::OMMovieUploadSuccessView() = default;

void OMMovieUploadSuccessView::registerNib() {
    // A second registration is skipped, so the factory is installed only once.
    if (hasNib("OMMovieUploadSuccessView")) return;
    ::registerNib("OMMovieUploadSuccessView", [] {
        auto v = std::make_shared<OMMovieUploadSuccessView>();
        v->setFrame({0, 0, 375, 667});
        v->setBackgroundColor(ui::Color::black(0.6));

        // The card is centred on the 375x667 design frame: 37.5 + 150 = 187.5 across and 213.5 +
        // 120 = 333.5 down, half of 667. awakeFromNib recentres it for the real screen.
        auto card = std::make_shared<ui::View>(ui::Rect{37.5, 213.5, 300, 240});
        card->setBackgroundColor(ui::Color::white());
        card->layer().setCornerRadius(8);
        card->layer().setMasksToBounds(true);
        v->addSubview(card);

        auto mark = std::make_shared<ui::Label>();
        mark->setFrame({0, 30, 300, 60});
        mark->setText("✓");
        mark->setFont(ui::Font::boldSystemFont(44));
        mark->setTextColor(ui::Color::rgb255(61, 209, 135));
        mark->setTextAlignment(ui::TextAlignment::Center);
        card->addSubview(mark);

        auto title = std::make_shared<ui::Label>();
        title->setFrame({20, 100, 260, 26});
        title->setText("上传成功");
        title->setFont(ui::Font::boldSystemFont(18));
        title->setTextColor(ui::Color::rgb255(51, 51, 51));
        title->setTextAlignment(ui::TextAlignment::Center);
        card->addSubview(title);

        auto detail = std::make_shared<ui::Label>();
        detail->setFrame({20, 130, 260, 40});
        detail->setText("视频已上传，审核通过后即可查看");
        detail->setFont(ui::Font::systemFont(14));
        detail->setTextColor(ui::Color::rgb255(102, 102, 102));
        detail->setTextAlignment(ui::TextAlignment::Center);
        detail->setNumberOfLines(0);
        card->addSubview(detail);

        v->closeButton_ = ui::Button::create(ui::ButtonType::Custom);
        v->closeButton_->setFrame({0, 190, 300, 50});
        v->closeButton_->setTitle("我知道了", ui::ControlStateNormal);
        v->closeButton_->setTitleColor(ui::Color::rgb255(61, 209, 135), ui::ControlStateNormal);
        // The button's target holds the view weakly, so a tap after the view is gone does nothing.
        std::weak_ptr<OMMovieUploadSuccessView> weak = v;
        v->closeButton_->addTarget(
            [weak](ui::Control& sender) {
                if (auto view = weak.lock()) view->close(sender);
            },
            ui::ControlEventTouchUpInside);
        card->addSubview(v->closeButton_);
        v->awakeFromNib();
        return std::vector<std::shared_ptr<ui::View>>{v};
    });
}

void OMMovieUploadSuccessView::awakeFromNib() {
    // The card is taken to be the first subview, because the factory adds it before anything else.
    const auto& screen = ui::mainScreenProfile();
    setWidth(*this, screen.width);
    setHeight(*this, screen.height);
    // Keep the card centred on every screen width.
    if (!subviews().empty()) subviews().front()->setCenter({screen.width / 2, screen.height / 2});
}

void OMMovieUploadSuccessView::show() {
    // shared_from_this needs the view to be owned by a shared pointer already, as views made by
    // the nib factory are.
    AlertWindow::sharedInstance()->showWithView(shared_from_this(), true);
}

void OMMovieUploadSuccessView::close(ui::Control&) {
    // The window is hidden without animation before closeBlock runs.
    AlertWindow::sharedInstance()->hideAnimated(false);
    if (closeBlock) closeBlock();
}

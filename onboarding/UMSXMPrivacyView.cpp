/*
 * Builds and lays out the sensitive-data pop-up. showPrivacy sizes it to the key window, adds it
 * there and calls initSubviews, which creates each part through its lazy getter and constrains it
 * to the card. Every design length passes through S, so the card scales with the key window's
 * width, while the title keeps its own font and only shrinks to stay on one line. The card's
 * height is the design height plus whatever the title row and both paragraphs need beyond their
 * design heights. Its vertical centre is lifted just enough to keep the close image on screen.
 */
#include "onboarding/UMSXMPrivacyView.h"

#include <algorithm>

#include "common/ui/UIColorExtension.h"
#include "login/ConsentOverlay.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Text.h"
#include "platform/ui/Window.h"

namespace {

const ui::Color kGreen = ui::Color::rgb255(47, 194, 140);

// Steps the label's font down by half points until its one line is no wider than `room`.
void fitOnOneLine(ui::Label& label, double room) {
    // Starts from the label's current size, so a label that is already smaller than needed is not
    // enlarged.
    double size = label.font().pointSize;
    while (size > 8 && ui::measureText(label.text(), ui::Font::systemFont(size)).width > room) size -= 0.5;
    label.setFont(ui::Font::systemFont(size));
}

}  // namespace

std::shared_ptr<UMSXMPrivacyView> UMSXMPrivacyView::showPrivacy(const std::shared_ptr<void>&,
                                                                 const std::shared_ptr<UMSXMPrivacyViewDelegate>& delegate) {
    auto key = ui::Application::shared().keyWindow();
    // initSubviews reads bounds() to decide how far to lift the card, so the frame must be set
    // here. Without a key window the frame is empty and its height is 0.
    auto popup = std::make_shared<UMSXMPrivacyView>(key ? ui::Rect{{0, 0}, key->bounds().size} : ui::Rect{});
    popup->setDelegate(delegate);
    if (key) key->addSubview(popup);
    popup->initSubviews();
    return popup;
}

UMSXMPrivacyView::UMSXMPrivacyView(const ui::Rect& frame) : ui::View(frame) {}

// Scales from a 375-point design width. On a 414-point window S(10) is 11.04; on a 320-point one
// S(315) is 268.8.
double UMSXMPrivacyView::S(double d) { return d * ui::Application::shared().keyWindowWidth() / 375; }

const std::shared_ptr<ui::View>& UMSXMPrivacyView::centerView() {
    if (!centerView_) {
        centerView_ = std::make_shared<ui::View>();
        centerView_->setBackgroundColor(ui::Color::white());
        centerView_->layer().setCornerRadius(S(10));
        addSubview(centerView_);
    }
    return centerView_;
}

const std::shared_ptr<ui::View>& UMSXMPrivacyView::topView() {
    if (!topView_) {
        // The band gets no constraints later, so it keeps this frame and sits at the card's
        // top-left.
        const ui::Rect bounds{0, 0, S(315), S(154)};
        topView_ = std::make_shared<ui::View>(bounds);
        topView_->setBackgroundColor(ui::Color::rgb255(68, 204, 125));
        // Only the top corners are round: the mask reaches one radius below the band, so
        // its lower rounding falls outside the band.
        topView_->layer().setMask(ui::Mask{{0, 0, bounds.width(), bounds.height() + S(10)}, S(10)});
        ui::Gradient gradient;
        gradient.colors = {kGreen, ui::Color::rgb255(68, 204, 125)};
        gradient.locations = {0, 1};
        // Start and end share y = 1, so the gradient runs left to right, from kGreen to the
        // lighter green that is also the band's background colour.
        gradient.startPoint = {0, 1};
        gradient.endPoint = {1, 1};
        topView_->layer().setGradient(gradient);
        centerView()->addSubview(topView_);
    }
    return topView_;
}

const std::shared_ptr<ui::Label>& UMSXMPrivacyView::titleLabel() {
    if (!titleLabel_) titleLabel_ = consent::addLabel(*centerView(), "个人敏感信息收集使用说明（核心功能）", 16, colorWithHexString("#FFFFFF"), 1);
    return titleLabel_;
}

const std::shared_ptr<ui::ImageView>& UMSXMPrivacyView::imgView() {
    if (!imgView_) {
        imgView_ = std::make_shared<ui::ImageView>(ui::Image::named("user_topview.png"));
        imgView_->setContentMode(ui::ContentMode::ScaleAspectFit);
        centerView()->addSubview(imgView_);
    }
    return imgView_;
}

const std::shared_ptr<ui::Label>& UMSXMPrivacyView::textView() {
    if (!textView_) textView_ = consent::addIntro(*centerView());
    return textView_;
}

const std::shared_ptr<ui::View>& UMSXMPrivacyView::pointView(int item) {
    // item counts from 1, so it must lie in 1..5 to index the five slots. Each slot is made and
    // added to the card once.
    auto& v = pointViews_[item - 1];
    if (!v) {
        v = consent::makeBullet();
        centerView()->addSubview(v);
    }
    return v;
}

const std::shared_ptr<ui::Label>& UMSXMPrivacyView::titleView(int item) {
    auto& v = titleViews_[item - 1];
    // The row's text is the matching entry of consent::kSensitiveItems, in the same 1-based
    // numbering as pointView.
    if (!v) v = consent::addLabel(*centerView(), consent::kSensitiveItems[item - 1], 14, ui::Color::rgb255(51, 51, 51), 1);
    return v;
}

const std::shared_ptr<ui::View>& UMSXMPrivacyView::lineView() {
    if (!lineView_) {
        lineView_ = consent::makeDivider();
        centerView()->addSubview(lineView_);
    }
    return lineView_;
}

const std::shared_ptr<ui::Label>& UMSXMPrivacyView::textView2() {
    if (!textView2_) textView2_ = consent::addClosing(*centerView());
    return textView2_;
}

const std::shared_ptr<ui::ImageView>& UMSXMPrivacyView::closeView() {
    if (!closeView_) {
        closeView_ = std::make_shared<ui::ImageView>(ui::Image::named("user_close.png"));
        closeView_->setContentMode(ui::ContentMode::ScaleAspectFit);
        closeView_->setUserInteractionEnabled(true);
        // The tap closure holds the pop-up weakly, so the close image the pop-up owns does not
        // keep it alive. weak_from_this yields a View, hence the cast back before onHide.
        std::weak_ptr<ui::View> weak = weak_from_this();
        closeView_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<UMSXMPrivacyView>(weak.lock())) self->onHide();
        }));
        addSubview(closeView_);
    }
    return closeView_;
}

void UMSXMPrivacyView::initSubviews() {
    setBackgroundColor(ui::Color::black(0.3));
    auto& popup = *this;
    // Only the card's horizontal centre and width are set here; its height and vertical centre
    // wait until the end, when the content's needs are known.
    centerView()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(popup);
        make.width().equalTo(S(315));
    });
    auto& card = *centerView();
    // Called only so the band exists; it sits at the card's top by its own frame, not by
    // constraints.
    topView();
    // The title's font does not scale: on a card too narrow for it at 16 it takes the
    // largest size that keeps it on one line within the divider's width, as on the design.
    fitOnOneLine(*titleLabel(), S(295));
    titleLabel()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(card).offset(S(30));
        make.centerX().equalTo(card);
        // Its font does not scale: a narrow card keeps the row as high as the font.
        make.height().equalTo(std::max(S(16), 16.0));
    });
    imgView()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(titleLabel()->bottomAnchor()).offset(S(27));
        make.left().equalTo(card);
        make.width().equalTo(S(237.5));
        make.height().equalTo(S(82));
    });
    textView()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(imgView()->bottomAnchor()).offset(S(10));
        make.centerX().equalTo(card);
        make.width().equalTo(S(283));
        // consent::paragraphHeight gives the height for this width, with S(70) passed alongside.
        // The same call feeds the card's height below, so both places must keep the same
        // arguments.
        make.height().equalTo(consent::paragraphHeight(*textView(), S(283), S(70)));
    });
    // consent::layoutSensitiveList lays out the bullets, item titles, divider and closing
    // paragraph below the first paragraph. It reaches them through these getters, so each is made
    // on first use.
    consent::layoutSensitiveList(card, *textView(),
                                 {[this](int i) -> ui::View& { return *pointView(i); },
                                  [this](int i) -> ui::View& { return *titleView(i); },
                                  [this]() -> ui::View& { return *lineView(); },
                                  [this]() -> ui::View& { return *textView2(); }},
                                 S(1));
    closeView()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(card.bottomAnchor()).offset(S(18));
        make.centerX().equalTo(card);
        make.width().height().equalTo(S(22));
    });
    // The design's height, and what the title and the paragraphs take beyond theirs on a
    // narrow card; centred, unless that would push the close image below the screen.
    const double grown = std::max(S(16), 16.0) - S(16) + consent::paragraphHeight(*textView(), S(283), S(70)) - S(70) +
                         consent::paragraphHeight(*textView2(), S(283), S(140)) - S(140);
    // On a 375-point window with both paragraphs at their design heights, grown is 0 and the
    // height is 523.
    const double height = S(523) + grown;
    // Half of how far the card exceeds the pop-up's height, plus the 18-point gap and 22-point
    // close image below it. On 375×667 this is (523−667)/2+40 = −32, so the card stays centred. On
    // 320×480, with grown at 2.35 from the title row alone, it is about 18.5, so the card moves up
    // by that much.
    const double overflow = (height - bounds().height()) / 2 + S(18) + S(22);
    card.makeConstraints([&](ui::ConstraintMaker& make) {
        make.height().equalTo(height);
        make.centerY().equalTo(popup).offset(-std::max(0.0, overflow));
    });
}

// Claims every tap that reaches the pop-up, backdrop included.
bool UMSXMPrivacyView::handleTap(ui::Point) { return true; }

void UMSXMPrivacyView::onHide() { removeFromSuperview(); }

void UMSXMPrivacyView::onClose() { onHide(); }

// Status 0, with no confirmation and nothing stored.
void UMSXMPrivacyView::onAbort() { ui::Application::shared().terminate(0); }

void UMSXMPrivacyView::addPopupAnimation() {
    ui::LayerAnimation pop;
    pop.property = ui::LayerAnimation::Property::Transform;
    pop.transforms = {ui::Transform::scale(0.8, 0.8), ui::Transform::scale(1.1, 1.1), ui::Transform::scale(0.9, 0.9),
                      ui::Transform::identity()};
    pop.duration = 0.3;
    // With removal on completion and no forward fill, the paragraph returns to its own transform
    // once the pop ends.
    pop.removedOnCompletion = true;
    pop.fillForwards = false;
    // Played on the first paragraph, not the card; the empty string is the animation's key.
    textView()->layer().addAnimation(pop, "");
}

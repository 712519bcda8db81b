/*
 * Builds the full-window consent sheet: a dimmed backdrop with a centred white card holding a
 * greeting, the shared sensitive-data list, an invitation line and two buttons.
 * showInViewController sizes the sheet to the overlay frame, lays out its subviews and adds it to
 * the controller's view. Each subview is made by its getter and added to the card on first call,
 * so the constraint calls in initSubviews both create and place the views. Agreeing records the
 * consent and removes the sheet; declining ends the application after a delay.
 */
#include "login/JurisdictionNoticeView.h"

#include "common/ui/UIColorExtension.h"
#include "login/ConsentOverlay.h"
#include "login/LoginPresentation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

// The layout is made before the sheet enters any hierarchy; its constraints refer only to the
// sheet and its own card. With a null controller, the sheet is built but not shown.
std::shared_ptr<JurisdictionNoticeView> JurisdictionNoticeView::showInViewController(
    const std::shared_ptr<ui::ViewController>& vc) {
    auto sheet = std::make_shared<JurisdictionNoticeView>(consent::overlayFrame());
    sheet->initSubviews();
    sheet->setVc(vc);
    if (vc) vc->view()->addSubview(sheet);
    return sheet;
}

// k is the frame width over a 375-point design width. A 414-wide window gives k ≈ 1.104, so the
// 315*k card is about 348 wide.
JurisdictionNoticeView::JurisdictionNoticeView(const ui::Rect& frame) : ui::View(frame), scale_(frame.width() / 375) {}

const std::shared_ptr<ui::View>& JurisdictionNoticeView::centerView() {
    if (!centerView_) {
        centerView_ = std::make_shared<ui::View>();
        centerView_->setBackgroundColor(ui::Color::white());
        addSubview(centerView_);
    }
    return centerView_;
}

const std::shared_ptr<ui::Label>& JurisdictionNoticeView::titleLabel() {
    if (!titleLabel_) titleLabel_ = consent::addLabel(*centerView(), "感谢您的信任并使用Tesselo。", 14, ui::Color::rgb255(51, 51, 51), 1);
    return titleLabel_;
}

const std::shared_ptr<ui::Label>& JurisdictionNoticeView::textView() {
    if (!textView_) textView_ = consent::addIntro(*centerView());
    return textView_;
}

const std::shared_ptr<ui::View>& JurisdictionNoticeView::pointView(int item) {
    // item counts from 1, as layoutSensitiveList passes 1..5.
    auto& v = pointViews_[item - 1];
    if (!v) {
        v = consent::makeBullet();
        centerView()->addSubview(v);
    }
    return v;
}

const std::shared_ptr<ui::Label>& JurisdictionNoticeView::titleView(int item) {
    auto& v = titleViews_[item - 1];
    if (!v) {
        // Item 6 is the invitation line under the closing paragraph; items 1..5 take their text
        // from the shared list of data kinds.
        v = item == 6 ? consent::addLabel(*centerView(), "如您同意，请点击\u201C同意\u201C开始使用", 14, ui::Color::rgb255(51, 51, 51), 1)
                      : consent::addLabel(*centerView(), consent::kSensitiveItems[item - 1], 14, ui::Color::rgb255(51, 51, 51), 1);
    }
    return v;
}

const std::shared_ptr<ui::View>& JurisdictionNoticeView::lineView() {
    if (!lineView_) {
        lineView_ = consent::makeDivider();
        centerView()->addSubview(lineView_);
    }
    return lineView_;
}

const std::shared_ptr<ui::Label>& JurisdictionNoticeView::textView2() {
    if (!textView2_) textView2_ = consent::addClosing(*centerView());
    return textView2_;
}

const std::shared_ptr<ui::Button>& JurisdictionNoticeView::cancelButton() {
    if (!cancelButton_) {
        cancelButton_ = consent::makeLeaveButton("暂不使用");
        // Holds nothing: the end follows whatever happens to the sheet meanwhile.
        cancelButton_->addTarget([](ui::Control&) { JurisdictionNoticeView::declineNow(); },
                                 ui::ControlEventTouchUpInside);
        centerView()->addSubview(cancelButton_);
    }
    return cancelButton_;
}

const std::shared_ptr<ui::Button>& JurisdictionNoticeView::checkButton() {
    if (!checkButton_) {
        checkButton_ = consent::makeAgreeButton("同意");
        // Captured weakly: the button lives inside the sheet, so a strong capture would keep the
        // sheet alive through its own subview.
        std::weak_ptr<ui::View> weak = weak_from_this();
        checkButton_->addTarget([weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<JurisdictionNoticeView>(weak.lock())) self->agree();
        }, ui::ControlEventTouchUpInside);
        centerView()->addSubview(checkButton_);
    }
    return checkButton_;
}

void JurisdictionNoticeView::initSubviews() {
    // Black at 0.3 alpha dims what lies under the sheet.
    setBackgroundColor(ui::Color::black(0.3));
    const double k = scale_;
    auto& sheet = *this;
    // Only the card's centre and width are set here; its height comes last, once the paragraphs
    // can be measured.
    centerView()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.center().equalTo(sheet);
        make.width().equalTo(315 * k);
    });
    auto& card = *centerView();
    titleLabel()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(card).offset(22 * k);
        make.left().equalTo(card).offset(16 * k);
        make.height().equalTo(16 * k);
    });
    textView()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(titleLabel()->bottomAnchor()).offset(22 * k);
        make.centerX().equalTo(card);
        make.width().equalTo(283 * k);
        // Grows past 70*k when the intro needs more lines at this width.
        make.height().equalTo(consent::paragraphHeight(*textView(), 283 * k, 70 * k));
    });
    consent::layoutSensitiveList(card, *textView(),
                                 {[this](int i) -> ui::View& { return *pointView(i); },
                                  [this](int i) -> ui::View& { return *titleView(i); },
                                  [this]() -> ui::View& { return *lineView(); },
                                  [this]() -> ui::View& { return *textView2(); }},
                                 k);
    // Only the top and left of the invitation line are constrained.
    titleView(6)->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(textView2()->bottomAnchor()).offset(22 * k);
        make.left().equalTo(*textView2());
    });
    consent::placeCardButtons(card, *cancelButton(), *checkButton(), k);
    // The design's height, and what the paragraphs take beyond theirs on a narrow card.
    const double grown = consent::paragraphHeight(*textView(), 283 * k, 70 * k) - 70 * k +
                         consent::paragraphHeight(*textView2(), 283 * k, 140 * k) - 140 * k;
    // Example: with k = 1 and both paragraphs within their design heights, grown is 0 and the card
    // is 538 high; an intro measuring 90 adds 20.
    centerView()->makeConstraints([&](ui::ConstraintMaker& make) { make.height().equalTo(538 * k + grown); });
}

bool JurisdictionNoticeView::handleTap(ui::Point) { return true; }

// Hiding only removes the sheet; another showInViewController call builds a new one.
void JurisdictionNoticeView::onHide() { removeFromSuperview(); }

void JurisdictionNoticeView::didSelectLinkWithURL(linklabel::LinkLabel&, const std::string& url) {
    // Only the link named privacy opens a page, and only while vc() still gives the controller to
    // present from.
    if (url != "privacy") return;
    if (auto presenter = vc()) login::presentFixedAgreementPage(*presenter, kAgreementTitle, kAgreementPath);
}

void JurisdictionNoticeView::agree() {
    // The kit's answer is not waited for: the consent counts as given from here on.
    share::ShareConsent::uploadPrivacyPermissionStatus(true, [](bool) {});
    // The flag under kConsentKey is stored before the sheet goes, whatever the kit later answers.
    foundation::UserDefaults::standard().setBool(kConsentKey, true);
    onHide();
}

// The same path the cancel button takes directly.
void JurisdictionNoticeView::decline() { declineNow(); }

void JurisdictionNoticeView::declineNow() {
    // The application ends with status 0 once kExitDelay has passed; the sheet stays on screen
    // until then.
    foundation::after(kExitDelay, [] { ui::Application::shared().terminate(0); });
}

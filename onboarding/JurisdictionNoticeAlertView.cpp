/*
 * Builds and runs the short consent alert as a view tree that is made on demand. create makes the
 * alert under shared ownership and only then calls initSubviews. The getters there make each view
 * on first use, and the constraints size them by scale_. The agreement link asks the weakly held
 * controller to present the page. The leave button schedules the exit. The agree button, through a
 * weak reference, uploads consent, stores the flag and removes the alert.
 */
#include "onboarding/JurisdictionNoticeAlertView.h"

#include "common/ui/UIColorExtension.h"
#include "login/LoginPresentation.h"
#include "login/ConsentOverlay.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"

std::shared_ptr<JurisdictionNoticeAlertView> JurisdictionNoticeAlertView::showInViewController(
    const std::shared_ptr<ui::ViewController>& vc) {
    // A null controller still gets a fully built alert back, but it is attached nowhere.
    auto alert = create(consent::overlayFrame());
    alert->setVc(vc);
    if (vc) vc->view()->addSubview(alert);
    return alert;
}

std::shared_ptr<JurisdictionNoticeAlertView> JurisdictionNoticeAlertView::create(const ui::Rect& frame) {
    // initSubviews runs here and not in the constructor. protocolLabel calls shared_from_this and
    // checkButton calls weak_from_this, and both need the alert already owned by a shared_ptr.
    // Otherwise the first throws and the second leaves the agree button inert.
    auto alert = std::make_shared<JurisdictionNoticeAlertView>(frame);
    alert->initSubviews();
    return alert;
}

// scale_ is the frame width over 375, so a 414-wide frame gives 1.104, and every design length
// below is multiplied by it.
JurisdictionNoticeAlertView::JurisdictionNoticeAlertView(const ui::Rect& frame)
    : ui::View(frame), scale_(frame.width() / 375) {}

const std::shared_ptr<ui::View>& JurisdictionNoticeAlertView::centerView() {
    if (!centerView_) {
        centerView_ = std::make_shared<ui::View>();
        centerView_->setBackgroundColor(ui::Color::white());
        addSubview(centerView_);
    }
    return centerView_;
}

const std::shared_ptr<ui::Label>& JurisdictionNoticeAlertView::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<ui::Label>();
        titleLabel_->setText("温馨提示");
        titleLabel_->setFont(ui::Font::systemFont(14));
        titleLabel_->setTextColor(ui::Color::rgb255(51, 51, 51));
        titleLabel_->setNumberOfLines(1);
        centerView()->addSubview(titleLabel_);
    }
    return titleLabel_;
}

const std::shared_ptr<linklabel::LinkLabel>& JurisdictionNoticeAlertView::protocolLabel() {
    if (!protocolLabel_) {
        protocolLabel_ = std::make_shared<linklabel::LinkLabel>(ui::Rect{});
        // Aliasing constructor: the pointer shares the alert's own ownership group but points at
        // its LinkLabelDelegate base.
        protocolLabel_->setDelegate(std::shared_ptr<linklabel::LinkLabelDelegate>(
            std::static_pointer_cast<JurisdictionNoticeAlertView>(shared_from_this()),
            static_cast<linklabel::LinkLabelDelegate*>(this)));
        protocolLabel_->setFont(ui::Font::systemFont(14));
        protocolLabel_->setTextColor(colorWithHexString("#000000"));
        protocolLabel_->setNumberOfLines(0);
        protocolLabel_->setLineBreakMode(ui::LineBreakMode::WordWrapping);
        protocolLabel_->setText("需同意《用户和隐私协议》后我们才能为您提供服务！");
        login::styleAgreementLinks(*protocolLabel_);
        // The book-title marks stay outside the link.
        protocolLabel_->addLinkToURL("privacy", protocolLabel_->attributedText().rangeOf(kAgreementTitle));
        centerView()->addSubview(protocolLabel_);
    }
    return protocolLabel_;
}

const std::shared_ptr<ui::Button>& JurisdictionNoticeAlertView::cancelButton() {
    if (!cancelButton_) {
        cancelButton_ = consent::makeLeaveButton("退出应用");
        // Holds nothing: the end follows whatever happens to the alert meanwhile.
        cancelButton_->addTarget(
            [](ui::Control&) { foundation::after(kExitDelay, [] { ui::Application::shared().terminate(0); }); },
            ui::ControlEventTouchUpInside);
        centerView()->addSubview(cancelButton_);
    }
    return cancelButton_;
}

const std::shared_ptr<ui::Button>& JurisdictionNoticeAlertView::checkButton() {
    if (!checkButton_) {
        checkButton_ = consent::makeAgreeButton("同意");
        // Captured weakly because the button sits inside the alert's own tree; a tap after the
        // alert is gone finds nothing to lock and does nothing.
        std::weak_ptr<ui::View> weak = weak_from_this();
        checkButton_->addTarget([weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<JurisdictionNoticeAlertView>(weak.lock())) self->agree();
        }, ui::ControlEventTouchUpInside);
        centerView()->addSubview(checkButton_);
    }
    return checkButton_;
}

void JurisdictionNoticeAlertView::initSubviews() {
    setBackgroundColor(ui::Color::black(0.3));
    const double k = scale_;
    auto& alert = *this;
    // The card is 315 by 200 design points, centred on the dimmed layer; at k 1.104 that is 347.76
    // by 220.8.
    centerView()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.center().equalTo(alert);
        make.width().equalTo(315 * k);
        make.height().equalTo(200 * k);
    });
    auto& card = *centerView();
    titleLabel()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(card).offset(22 * k);
        make.centerX().equalTo(card);
        make.height().equalTo(16 * k);
    });
    protocolLabel()->makeConstraints([&](ui::ConstraintMaker& make) {
        // The message starts 22 scaled points under the title in a box of fixed height, so wrapped
        // text must fit within 70 scaled points.
        make.top().equalTo(titleLabel()->bottomAnchor()).offset(22 * k);
        make.centerX().equalTo(card);
        make.width().equalTo(285 * k);
        make.height().equalTo(70 * k);
    });
    consent::placeCardButtons(card, *cancelButton(), *checkButton(), k);
}

bool JurisdictionNoticeAlertView::handleTap(ui::Point) { return true; }

// Detaching drops the superview's hold on the alert; a caller that kept the pointer from
// showInViewController still holds it.
void JurisdictionNoticeAlertView::onHide() { removeFromSuperview(); }

void JurisdictionNoticeAlertView::didSelectLinkWithURL(linklabel::LinkLabel&, const std::string& url) {
    if (url != "privacy") return;
    // The controller is held weakly; once it has gone, the link tap is dropped without presenting
    // anything.
    if (auto presenter = vc()) login::presentFixedAgreementPage(*presenter, kAgreementTitle, kAgreementPath);
}

void JurisdictionNoticeAlertView::agree() {
    // The kit's answer is not waited for: the consent counts as given from here on.
    share::ShareConsent::uploadPrivacyPermissionStatus(true, [](bool) {});
    // The flag is written at once, before the alert leaves the screen, without waiting for the
    // upload above.
    foundation::UserDefaults::standard().setBool(kConsentKey, true);
    onHide();
}

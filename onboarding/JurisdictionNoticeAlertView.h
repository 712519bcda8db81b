#pragma once

#include <memory>
#include <string>

#include "platform/kits/linklabel/LinkLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

// The short consent alert: a dimmed layer over the whole window with a small white card
// saying the service needs consent to the user and privacy agreement, a link to that
// agreement, "退出应用" (the application ends 0.2 s after the tap) and "同意" (uploads
// the share foundation kit's privacy consent, records "JurisdictionNotice" and removes
// the alert). Until then nothing beneath can be reached. Main thread.
class JurisdictionNoticeAlertView : public ui::View, public linklabel::LinkLabelDelegate {
public:
    // Lays a new alert, sized to the key window's bounds, on top of the controller's view;
    // the controller presents the agreement page.
    static std::shared_ptr<JurisdictionNoticeAlertView> showInViewController(
        const std::shared_ptr<ui::ViewController>& vc);

    // Builds the whole alert (initSubviews).
    static std::shared_ptr<JurisdictionNoticeAlertView> create(const ui::Rect& frame);
    explicit JurisdictionNoticeAlertView(const ui::Rect& frame);
    std::string className() const override { return "JurisdictionNoticeAlertView"; }

    void initSubviews();
    // Views are made on first use and added to their parent (the card to the alert,
    // everything else to the card).
    const std::shared_ptr<ui::View>& centerView();
    const std::shared_ptr<ui::Label>& titleLabel();
    const std::shared_ptr<linklabel::LinkLabel>& protocolLabel();
    const std::shared_ptr<ui::Button>& cancelButton();
    const std::shared_ptr<ui::Button>& checkButton();
    void setCenterView(std::shared_ptr<ui::View> v) { centerView_ = std::move(v); }
    void setTitleLabel(std::shared_ptr<ui::Label> v) { titleLabel_ = std::move(v); }
    void setProtocolLabel(std::shared_ptr<linklabel::LinkLabel> v) { protocolLabel_ = std::move(v); }
    void setCancelButton(std::shared_ptr<ui::Button> v) { cancelButton_ = std::move(v); }
    void setCheckButton(std::shared_ptr<ui::Button> v) { checkButton_ = std::move(v); }

    // The controller whose view holds the alert; held weakly, since that view holds the
    // alert.
    std::shared_ptr<ui::ViewController> vc() const { return vc_.lock(); }
    void setVc(const std::shared_ptr<ui::ViewController>& vc) { vc_ = vc; }

    // Removes the alert at once.
    void onHide();
    // "privacy" opens the user and privacy agreement page; any other address nothing.
    void didSelectLinkWithURL(linklabel::LinkLabel& label, const std::string& url) override;
    // The dimmed area takes the tap and does nothing with it.
    bool handleTap(ui::Point p) override;

    static constexpr double kExitDelay = 0.2;
    static constexpr const char* kConsentKey = "JurisdictionNotice";
    static constexpr const char* kAgreementTitle = "用户和隐私协议";
    static constexpr const char* kAgreementPath = "/cdn_pkg/kelvo_lm/ysixieyi.html";

private:
    void agree();
    std::shared_ptr<ui::View> centerView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<linklabel::LinkLabel> protocolLabel_;
    std::shared_ptr<ui::Button> cancelButton_, checkButton_;
    std::weak_ptr<ui::ViewController> vc_;
    double scale_ = 1;
};

#pragma once

#include <memory>

#include "platform/kits/linklabel/LinkLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

// The privacy-consent sheet of the login screens: a dimmed layer over the whole window
// with a white card naming the five kinds of sensitive data collected. "同意" uploads the
// share foundation kit's privacy consent (sharing works only after it), records
// "JurisdictionNotice" and removes the sheet; "暂不使用" ends the application 0.2 s after
// the tap. Until then nothing of the screen beneath can be reached. Main thread.
class JurisdictionNoticeView : public ui::View, public linklabel::LinkLabelDelegate {
public:
    // Lays a new sheet on top of the controller's view, sized to the key window's bounds
    // (when no window is key yet: the application's first window, else the screen).
    static std::shared_ptr<JurisdictionNoticeView> showInViewController(const std::shared_ptr<ui::ViewController>& vc);

    explicit JurisdictionNoticeView(const ui::Rect& frame);
    std::string className() const override { return "JurisdictionNoticeView"; }

    // Views are made on first use and added to their parent (the card to the sheet,
    // everything else to the card).
    const std::shared_ptr<ui::View>& centerView();
    const std::shared_ptr<ui::Label>& titleLabel();
    const std::shared_ptr<ui::Label>& textView();
    const std::shared_ptr<ui::View>& pointView(int item);   // 1..5
    const std::shared_ptr<ui::Label>& titleView(int item);  // 1..6 (6: the closing line)
    const std::shared_ptr<ui::View>& lineView();
    const std::shared_ptr<ui::Label>& textView2();
    const std::shared_ptr<ui::Button>& cancelButton();
    const std::shared_ptr<ui::Button>& checkButton();
    // The controller whose view holds the sheet (held weakly: its view holds the sheet).
    std::shared_ptr<ui::ViewController> vc() const { return vc_.lock(); }
    void setVc(const std::shared_ptr<ui::ViewController>& vc) { vc_ = vc; }

    void initSubviews();
    // Removes the sheet at once.
    void onHide();
    void agree();
    void decline();
    // Dimmed area: a tap there does nothing and reaches nothing beneath.
    bool handleTap(ui::Point p) override;
    // "privacy" opens the fixed user-and-privacy agreement page over the controller; any
    // other link does nothing. The sheet's own texts carry no link.
    void didSelectLinkWithURL(linklabel::LinkLabel& label, const std::string& url) override;

    // Seconds between "暂不使用" and the end of the application.
    static constexpr double kExitDelay = 0.2;
    static constexpr const char* kConsentKey = "JurisdictionNotice";
    static constexpr const char* kAgreementTitle = "用户和隐私协议";
    static constexpr const char* kAgreementPath = "/cdn_pkg/kelvo_lm/ysixieyi.html";

private:
    static void declineNow();
    std::shared_ptr<ui::View> centerView_;
    std::shared_ptr<ui::Label> titleLabel_, textView_, textView2_;
    std::shared_ptr<ui::View> pointViews_[5];
    std::shared_ptr<ui::Label> titleViews_[6];
    std::shared_ptr<ui::View> lineView_;
    std::shared_ptr<ui::Button> cancelButton_, checkButton_;
    std::weak_ptr<ui::ViewController> vc_;
    double scale_ = 1;
};

#pragma once

#include <memory>

#include "platform/kits/linklabel/LinkLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class LoginViewModel;

// The first-run consent tip: a dimmed full-window overlay with a white card that names
// the device permissions the app asks for, links the user agreement and the privacy
// policy, and asks for consent. "同意并继续" records "UserGuideAuthorizationTip" and
// removes the tip; "不同意" ends the application 0.2 s after the tap.
class UserGuideAuthorizationTipView : public ui::View, public linklabel::LinkLabelDelegate {
public:
    static constexpr const char* kAcceptedKey = "UserGuideAuthorizationTip";
    static constexpr double kQuitDelay = 0.2;

    // Lays a new tip the size of the key window over the controller's view, on top.
    static std::shared_ptr<UserGuideAuthorizationTipView> showInViewController(
        const std::shared_ptr<ui::ViewController>& vc);

    // A tip with its whole layout and its own view model, not yet in a view.
    static std::shared_ptr<UserGuideAuthorizationTipView> initWithFrame(const ui::Rect& frame);
    explicit UserGuideAuthorizationTipView(const ui::Rect& frame) : ui::View(frame) {}
    std::string className() const override { return "UserGuideAuthorizationTipView"; }

    void onHide();

    const std::shared_ptr<ui::View>& centerView();
    const std::shared_ptr<ui::Label>& titleLabel();
    const std::shared_ptr<ui::Label>& desLabel();
    const std::shared_ptr<linklabel::LinkLabel>& protocolLabel();
    const std::shared_ptr<ui::Button>& disagreeButton();
    const std::shared_ptr<ui::Button>& agreeButton();

    std::shared_ptr<ui::ViewController> vc() const { return vc_.lock(); }
    // Held weakly: the controller's view holds the tip, and the guide keeps itself alive.
    void setVc(const std::shared_ptr<ui::ViewController>& vc) { vc_ = vc; }
    const std::shared_ptr<LoginViewModel>& loginViewModel() const { return loginViewModel_; }

    void didSelectLinkWithURL(linklabel::LinkLabel& label, const std::string& url) override;

private:
    void createSubviews();
    void bindViewModel();
    void openAgreement(const std::string& html, const std::string& title);

    std::shared_ptr<ui::View> centerView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> desLabel_;
    std::shared_ptr<linklabel::LinkLabel> protocolLabel_;
    std::shared_ptr<ui::Button> disagreeButton_;
    std::shared_ptr<ui::Button> agreeButton_;
    std::weak_ptr<ui::ViewController> vc_;
    std::shared_ptr<LoginViewModel> loginViewModel_;
};

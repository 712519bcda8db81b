/*
 * Builds the first-run consent tip and handles its actions. initWithFrame makes the tip, builds
 * its card through lazy getters wired by constraints, and gives it its own LoginViewModel;
 * showInViewController then adds it over a controller's view and keeps that controller weakly. A
 * tap on an agreement link runs the matching view-model request. When a string arrives, it is
 * presented as HTML in a black-barred navigation controller on that controller. Agreeing stores a
 * true flag under kAcceptedKey and removes the tip; disagreeing ends the process after kQuitDelay.
 */
#include "onboarding/UserGuideAuthorizationTipView.h"

#include "common/ui/UIColorExtension.h"
#include "login/LoginViewModel.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "portal/OMOutLinkViewController.h"

namespace {

const char* const kNotice =
    "感谢您使用Tesselo，为了实现部分功能及服务所必需，我们会根据您的授权提供相应功能，请您着重关注：\n"
    "1、我们将申请您的电话权限，用于联系我们等功能。\n"
    "2、我们将申请您的相机权限，用于上传佐证材料、头像等图片功能。\n"
    "3、我们将申请您的位置信息，用于签到、地理位置防护等功能。";
const char* const kProtocolText = "阅读《用户协议》和《隐私政策》";

// Design lengths are multiplied by this ratio of the key window's width to 375.
double scale() { return ui::Application::shared().keyWindowWidth() / 375; }

// Falls back to the main screen's size when no window is key, so the tip still covers the screen.
ui::Rect keyWindowBounds() {
    auto key = ui::Application::shared().keyWindow();
    if (key) return key->bounds();
    const auto& s = ui::mainScreenProfile();
    return ui::Rect(0, 0, s.width, s.height);
}

// The first occurrence of `part` in `text`, in UTF-16 units.
ui::TextRange rangeOf(const std::string& text, const std::string& part) {
    // find works on UTF-8 bytes, but the link label counts UTF-16 units, so the offset is
    // converted. In kProtocolText "阅读" takes 6 bytes and 2 units, so "《用户协议》" begins at byte 6 and
    // is returned as index 2, length 6.
    const auto at = text.find(part);
    // A part that is not found yields a default, empty range.
    if (at == std::string::npos) return {};
    return {ui::utf16IndexForUtf8(text, at), ui::utf16Length(part)};
}

}  // namespace

std::shared_ptr<UserGuideAuthorizationTipView> UserGuideAuthorizationTipView::showInViewController(
    const std::shared_ptr<ui::ViewController>& vc) {
    // vc must not be null, since its view is read below.
    auto tip = initWithFrame(keyWindowBounds());
    // Stored before the tip is shown, so a link tapped at once has a controller to present on.
    tip->setVc(vc);
    vc->view()->addSubview(tip);
    return tip;
}

std::shared_ptr<UserGuideAuthorizationTipView> UserGuideAuthorizationTipView::initWithFrame(const ui::Rect& frame) {
    auto tip = std::make_shared<UserGuideAuthorizationTipView>(frame);
    // Called after make_shared rather than in the constructor, because protocolLabel and
    // agreeButton call shared_from_this, which needs an owning shared_ptr.
    tip->createSubviews();
    tip->bindViewModel();
    tip->setBackgroundColor(graphics::Color::black(0.3));
    return tip;
}

void UserGuideAuthorizationTipView::createSubviews() {
    const double s = scale();
    addSubview(centerView());
    centerView()->makeConstraints([&](ui::ConstraintMaker& make) {
        // The card has no height constraint. Its height follows from the chain of title,
        // description, links and buttons, pinned top and bottom below.
        make.center().equalTo(*this);
        make.width().equalTo(315 * s);
    });
    auto card = centerView();
    card->addSubview(titleLabel());
    titleLabel()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(card->topAnchor()).offset(22 * s);
        make.left().equalTo(card->leftAnchor()).offset(16 * s);
        make.right().equalTo(card->rightAnchor()).offset(-16 * s);
    });
    card->addSubview(desLabel());
    desLabel()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(titleLabel()->bottomAnchor()).offset(22 * s);
        make.left().right().equalTo(*titleLabel());
    });
    card->addSubview(protocolLabel());
    protocolLabel()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(desLabel()->bottomAnchor()).offset(22 * s);
        make.left().right().equalTo(*desLabel());
    });
    card->addSubview(disagreeButton());
    disagreeButton()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(protocolLabel()->bottomAnchor()).offset(22 * s);
        // Pinning both buttons to the card's bottom closes the chain that sets the card's height.
        make.bottom().equalTo(card->bottomAnchor()).offset(-22 * s);
        make.left().equalTo(card->leftAnchor()).offset(20 * s);
        // The buttons split the card at its centre, with a 10-point gap on each side of it and
        // 20-point outer margins. On a 375-point window each button is (315−40−20)/2 = 127.5 wide.
        make.right().equalTo(card->centerXAnchor()).offset(-10 * s);
    });
    card->addSubview(agreeButton());
    agreeButton()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(protocolLabel()->bottomAnchor()).offset(22 * s);
        make.bottom().equalTo(card->bottomAnchor()).offset(-22 * s);
        make.left().equalTo(card->centerXAnchor()).offset(10 * s);
        make.right().equalTo(card->rightAnchor()).offset(-20 * s);
    });
}

void UserGuideAuthorizationTipView::bindViewModel() { loginViewModel_ = LoginViewModel::create(); }

void UserGuideAuthorizationTipView::onHide() { removeFromSuperview(); }

const std::shared_ptr<ui::View>& UserGuideAuthorizationTipView::centerView() {
    if (!centerView_) {
        centerView_ = std::make_shared<ui::View>();
        centerView_->setBackgroundColor(graphics::Color::white());
        centerView_->layer().setCornerRadius(5);
        // Clipping keeps the children inside the 5-point rounded corners.
        centerView_->setClipsToBounds(true);
    }
    return centerView_;
}

const std::shared_ptr<ui::Label>& UserGuideAuthorizationTipView::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<ui::Label>();
        titleLabel_->setText("欢迎使用Tesselo");
        titleLabel_->setFont(ui::Font::systemFont(14));
        titleLabel_->setTextColor(graphics::Color::rgb255(51, 51, 51));
    }
    return titleLabel_;
}

const std::shared_ptr<ui::Label>& UserGuideAuthorizationTipView::desLabel() {
    if (!desLabel_) {
        desLabel_ = std::make_shared<ui::Label>();
        // Zero lines lets the four-line notice wrap to whatever height it needs.
        desLabel_->setNumberOfLines(0);
        desLabel_->setText(kNotice);
        desLabel_->setFont(ui::Font::systemFont(12));
        desLabel_->setTextColor(colorWithHexString("#000000"));
    }
    return desLabel_;
}

const std::shared_ptr<linklabel::LinkLabel>& UserGuideAuthorizationTipView::protocolLabel() {
    if (!protocolLabel_) {
        protocolLabel_ = std::make_shared<linklabel::LinkLabel>(ui::Rect());
        // The tip is the link delegate, so link taps come back to didSelectLinkWithURL.
        protocolLabel_->setDelegate(std::static_pointer_cast<UserGuideAuthorizationTipView>(shared_from_this()));
        protocolLabel_->setFont(ui::Font::systemFont(12));
        protocolLabel_->setTextColor(colorWithHexString("#000000"));
        protocolLabel_->setNumberOfLines(0);
        protocolLabel_->setLineBreakMode(ui::LineBreakMode::WordWrapping);
        ui::TextAttributes link;
        link.foregroundColor = colorWithHexString("#278BEA");
        link.underline = false;
        protocolLabel_->setLinkAttributes(link);
        ui::TextAttributes active;
        active.foregroundColor = colorWithHexString("#000000");
        active.underline = false;
        // While pressed, a link turns black like the rest of the text.
        protocolLabel_->setActiveLinkAttributes(active);
        protocolLabel_->setText(kProtocolText);
        // The URLs are plain keys that didSelectLinkWithURL matches; they are never opened as
        // addresses.
        protocolLabel_->addLinkToURL("protocol", rangeOf(kProtocolText, "《用户协议》"));
        protocolLabel_->addLinkToURL("privacy", rangeOf(kProtocolText, "《隐私政策》"));
    }
    return protocolLabel_;
}

const std::shared_ptr<ui::Button>& UserGuideAuthorizationTipView::disagreeButton() {
    if (!disagreeButton_) {
        disagreeButton_ = ui::Button::create();
        disagreeButton_->setTitle("不同意", ui::ControlStateNormal);
        disagreeButton_->titleLabel()->setFont(ui::Font::systemFont(14));
        disagreeButton_->setTitleColor(colorWithHexString("#CCCCCC"), ui::ControlStateNormal);
        disagreeButton_->layer().setBorderWidth(0.5);
        disagreeButton_->layer().setBorderColor(colorWithHexString("#CCCCCC"));
        disagreeButton_->layer().setCornerRadius(5);
        disagreeButton_->setClipsToBounds(true);
        disagreeButton_->addTarget([](ui::Control&) {
            // The closure captures nothing, so the quit happens even if the tip is gone by then.
            // The refusal is not stored, so the tip is shown again at the next launch.
            foundation::after(kQuitDelay, [] { ui::Application::shared().terminate(0); });
        }, ui::ControlEventTouchUpInside);
    }
    return disagreeButton_;
}

const std::shared_ptr<ui::Button>& UserGuideAuthorizationTipView::agreeButton() {
    if (!agreeButton_) {
        agreeButton_ = ui::Button::create();
        agreeButton_->setTitle("同意并继续", ui::ControlStateNormal);
        agreeButton_->titleLabel()->setFont(ui::Font::systemFont(14));
        agreeButton_->setTitleColor(colorWithHexString("#FFFFFF"), ui::ControlStateNormal);
        agreeButton_->setBackgroundColor(colorWithHexString("#39CB85"));
        agreeButton_->layer().setCornerRadius(5);
        agreeButton_->setClipsToBounds(true);
        // Held weakly, so the closure stored in the tip's own button does not keep the tip alive.
        std::weak_ptr<UserGuideAuthorizationTipView> weak =
            std::static_pointer_cast<UserGuideAuthorizationTipView>(shared_from_this());
        agreeButton_->addTarget([weak](ui::Control&) {
            // Written even if the tip was already freed. UserGuideViewController does not show the
            // tip once this is true.
            foundation::UserDefaults::standard().setBool(kAcceptedKey, true);
            if (auto self = weak.lock()) self->onHide();
        }, ui::ControlEventTouchUpInside);
    }
    return agreeButton_;
}

void UserGuideAuthorizationTipView::didSelectLinkWithURL(linklabel::LinkLabel&, const std::string& url) {
    std::shared_ptr<reactive::Command> command;
    std::string title;
    if (url == "privacy") {
        command = loginViewModel_->requestAgreementPrivacy();
        title = "隐私政策";
    } else if (url == "protocol") {
        command = loginViewModel_->requestAgreementUser();
        title = "用户协议";
    } else {
        // Any other link key is ignored.
        return;
    }
    // The page opening holds the tip until the text comes.
    auto self = std::static_pointer_cast<UserGuideAuthorizationTipView>(shared_from_this());
    // Only a string value opens the page; other values are dropped.
    command->execute().subscribeNext([self, title](const nlohmann::json& value) {
        if (value.is_string()) self->openAgreement(value.get<std::string>(), title);
    });
}

void UserGuideAuthorizationTipView::openAgreement(const std::string& html, const std::string& title) {
    // If the controller has gone, the text is discarded and nothing is shown.
    auto vc = vc_.lock();
    if (!vc) return;
    auto page = std::make_shared<portal::OMOutLinkViewController>();
    page->setScrollEnabled(true);
    page->setHtmlStr(html);
    page->setTitleStr(title);
    auto nav = std::make_shared<ui::NavigationController>(page);
    ui::NavigationBarAppearance appearance;
    appearance.backgroundColor = graphics::Color::black();
    appearance.titleTextAttributes.foregroundColor = graphics::Color::white();
    nav->navigationBar()->setStandardAppearance(appearance);
    // Setting both appearances keeps the bar black with white titles whether or not the page is
    // scrolled to its top edge.
    nav->navigationBar()->setScrollEdgeAppearance(appearance);
    vc->presentViewController(nav, true);
}

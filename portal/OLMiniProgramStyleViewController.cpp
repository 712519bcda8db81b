/*
 * Presents a full-screen web page under a coloured top bar whose capsule holds a menu button and a
 * close button. presentFrom sets the URL, title and bar colour before presenting. viewDidLoad then
 * builds the views from those values, and configWebView wires the JavaScript bridge and loads the
 * page. webView() creates the web view on first use, using one process pool shared by every
 * instance, with the controller as its navigation delegate. Buttons and bridge handlers reach the
 * controller through weak references; only the menu's reload action holds it strongly.
 */
#include "portal/OLMiniProgramStyleViewController.h"

#include <algorithm>

#include "common/ui/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Screen.h"
#include "portal/OutLinkSupport.h"

namespace {
const ui::ClassName kClassName("OLMiniProgramStyleViewController");
}

namespace portal {

const std::shared_ptr<web::ProcessPool>& OLMiniProgramStyleViewController::processPool() {
    // A function-local static is created on the first call and then returned to every page, so all
    // their web views use the same pool.
    static const std::shared_ptr<web::ProcessPool> pool = web::ProcessPool::create();
    return pool;
}

std::shared_ptr<OLMiniProgramStyleViewController> OLMiniProgramStyleViewController::presentFrom(
    ui::ViewController& presenter, const std::optional<std::string>& title, const std::optional<std::string>& url,
    const std::optional<std::string>& color) {
    auto page = std::make_shared<OLMiniProgramStyleViewController>();
    // The setters run before presentation because createSubviews reads the title and colour, and
    // configWebView reads the URL, when the view loads.
    page->setUrlStr(url);
    page->setTitleStr(title);
    page->setNaviColor(color);
    page->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    presenter.presentViewController(page, true);
    return page;
}

double OLMiniProgramStyleViewController::barHeightForNativeHeight(double nativeHeight) {
    // Heights in the first list give 103 and those in the second give 88; anything else gives 64,
    // including 0 when the screen reports no current mode. For example, 2436 gives 88. Matching
    // uses exact equality.
    const double tallest[] = {2556, 2796};
    const double tall[] = {2436, 1792, 2688, 2340, 2532, 2778};
    if (std::find(std::begin(tallest), std::end(tallest), nativeHeight) != std::end(tallest)) return 103;
    if (std::find(std::begin(tall), std::end(tall), nativeHeight) != std::end(tall)) return 88;
    return 64;
}

std::string OLMiniProgramStyleViewController::applicationNameForUserAgent() {
    std::string version = outlink::systemVersion();
    // Dots become underscores, so a version such as 1.2 reads 1_2 in the agent string.
    std::replace(version.begin(), version.end(), '.', '_');
    return "Mozilla/5.0 (iPhone; CPU iPhone OS " + version +
           " like Mac OS X) AppleWebKit/604.4.7 (KHTML, like Gecko) Mobile/15C153 KELVO-IOS iphone";
}

const std::shared_ptr<web::WebView>& OLMiniProgramStyleViewController::webView() {
    if (!webView_) {
        // The aliasing shared_ptr shares the controller's ownership while pointing at its
        // NavigationDelegate base, so the delegate lives as long as the controller; this requires
        // the controller to be owned by a shared_ptr already.
        webView_ = outlink::makePageWebView(processPool(), applicationNameForUserAgent(), std::shared_ptr<web::NavigationDelegate>(shared_from_this(), static_cast<web::NavigationDelegate*>(this)), true);
        webView_->setBounces(false);
        webView_->setBackgroundColor(ui::Color::white());
    }
    return webView_;
}

void OLMiniProgramStyleViewController::viewDidLoad() {
    // createSubviews must run first: it puts the web view in the hierarchy and creates statusBar_,
    // which the changeStatusColor handler colours.
    ui::ViewController::viewDidLoad();
    createSubviews();
    configWebView();
}

void OLMiniProgramStyleViewController::createSubviews() {
    auto root = view();
    root->setBackgroundColor(colorWithHexString("#f7f7f7"));

    topBar_ = std::make_shared<ui::View>();
    // With no colour set, the bar uses the default hex value.
    topBar_->setBackgroundColor(colorWithHexString(naviColor_ ? *naviColor_ : "#3dd187"));
    root->addSubview(topBar_);
    const auto& screen = ui::mainScreenProfile();
    // With no current screen mode, the lookup gets 0 and yields the 64-point bar.
    double barHeight = barHeightForNativeHeight(screen.hasCurrentMode ? screen.nativeHeight() : 0);
    topBar_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().top().right().equalTo(*root);
        make.height().equalTo(barHeight);
    });

    statusBar_ = std::make_shared<ui::View>();
    statusBar_->setBackgroundColor(ui::Color::clear());
    root->addSubview(statusBar_);
    // The clear strip, added after the bar and so drawn above it, is 44 points tall when the first
    // window has a bottom inset and 20 otherwise; changeStatusColor paints it later.
    double stripHeight = outlink::firstWindowHasBottomInset() ? 44 : 20;
    statusBar_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().top().right().equalTo(*root);
        make.height().equalTo(stripHeight);
    });

    capsule_ = std::make_shared<ui::View>();
    // A radius of 16 on a 32-point-high view rounds the ends fully, and masking clips the buttons
    // to that shape.
    capsule_->layer().setCornerRadius(16);
    capsule_->layer().setMasksToBounds(true);
    capsule_->setBackgroundColor(colorWithHexString("#000000", 0.1));
    topBar_->addSubview(capsule_);
    capsule_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.width().equalTo(88.0);
        make.height().equalTo(32.0);
        // The capsule is pinned 10 points from the bar's right edge and 7 from its bottom, so it
        // sits low in the bar whatever the bar's height.
        make.right().equalTo(*topBar_).offset(-10);
        make.bottom().equalTo(*topBar_).offset(-7);
    });

    separator_ = std::make_shared<ui::View>();
    separator_->setBackgroundColor(ui::Color::white());
    capsule_->addSubview(separator_);
    separator_->makeConstraints([&](ui::ConstraintMaker& make) {
        // The half-point divider is centred and splits the 88-point capsule into two parts of
        // 43.75 points each, one per button.
        make.width().equalTo(0.5);
        make.height().equalTo(20.0);
        make.center().equalTo(*capsule_);
    });

    // Both buttons share one weak reference, so neither target keeps the controller alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    leftButton_ = ui::Button::create();
    leftButton_->setImage(ui::Image::named("mini_style_navi_other"), ui::ControlStateNormal);
    leftButton_->addTarget([weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<OLMiniProgramStyleViewController>(weak.lock())) self->showMenu();
    }, ui::ControlEventTouchUpInside);
    capsule_->addSubview(leftButton_);
    leftButton_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().top().bottom().equalTo(*capsule_);
        make.right().equalTo(separator_->leftAnchor());
    });

    closeButton_ = ui::Button::create();
    closeButton_->setImage(ui::Image::named("mini_style_navi_close"), ui::ControlStateNormal);
    closeButton_->addTarget([weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<OLMiniProgramStyleViewController>(weak.lock())) self->backItemClicked();
    }, ui::ControlEventTouchUpInside);
    capsule_->addSubview(closeButton_);
    closeButton_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().equalTo(separator_->rightAnchor());
        make.right().top().bottom().equalTo(*capsule_);
    });

    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setText(titleStr_.value_or(""));
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setFont(ui::Font::systemFont(16));
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setNumberOfLines(1);
    topBar_->addSubview(titleLabel_);
    titleLabel_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*capsule_);
        make.centerX().equalTo(*topBar_);
        // The single-line title is centred on the bar and also bounded to lie between 103 points
        // from the bar's left edge and 5 points before the capsule.
        make.left().equalTo(*topBar_).offset(103);
        make.right().equalTo(capsule_->leftAnchor()).offset(-5);
    });

    auto web = webView();
    root->addSubview(web);
    web->makeConstraints([&](ui::ConstraintMaker& make) {
        make.left().right().bottom().equalTo(*root);
        // The web view fills the space below the top bar, so the status strip overlaps the bar and
        // not the page.
        make.top().equalTo(topBar_->bottomAnchor());
    });
}

void OLMiniProgramStyleViewController::configWebView() {
    auto web = webView();
    web::JavascriptBridge::enableLogging();
    bridge_ = web::JavascriptBridge::bridgeForWebView(web);
    bridge_->setWebViewDelegate(
        std::shared_ptr<web::NavigationDelegate>(shared_from_this(), static_cast<web::NavigationDelegate*>(this)));
    // The portal chose this address; its page may use the page's two handlers.
    bridge_->addTrustedOrigin(outlink::percentEscaped(urlStr_.value_or("")));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Each handler looks up the controller through the weak reference and does nothing once it is
    // gone; neither handler replies to the page.
    bridge_->registerHandler("closeOutLinkPage", [weak](const nlohmann::json&, web::JavascriptBridge::ResponseCallback) {
        if (auto self = std::static_pointer_cast<OLMiniProgramStyleViewController>(weak.lock())) self->backItemClicked();
    });
    bridge_->registerHandler("changeStatusColor",
                             [weak](const nlohmann::json& data, web::JavascriptBridge::ResponseCallback) {
                                 auto self = std::static_pointer_cast<OLMiniProgramStyleViewController>(weak.lock());
                                 if (!self) return;
                                 // The color key is read only from an object payload that contains
                                 // it; any other payload passes null to describe.
                                 const nlohmann::json* color =
                                     data.is_object() && data.contains("color") ? &data["color"] : nullptr;
                                 self->changeStatusColor(outlink::describe(color));
                             });
    web->copySharedCookies();
    // Cookies are copied before the request is issued, so the first load can use them.
    web->loadRequest(web::URLRequest(outlink::percentEscaped(urlStr_.value_or(""))));
}

void OLMiniProgramStyleViewController::changeStatusColor(const std::string& color) {
    // Before createSubviews runs, the strip does not exist and the call is ignored.
    if (statusBar_) statusBar_->setBackgroundColor(colorWithHexString(color));
}

void OLMiniProgramStyleViewController::showMenu() {
    // The handler holds the page while the menu exists.
    auto self = std::static_pointer_cast<OLMiniProgramStyleViewController>(shared_from_this());
    popupmenu::PopupMenuAction reload{"   刷新", nullptr, [self] { self->webView()->reload(); }};
    popupmenu::PopupMenuConfiguration configuration;
    // Menu layout: 80 points wide, rows of 44 points, at most 5 visible rows, offset 10 from its
    // anchor; it closes on a selection or on a touch outside it.
    configuration.menuWidth = 80;
    configuration.menuColor = ui::Color::white();
    configuration.separatorColor = ui::Color::white();
    configuration.maxVisibleRows = 5;
    configuration.offset = 10;
    configuration.textColor = ui::Color::gray();
    configuration.textFont = ui::Font::boldSystemFont(14);
    configuration.rowHeight = 44;
    configuration.dismissOnSelected = true;
    configuration.dismissOnTouchOutside = true;
    // The menu is anchored to the capsule's left button, and the returned menu is kept in menu_,
    // replacing any earlier one.
    menu_ = popupmenu::PopupMenu::showRelyOnView(leftButton_, {reload}, configuration);
}

// Both the close button and the page's closeOutLinkPage handler end here, with an animated
// dismissal.
void OLMiniProgramStyleViewController::backItemClicked() { dismissViewController(true); }

void OLMiniProgramStyleViewController::didCommitNavigation(web::WebView& webView) {
    // Only the first committed navigation adds an origin; later commits, and any commit before the
    // bridge exists, change nothing.
    if (openingCommitted_ || !bridge_) return;
    openingCommitted_ = true;
    // The committed address is trusted in addition to the requested one, which covers a first page
    // that ends up at a different URL.
    bridge_->addTrustedOrigin(webView.url());
}

}  // namespace portal

/*
 * Presents a web page in landscape right and keeps the application's landscape flag and
 * orientation in step with the page's life. The opener turns the application before presenting,
 * viewWillAppear turns it if nothing else did, and the "backLastVC" handler, viewDidDisappear and
 * the destructor turn it back. landscapeSet_ records whether this page currently holds the flag,
 * so whichever closing path runs first clears it and the later ones skip. configWebView trusts the
 * escaped opening address on the bridge, and didCommitNavigation adds the first committed page's
 * address.
 */
#include "portal/OMOutLinkLandscapeViewController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"
#include "portal/LandscapeHost.h"
#include "portal/OutLinkSupport.h"

namespace {
const ui::ClassName kClassName("OMOutLinkLandscapeViewController");
}

namespace portal {

// One pool for every instance of this class, created on the first call; a function-local static is
// initialised once even with concurrent callers.
const std::shared_ptr<web::ProcessPool>& OMOutLinkLandscapeViewController::processPool() {
    static const std::shared_ptr<web::ProcessPool> pool = web::ProcessPool::create();
    return pool;
}

OMOutLinkLandscapeViewController::~OMOutLinkLandscapeViewController() {
    // A page that goes away without closing leaves no landscape flag behind.
    if (landscapeSet_) {
        if (auto* host = landscapeHost()) host->setLandscapeScreen(false);
    }
}

// Needs a presenter that can present now; the returned page is owned by a shared pointer, which
// webView and configWebView rely on through shared_from_this.
std::shared_ptr<OMOutLinkLandscapeViewController> OMOutLinkLandscapeViewController::presentFrom(
    ui::ViewController& presenter, const std::optional<std::string>& url) {
    auto page = std::make_shared<OMOutLinkLandscapeViewController>();
    page->setUrlStr(url);
    page->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    // Orientation first, so the application and the page never disagree.
    auto* host = landscapeHost();
    // Read before turning, so a refused presentation can put the application back exactly as it
    // was.
    bool wasLandscape = host && host->isLandscape();
    page->switchOrientationWithLandscapeScreen(true);
    presenter.presentViewController(page, false);
    // A page with no presenting controller after the call was not presented.
    if (!page->presentingViewController()) {
        // Refused (the presenter already shows a page): the application stays as it was,
        // and this page, never shown, owns no flag.
        if (!wasLandscape) page->switchOrientationWithLandscapeScreen(false);
        // When the application was already landscape, another page holds the flag; clearing this
        // page's mark keeps its destructor from turning the application to portrait underneath
        // that page.
        page->landscapeSet_ = false;
    }
    return page;
}

unsigned OMOutLinkLandscapeViewController::preferredInterfaceOrientationForPresentation() const {
    return ui::OrientationMaskLandscapeRight;
}

const std::shared_ptr<web::WebView>& OMOutLinkLandscapeViewController::webView() {
    if (!webView_) {
        // The aliasing constructor shares ownership of the whole page while pointing at its
        // NavigationDelegate base.
        webView_ = outlink::makePageWebView(processPool(), "KELVO-IOS iphone", std::shared_ptr<web::NavigationDelegate>(shared_from_this(), static_cast<web::NavigationDelegate*>(this)));
    }
    return webView_;
}

void OMOutLinkLandscapeViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    createSubviews();
    configWebView();
}

void OMOutLinkLandscapeViewController::createSubviews() {
    view()->setBackgroundColor(ui::Color::black());
    view()->addSubview(webView());
    layOutForLandscape();
}

void OMOutLinkLandscapeViewController::layOutForLandscape() {
    auto root = view();
    // Example: on a device with a home indicator the web view starts 44 from the left edge and
    // fills the top, right and bottom; otherwise it fills the whole view.
    double left = outlink::firstWindowHasBottomInset() ? 44 : 0;
    webView()->remakeConstraints([&](ui::ConstraintMaker& make) {
        make.top().right().bottom().equalTo(*root);
        make.left().equalTo(*root).offset(left);
    });
}

void OMOutLinkLandscapeViewController::configWebView() {
    web::JavascriptBridge::enableLogging();
    bridge_ = web::JavascriptBridge::bridgeForWebView(webView());
    bridge_->setWebViewDelegate(
        std::shared_ptr<web::NavigationDelegate>(shared_from_this(), static_cast<web::NavigationDelegate*>(this)));
    // The portal chose this address; its page may close itself.
    bridge_->addTrustedOrigin(outlink::landscapeEscaped(urlStr_.value_or("")));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The handler holds the page weakly and does nothing once it is gone; it turns to portrait
    // before dismissing, so viewDidDisappear then finds the flag cleared and does not switch
    // again.
    bridge_->registerHandler("backLastVC", [weak](const nlohmann::json&, web::JavascriptBridge::ResponseCallback) {
        auto self = std::static_pointer_cast<OMOutLinkLandscapeViewController>(weak.lock());
        if (!self) return;
        self->switchOrientationWithLandscapeScreen(false);
        self->backToLastViewController();
    });
    // Cookies are copied before the first load so the opening request carries them.
    webView()->copySharedCookies();
    loadAddress();
}

void OMOutLinkLandscapeViewController::loadAddress() {
    webView()->loadRequest(web::URLRequest(outlink::landscapeEscaped(urlStr_.value_or(""))));
}

void OMOutLinkLandscapeViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Presented some other way than by the opener: turn now, before it shows.
    if (!landscapeSet_) switchOrientationWithLandscapeScreen(true);
}

void OMOutLinkLandscapeViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Only a page that still holds the flag turns the application back.
    if (landscapeSet_) switchOrientationWithLandscapeScreen(false);
}

void OMOutLinkLandscapeViewController::switchOrientationWithLandscapeScreen(bool landscape) {
    // The mark is set before the host and the system are told, so it is current even if the
    // geometry request fails.
    landscapeSet_ = landscape;
    if (auto* host = landscapeHost()) host->setLandscapeScreen(landscape);
    std::string side = landscape ? "横屏" : "竖屏";
    // A failed request is only logged, with a text naming the requested side; nothing is retried
    // and the mark stays set.
    ui::Application::shared().requestGeometryUpdate(supportedOrientationsForLandscape(landscape),
                                                    [side](const std::string& error) {
                                                        foundation::log("强制" + side + "错误:" + error);
                                                    });
}

void OMOutLinkLandscapeViewController::backToLastViewController() { dismissViewController(false); }

void OMOutLinkLandscapeViewController::viewWillTransitionToSize(
    ui::Size size, const ui::ViewControllerTransitionCoordinator& coordinator) {
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    // Landscape is read from the application's orientation, not from the new size; landscape left
    // and portrait both count as not landscape.
    bool landscape = ui::Application::shared().interfaceOrientation() == ui::InterfaceOrientation::LandscapeRight;
    updateViewWithIsLandscapeScreen(landscape, size);
}

void OMOutLinkLandscapeViewController::updateViewWithIsLandscapeScreen(bool landscape, ui::Size size) {
    (void)size;
    // Outside landscape right the layout and the loaded page are left as they are.
    if (!landscape) return;
    layOutForLandscape();
    // Each transition into landscape right starts the page again from the opening address.
    loadAddress();
}

void OMOutLinkLandscapeViewController::didCommitNavigation(web::WebView& webView) {
    // Only the first commit after the bridge exists adds an origin; later navigations, such as
    // links followed inside the page, add none.
    if (openingCommitted_ || !bridge_) return;
    openingCommitted_ = true;
    bridge_->addTrustedOrigin(webView.url());
}

}  // namespace portal

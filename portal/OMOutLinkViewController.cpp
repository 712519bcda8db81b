/*
 * Builds a page under a navigation bar whose web view shows either an HTML text the caller holds
 * or the page at an address. viewDidLoad first builds the bar title, back button, colours and a
 * web view filling the view, then configWebView applies the scroll setting, copies cookies and
 * starts the load. All inputs are read at that point, so they must be set before the view loads;
 * later changes have no effect on the shown page.
 */
#include "portal/OMOutLinkViewController.h"

#include "common/ui/UIColorExtension.h"
#include "common/ui/UIViewControllerRCExtend.h"
#include "platform/ui/Layout.h"
#include "platform/ui/NavigationController.h"
#include "portal/OutLinkSupport.h"

namespace {
const ui::ClassName kClassName("OMOutLinkViewController");
}

namespace portal {

const std::shared_ptr<web::ProcessPool>& OMOutLinkViewController::processPool() {
    static const std::shared_ptr<web::ProcessPool> pool = web::ProcessPool::create();
    return pool;
}

const std::shared_ptr<web::WebView>& OMOutLinkViewController::webView() {
    if (!webView_) {
        webView_ = outlink::makePageWebView(processPool(), "KELVO-IOS iphone", std::shared_ptr<web::NavigationDelegate>(shared_from_this(), static_cast<web::NavigationDelegate*>(this)));
        // Scrolling is switched off here and configWebView applies scrollEnabled_ again, so with
        // the default of false the page never scrolls.
        webView_->setBounces(false);
        webView_->setScrollEnabled(false);
        webView_->setBackgroundColor(ui::Color::white());
    }
    return webView_;
}

void OMOutLinkViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    createSubviews();
    configWebView();
}

void OMOutLinkViewController::createSubviews() {
    view()->setBackgroundColor(ui::Color::white());
    auto* nav = navigationController();
    if (nav) nav->navigationBar()->setTranslucent(false);

    // An absent or empty title falls back to a fixed text.
    navigationItem().setTitle(titleStr_ && !titleStr_->empty() ? *titleStr_ : "测试标题");
    if (nav) {
        ui::TextAttributes attributes = nav->navigationBar()->titleTextAttributes();
        attributes.foregroundColor = ui::Color::white();
        nav->navigationBar()->setTitleTextAttributes(attributes);
    }

    backButton_ = ui::Button::create();
    backButton_->setFrame(ui::Rect(0, 0, 40, 44));
    backButton_->setImage(ui::Image::named("icon_back_btn_normal"), ui::ControlStateNormal);
    // A left inset of -26 moves the image toward the bar's edge inside the 40 by 44 frame.
    backButton_->setImageEdgeInsets(ui::EdgeInsets{0, -26, 0, 0});
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Held weakly so the button's action does not keep the page alive.
    backButton_->addTarget([weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<OMOutLinkViewController>(weak.lock())) self->backItemClicked();
    }, ui::ControlEventTouchUpInside);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(backButton_));

    // One colour paints both the status bar and the navigation bar.
    ui::Color color = colorWithHexString(statusColor_.value_or(""));
    setStatusBarColor(*this, color);
    if (nav) nav->navigationBar()->setBarTintColor(color);

    auto web = webView();
    view()->addSubview(web);
    auto root = view();
    web->makeConstraints([&](ui::ConstraintMaker& make) { make.edges().equalTo(*root); });
}

void OMOutLinkViewController::configWebView() {
    auto web = webView();
    web->setScrollEnabled(scrollEnabled_);
    // The copies finish before the load goes out (the view holds the load until then).
    web->copySharedCookies();
    // A non-empty HTML text wins over the address and loads with no base address; otherwise the
    // percent-escaped address is requested.
    if (htmlStr_ && !htmlStr_->empty()) {
        web->loadHTMLString(*htmlStr_, std::nullopt);
    } else {
        web->loadRequest(web::URLRequest(outlink::percentEscaped(urlStr_.value_or(""))));
    }
}

void OMOutLinkViewController::backItemClicked() { dismissViewController(true); }

}  // namespace portal

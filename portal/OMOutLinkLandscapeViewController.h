#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

namespace portal {

// A black full-screen web page in landscape right, without native controls and with the
// status bar hidden. The page closes it through the bridge handler "backLastVC". The
// application's landscape flag is set before the page is presented and cleared when it
// closes, whichever way it closes.
class OMOutLinkLandscapeViewController : public ui::ViewController, public web::NavigationDelegate {
public:
    ~OMOutLinkLandscapeViewController() override;
    std::string className() const override { return "OMOutLinkLandscapeViewController"; }

    // The portal's opener: turns the application to landscape, then presents the page full
    // screen without animation.
    static std::shared_ptr<OMOutLinkLandscapeViewController> presentFrom(ui::ViewController& presenter,
                                                                         const std::optional<std::string>& url);

    const std::optional<std::string>& urlStr() const { return urlStr_; }
    void setUrlStr(std::optional<std::string> s) { urlStr_ = std::move(s); }

    const std::shared_ptr<web::WebView>& webView();
    const std::shared_ptr<web::JavascriptBridge>& bridge() const { return bridge_; }

    bool shouldAutorotate() const override { return false; }
    bool prefersStatusBarHidden() const override { return true; }
    unsigned preferredInterfaceOrientationForPresentation() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void createSubviews();
    void configWebView();
    void switchOrientationWithLandscapeScreen(bool landscape);
    void backToLastViewController();
    // A size transition: in landscape right the web view is laid out for landscape and the
    // address loads again.
    void viewWillTransitionToSize(ui::Size size, const ui::ViewControllerTransitionCoordinator& coordinator) override;
    void updateViewWithIsLandscapeScreen(bool landscape, ui::Size size);

    static const std::shared_ptr<web::ProcessPool>& processPool();

    // The page the opening address ends on, after the server's redirects, is trusted
    // like the address itself.
    void didCommitNavigation(web::WebView& webView) override;

private:
    void layOutForLandscape();
    void loadAddress();

    std::optional<std::string> urlStr_;
    std::shared_ptr<web::WebView> webView_;
    std::shared_ptr<web::JavascriptBridge> bridge_;
    bool openingCommitted_ = false;
    bool landscapeSet_ = false;
};

}  // namespace portal

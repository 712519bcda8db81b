#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/kits/popupmenu/PopupMenu.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

namespace portal {

// The out-link page the portal opens beside itself: a full-screen web page under a top
// bar in mini-program style (centred title; a capsule with a more button, whose menu
// reloads the page, and a close button). Its bridge serves "closeOutLinkPage" and
// "changeStatusColor" to the page it loads.
class OLMiniProgramStyleViewController : public ui::ViewController, public web::NavigationDelegate {
public:
    std::string className() const override { return "OLMiniProgramStyleViewController"; }

    // The portal's opener: note the order, title first, then the address, then the colour.
    // Presents the page full screen, animated.
    static std::shared_ptr<OLMiniProgramStyleViewController> presentFrom(
        ui::ViewController& presenter, const std::optional<std::string>& title,
        const std::optional<std::string>& url, const std::optional<std::string>& color);

    // Inputs, read when the view loads.
    const std::optional<std::string>& urlStr() const { return urlStr_; }
    void setUrlStr(std::optional<std::string> s) { urlStr_ = std::move(s); }
    const std::optional<std::string>& titleStr() const { return titleStr_; }
    void setTitleStr(std::optional<std::string> s) { titleStr_ = std::move(s); }
    // Absent: "#3dd187"; an empty text is a value (clear).
    const std::optional<std::string>& naviColor() const { return naviColor_; }
    void setNaviColor(std::optional<std::string> s) { naviColor_ = std::move(s); }

    const std::shared_ptr<web::WebView>& webView();
    const std::shared_ptr<web::JavascriptBridge>& bridge() const { return bridge_; }
    const std::shared_ptr<ui::View>& topBar() const { return topBar_; }
    const std::shared_ptr<ui::View>& statusBar() const { return statusBar_; }
    const std::shared_ptr<ui::View>& capsule() const { return capsule_; }
    const std::shared_ptr<ui::Button>& leftButton() const { return leftButton_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    // The menu while it shows.
    std::shared_ptr<popupmenu::PopupMenu> menu() const {
        auto m = menu_.lock();
        return m && m->isShowing() ? m : nullptr;
    }

    void viewDidLoad() override;
    void createSubviews();
    void configWebView();
    void changeStatusColor(const std::string& color);
    void showMenu();
    void backItemClicked();

    // The top bar's height for a native screen height in pixels (0: no display mode).
    static double barHeightForNativeHeight(double nativeHeight);
    // The whole application name for the user agent.
    static std::string applicationNameForUserAgent();
    static const std::shared_ptr<web::ProcessPool>& processPool();

    // The page the opening address ends on, after the server's redirects, is trusted
    // like the address itself.
    void didCommitNavigation(web::WebView& webView) override;

private:
    std::optional<std::string> urlStr_, titleStr_, naviColor_;
    std::shared_ptr<web::WebView> webView_;
    std::shared_ptr<web::JavascriptBridge> bridge_;
    bool openingCommitted_ = false;
    std::shared_ptr<ui::View> topBar_, statusBar_, capsule_, separator_;
    std::shared_ptr<ui::Button> leftButton_, closeButton_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::weak_ptr<popupmenu::PopupMenu> menu_;
};

}  // namespace portal

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/web/NavigationDelegate.h"
#include "platform/web/ProcessPool.h"
#include "platform/web/WebView.h"

namespace portal {

// A secondary web page under a navigation bar with a title and a back button: an HTML
// text the caller holds (shown as static text) or the page at an address. It must be the
// root of a navigation controller that the caller presents.
class OMOutLinkViewController : public ui::ViewController, public web::NavigationDelegate {
public:
    std::string className() const override { return "OMOutLinkViewController"; }

    // Inputs, read when the view loads.
    const std::optional<std::string>& titleStr() const { return titleStr_; }
    void setTitleStr(std::optional<std::string> s) { titleStr_ = std::move(s); }
    const std::optional<std::string>& urlStr() const { return urlStr_; }
    void setUrlStr(std::optional<std::string> s) { urlStr_ = std::move(s); }
    const std::optional<std::string>& htmlStr() const { return htmlStr_; }
    void setHtmlStr(std::optional<std::string> s) { htmlStr_ = std::move(s); }
    const std::optional<std::string>& statusColor() const { return statusColor_; }
    void setStatusColor(std::optional<std::string> s) { statusColor_ = std::move(s); }
    bool scrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }

    // Made on first use and kept for the page's life.
    const std::shared_ptr<web::WebView>& webView();
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }

    void viewDidLoad() override;
    void createSubviews();
    void configWebView();
    void backItemClicked();

    // The class's own process pool, made once per process.
    static const std::shared_ptr<web::ProcessPool>& processPool();

private:
    std::optional<std::string> titleStr_, urlStr_, htmlStr_, statusColor_;
    bool scrollEnabled_ = false;
    std::shared_ptr<web::WebView> webView_;
    std::shared_ptr<ui::Button> backButton_;
};

}  // namespace portal

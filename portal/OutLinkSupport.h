#pragma once

#include <memory>

#include "platform/web/NavigationDelegate.h"
#include "platform/web/ProcessPool.h"
#include "platform/web/WebView.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ui/View.h"

// Small helpers shared by the out-link pages.
namespace portal::outlink {

// A page's web view: its class's process pool, a content controller of its own, media
// without a gesture, no swipe navigation, and the page as its navigation delegate.
std::shared_ptr<web::WebView> makePageWebView(const std::shared_ptr<web::ProcessPool>& pool,
                                              const std::string& applicationNameForUserAgent,
                                              std::shared_ptr<web::NavigationDelegate> delegate,
                                              bool allowsInlineMediaPlayback = false);

// Percent-escapes what may not stand in an address (blanks, quotes, angle brackets,
// braces, backslash, caret, back-tick, brackets, bar, controls and every non-ASCII byte);
// "#" and existing "%XX" escapes stay as they are; a lone "%" becomes "%25".
std::string percentEscaped(const std::string& url);

// Percent-encodes only these fourteen characters: ` # % ^ { } " [ ] | \ < > and the
// blank; everything else (letters of any script too) stays.
std::string landscapeEscaped(const std::string& url);

// A value written the way "%@" writes it: texts as they are, numbers in decimal,
// true/false as 1/0, absent or null as "(null)".
std::string describe(const nlohmann::json* value);

// Whether the application's first window has a bottom safe-area inset (a home indicator).
bool firstWindowHasBottomInset();

// The device's system version (for the user agent), e.g. "16.1.2".
const std::string& systemVersion();
void setSystemVersion(const std::string& version);

}  // namespace portal::outlink

/*
 * Helpers for the out-link pages: a configured web view builder, two percent-escaping rules that
 * differ in which bytes they touch, a JSON value formatter, a safe-area check and a settable
 * system version. Both escapers pass their text through encodeIf with a predicate, and encodeIf
 * writes each byte the predicate picks as "%" and two uppercase hex digits.
 */
#include "portal/OutLinkSupport.h"

#include <cctype>
#include <charconv>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace portal::outlink {

namespace {

std::string encodeIf(const std::string& url, bool (*escape)(unsigned char)) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : url) {
        if (escape(c)) {
            out += '%';
            // Example: the blank 0x20 gives "%20"; the byte 0xE4 gives 14 >> "E" and 4 >> "4", so
            // "%E4".
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<web::WebView> makePageWebView(const std::shared_ptr<web::ProcessPool>& pool,
                                              const std::string& applicationNameForUserAgent,
                                              std::shared_ptr<web::NavigationDelegate> delegate,
                                              bool allowsInlineMediaPlayback) {
    web::WebViewConfiguration configuration;
    configuration.processPool = pool;
    configuration.userContentController = web::UserContentController::create();
    configuration.allowsInlineMediaPlayback = allowsInlineMediaPlayback;
    // Media may start playing without a user gesture.
    configuration.mediaPlaybackRequiresUserAction = false;
    configuration.applicationNameForUserAgent = applicationNameForUserAgent;
    auto webView = std::make_shared<web::WebView>(ui::Rect(), configuration);
    webView->setNavigationDelegate(std::move(delegate));
    webView->setAllowsBackForwardNavigationGestures(false);
    return webView;
}

std::string percentEscaped(const std::string& url) {
    // A "%" that starts no escape ("50%off") is escaped too, so the address still
    // parses; existing escapes stay as they are rather than being escaped twice.
    std::string fixed;
    for (std::size_t i = 0; i < url.size(); ++i) {
        // Requires both hex digits to exist: "%41" keeps its escape, while "%4" at the end, or
        // "%o" in "50%off", becomes "%25".
        const bool startsEscape = url[i] == '%' && i + 2 < url.size() &&
                                  std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                                  std::isxdigit(static_cast<unsigned char>(url[i + 2]));
        if (url[i] == '%' && !startsEscape) {
            fixed += "%25";
        } else {
            fixed += url[i];
        }
    }
    // The second pass leaves "%" alone, so "%25" and existing escapes survive; example "a b%20c"
    // becomes "a%20b%20c", with each non-ASCII byte escaped on its own.
    return encodeIf(fixed, [](unsigned char c) {
        if (c <= 0x20 || c >= 0x7f) return true;
        switch (c) {
            case '"': case '<': case '>': case '\\': case '^': case '`':
            case '{': case '|': case '}': case '[': case ']':
                return true;
            default:
                return false;
        }
    });
}

std::string landscapeEscaped(const std::string& url) {
    // Escapes "%" too, so an existing "%20" becomes "%2520", and "#" becomes "%23"; non-ASCII
    // bytes pass unchanged.
    return encodeIf(url, [](unsigned char c) {
        switch (c) {
            case '`': case '#': case '%': case '^': case '{': case '}': case '"':
            case '[': case ']': case '|': case '\\': case '<': case '>': case ' ':
                return true;
            default:
                return false;
        }
    });
}

std::string describe(const nlohmann::json* value) {
    // A null pointer and a JSON null both give "(null)".
    if (!value || value->is_null()) return "(null)";
    if (value->is_string()) return value->get<std::string>();
    if (value->is_boolean()) return value->get<bool>() ? "1" : "0";
    // Unsigned first: every unsigned number also reads as an integer, wrapped past 2^63.
    if (value->is_number_unsigned()) return std::to_string(value->get<unsigned long long>());
    if (value->is_number_integer()) return std::to_string(value->get<long long>());
    if (value->is_number_float()) {
        // A decimal point whatever the user's locale says.
        char buf[64];
        // Fifteen significant digits in general form: 0.1 gives "0.1" and 1e20 gives "1e+20"; a
        // failed conversion gives an empty text.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value->get<double>(), std::chars_format::general, 15);
        return ec == std::errc() ? std::string(buf, end) : std::string();
    }
    // Arrays and objects are written as compact JSON.
    return value->dump();
}

bool firstWindowHasBottomInset() {
    auto windows = ui::Application::shared().windows();
    // No windows gives false.
    return !windows.empty() && windows.front()->windowSafeAreaInsets().bottom > 0;
}

namespace {
std::string& versionStore() {
    // Starts as "16.0" until setSystemVersion replaces it; one value for the whole process.
    static std::string version = "16.0";
    return version;
}
}  // namespace

const std::string& systemVersion() { return versionStore(); }
void setSystemVersion(const std::string& version) { versionStore() = version; }

}  // namespace portal::outlink

#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/kits/webimage/WebImage.h"
#include "portal/HomeAccess.h"

namespace portal {

// The longest address of a pressed picture that is read out of the page, in characters:
// a data address holding the most bytes a download may bring, with room for its type.
inline constexpr std::size_t kMaxPressedAddressLength = webimage::kMaxBytes * 4 / 3 + 1024;

// The bytes of a "data:" address (base64, else percent-decoded as a browser reads it),
// bounded like a download (the web-image kit's kMaxBytes); none for another address, one
// without a comma, bad base64 or more bytes.
std::optional<std::string> dataAddressBytes(const std::string& url);

// Long-press saving of the portal's pictures to the photo album, switched by the page.
class STHomeLongPressSave {
public:
    explicit STHomeLongPressSave(HomeAccess access);
    ~STHomeLongPressSave();
    void setLongClickSaveImg(const nlohmann::json& data);
    // Called each time the portal loads into the web view.
    void attachTo(std::shared_ptr<web::WebView> webView);
    bool longClickSaveImgAble() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace portal

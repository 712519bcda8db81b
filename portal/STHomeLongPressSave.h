#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "portal/HomeAccess.h"

namespace portal {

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

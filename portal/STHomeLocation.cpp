#include "portal/STHomeLocation.h"

namespace portal {

struct STHomeLocation::State {
    HomeAccess access;
};

STHomeLocation::STHomeLocation(HomeAccess access) : state_(std::make_shared<State>(State{std::move(access)})) {}
STHomeLocation::~STHomeLocation() = default;

}  // namespace portal

namespace portal {
// Not wired to a location kit yet: every request fails.
void STHomeLocation::getBDLocation() {
    if (state_->access.callPage)
        state_->access.callPage("onGetBDLocation",
                                {{"result", nlohmann::json{{"code", "-1"}, {"msg", "locError:{-1 - 定位服务不可用};"},
                                                           {"data", nlohmann::json::object()}}
                                                .dump(4)}});
}
}  // namespace portal

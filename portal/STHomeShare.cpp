#include "portal/STHomeShare.h"

namespace portal {

struct STHomeShare::State {
    HomeAccess access;
};

STHomeShare::STHomeShare(HomeAccess access) : state_(std::make_shared<State>(State{std::move(access)})) {}
STHomeShare::~STHomeShare() = default;

}  // namespace portal
#include "common/ui/OMToast.h"

namespace portal {
// No share kit yet: every share fails.
void STHomeShare::share(const nlohmann::json&) { OMToast::toast(std::string("分享失败：(null)")); }
void STHomeShare::linkShare(const nlohmann::json&) { OMToast::toast(std::string("分享失败：(null)")); }
}  // namespace portal

// Links the chat app opens the application with, by address or by universal link, while
// authorisation requests wait. A link answers at most one waiting request, once: the
// same link opened again answers nothing, and the delegate hears only a waiting state.

#include "fuzz/FuzzSupport.h"
#include "platform/kits/wechat/WXApi.h"

namespace {

struct Delegate : wechat::WXApiDelegate {
    int answers = 0;
    void onResp(const wechat::SendAuthResp& resp) override {
        ++answers;
        if (resp.state != "fuzz-state" && resp.state != "s2") __builtin_trap();
        if (resp.errCode == wechat::WXSuccess && !resp.code) __builtin_trap();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz::home();
    wechat::WXApi::reset();
    if (!wechat::WXApi::registerApp("wxfuzzapp", "https://school.example.com/wx")) __builtin_trap();
    wechat::WXApi::sendReq({"snsapi_userinfo", "fuzz-state"});
    wechat::WXApi::sendReq({"snsapi_userinfo", "s2"});
    const std::string link(reinterpret_cast<const char*>(data) + 1, size - 1);
    Delegate delegate;
    auto open = [&] {
        return data[0] & 1 ? wechat::WXApi::handleOpenUniversalLink(link, &delegate)
                           : wechat::WXApi::handleOpenURL(link, &delegate);
    };
    const bool first = open();
    const bool again = open();
    if (again || delegate.answers != (first ? 1 : 0)) __builtin_trap();
    if (first && wechat::WXApi::pendingRequests().size() != 1) __builtin_trap();
    wechat::WXApi::reset();
    return 0;
}

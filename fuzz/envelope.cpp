// A server answer as the request layer receives it: Set-Cookie lines, a blank line, then
// the body. The body goes through the envelope ("code", "data", "msg"); the cookies are
// logged redacted and kept in the secure store.

#include "fuzz/FuzzSupport.h"
#include "network/BaseRequestManager.h"
#include "network/RequestItem.h"
#include "network/ResponseErrorInfo.h"
#include "platform/net/HttpClient.h"

// The answer handler is the request's private step; reach it without a server.
namespace fuzz {
struct DidReceive {
    using type = void (RequestItem::*)(const net::HttpResponse&);
    friend type member(DidReceive);
};
}  // namespace fuzz
template struct fuzz::Reach<fuzz::DidReceive, &RequestItem::didReceive>;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    const std::string input = fuzz::text(data, size);
    net::HttpResponse response;
    response.status = 200;
    const auto split = input.find("\n\n");
    std::string_view head = split == std::string::npos ? std::string_view() : std::string_view(input).substr(0, split);
    response.body = split == std::string::npos ? input : input.substr(split + 2);
    while (!head.empty()) {
        const auto end = head.find('\n');
        response.headers.emplace_back("Set-Cookie", std::string(head.substr(0, end)));
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    }
    static auto manager = std::make_shared<BaseRequestManager>();
    int answers = 0;
    auto item = RequestItem::createItemWithtype(
        RequestItem::kTypeGet, std::string("school"), "action", "start", nlohmann::json::object(), manager,
        [&answers](std::int32_t status, const nlohmann::json& body, const std::shared_ptr<ResponseErrorInfo>& error) {
            ++answers;
            (void)ResponseErrorInfo::codeOf(error);
            (void)ResponseErrorInfo::descriptionOf(error);
            if (status == 200 && !body.is_null()) (void)foundation::redactedDescription(body);
        });
    ((*item).*member(fuzz::DidReceive{}))(response);
    if (answers != 1) __builtin_trap();
    return 0;
}

// Addresses and school codes from outside: a school code (from the school list or a
// scanned page) becomes one path segment of the request address and must never change
// the address's host or shape; a school's own local address is taken only when it is an
// http(s) address; origins of page addresses read back as themselves; the region tree.

#include <cctype>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "login/SchoolModel.h"
#include "login/picker/AddressModel.h"
#include "network/RequestItem.h"
#include "network/SessionAccess.h"
#include "platform/net/Url.h"
#include "platform/settings/Settings.h"
#include "platform/web/Origin.h"

namespace {

void checkSchoolCode(const std::string& code) {
    auto segment = RequestItem::organizationSegment(code);
    if (segment) {
        for (unsigned char c : *segment) {
            if (!std::isalnum(c) && !std::strchr("-._~%", c)) __builtin_trap();
        }
    }
    auto item = RequestItem::createItemWithtype(RequestItem::kTypeGet, code, "gpl/portal", "start", nullptr, {}, {});
    auto url = item->requestUrl();
    if (!url) return;
    auto parts = net::parseUrl(*url);
    auto base = net::parseUrl(settings::Settings::shared().jqHost());
    // The code stays one segment below the configured service address.
    if (!parts || !base || parts->host != base->host || parts->port != base->port || parts->query ||
        parts->path != base->path + *segment + "/do") {
        __builtin_trap();
    }
}

void checkLocalAddress(const std::string& address) {
    auto& access = network::sessionAccess();
    access.isLocal = [] { return true; };
    access.localUrl = [address]() -> std::optional<std::string> { return address; };
    auto item = RequestItem::createItemWithtype(RequestItem::kTypeGet, std::nullopt, "gpl/portal", "s", nullptr, {}, {});
    auto url = item->requestUrl();
    if (url && !net::isHttpUrl(*url)) __builtin_trap();
    network::resetSessionAccess();
}

void checkOrigin(const std::string& address) {
    (void)web::isWebURL(address);
    (void)net::isHttpUrl(address);
    auto origin = web::Origin::fromURL(address);
    if (!origin) return;
    auto again = web::Origin::fromURL(origin->serialized());
    if (!again || !(*again == *origin)) __builtin_trap();
}

void checkRegions(const std::string& input) {
    auto value = fuzz::parse(input);
    if (!value) return;
    (void)AddressModel::initWithDictionary(*value);
    (void)CityModel::initWithDictionary(*value);
    (void)DistrictModel::initWithDictionary(*value);
    if (auto school = SchoolModel::initWithDictionary(*value)) {
        (void)SchoolModel::textOf(school->site_code());
        (void)SchoolModel::isLocalFlag(school->is_local());
    }
    if (value->is_object()) (void)net::encodeQuery(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    if (size < 1) return 0;
    const std::string input = fuzz::text(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0: checkSchoolCode(input); break;
    case 1: checkLocalAddress(input); break;
    case 2: checkOrigin(input); break;
    default: checkRegions(input); break;
    }
    return 0;
}

// The settings file: any bytes, read once; every value afterwards is a usable one.

#include "fuzz/FuzzSupport.h"
#include "platform/net/Url.h"
#include "platform/settings/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    const std::string path = fuzz::cleanDir("settings") + "/settings.json";
    fuzz::writeFile(path, fuzz::text(data, size));
    settings::Settings s(path);
    // The service hosts are trusted by the bridge: each must stay an http(s) address.
    for (const auto& host : s.platformHosts()) {
        if (!net::isHttpUrl(host) || host.back() != '/') __builtin_trap();
    }
    for (const char* key : {"downloadPage", "supportQQ", "locationApiKey", "pushAppId", "pushAppKey", "pushAppSecret",
                            "qqAppId", "qqAppKey", "wechatAppId", "universalLink", "nothing"}) {
        (void)s.value(key);
    }
    (void)s.set("jqHost", fuzz::text(data, size));
    return 0;
}

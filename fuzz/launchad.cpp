// The launch-ad answer ("listAd4App" data): logged redacted, its first record read, and
// the ad configuration built from it as at start. The image is always a web address or
// nothing the kit would show, and its cache path stays in the cache folder.

#include "fuzz/FuzzSupport.h"
#include "onboarding/KELVOSplashAdManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::home();
    auto value = fuzz::parse(fuzz::text(data, size));
    if (!value) return 0;
    (void)foundation::redactedDescription(*value);
    (void)LaunchAdModel::fromJson(*value);
    const auto c = KELVOSplashAdManager::configurationForData(*value);
    if (c.imageNameOrURLString.rfind("http", 0) != 0) __builtin_trap();
    const auto path = launchad::LaunchAd::cachePathForURL(c.imageNameOrURLString);
    if (path.find("/LaunchAd/") == std::string::npos || path.find("..") != std::string::npos) __builtin_trap();
    return 0;
}

#pragma once

#include <string>

// The start-up calls into the kits and services that other areas build. Until an area is
// part of the build its call answers failure (false), never success.
namespace app {

// Location kit: HTTPS on, then the API key.
bool startLocationKit(const std::string& apiKey);
// Share kits and the WeChat open kit.
bool registerShareSDK();

}  // namespace app

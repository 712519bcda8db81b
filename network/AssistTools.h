#pragma once

#include <string>

class AssistTools {
public:
    // The default base address: the school's own deployment when it runs one (and its
    // address is a usable http(s) address), else the "vw" service host.
    static std::string localBaseUrl();
};

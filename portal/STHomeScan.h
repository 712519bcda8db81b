#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "portal/HomeAccess.h"

namespace portal {

// The portal's scanner: camera check, permission flow, and the scanned text to the page
// as "onQrResult2H5".
class STHomeScan {
public:
    explicit STHomeScan(HomeAccess access);
    ~STHomeScan();
    void scanQrCode();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace portal

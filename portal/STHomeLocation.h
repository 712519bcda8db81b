#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "portal/HomeAccess.h"

namespace portal {

// The portal's location request: one fix with a reverse geocode per call, answered to the
// page as "onGetBDLocation".
class STHomeLocation {
public:
    explicit STHomeLocation(HomeAccess access);
    ~STHomeLocation();
    void getBDLocation();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace portal

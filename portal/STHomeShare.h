#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "portal/HomeAccess.h"

namespace portal {

// The portal's share actions: the share panel for a picture ("share") or a link
// ("linkShare"), the share kit and the photo album behind it, the outcome in a toast.
class STHomeShare {
public:
    explicit STHomeShare(HomeAccess access);
    ~STHomeShare();
    void share(const nlohmann::json& data);
    void linkShare(const nlohmann::json& data);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace portal

#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "portal/HomeAccess.h"

namespace portal {

// The home container's "slicingUpload" handler: asks photos or a video, re-logs in with
// the stored token, uploads the picked files one after another in slices, and hands the
// stored files' records to the page through "onSlicingUpload" (as JSON text under
// "result"). Main thread only. The container makes one and keeps it; it holds the
// container weakly.
class STHomeUpload {
public:
    explicit STHomeUpload(portal::HomeAccess access);
    ~STHomeUpload();
    STHomeUpload(const STHomeUpload&) = delete;
    STHomeUpload& operator=(const STHomeUpload&) = delete;

    // The page's upload settings, as the bridge hands them over (a JSON object).
    void slicingUpload(const nlohmann::json& data);

    // Set when the only picked video was over the size limit (reset as the picker opens).
    bool upMaxFileSingleSizeLimit() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace portal

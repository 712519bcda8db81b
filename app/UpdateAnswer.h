#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace app {

// What the update check's answer offers: the notes of a later build, and whether the
// update is forced.
struct UpdateOffer {
    std::string versionContent;
    bool isForce = false;
};

// The integer a value reads as: numbers as they are, texts by their leading digits.
// Numbers beyond the range saturate: casting them would be undefined.
long long integerValue(const nlohmann::json& v);

// The value under `key` of an object; null for anything else.
const nlohmann::json& field(const nlohmann::json& dict, const char* key);

// The offer of an answer's data ("bulid_no", "version_content", "is_force"); none unless
// it names a build later than `runningBuild`.
std::optional<UpdateOffer> updateOffer(const nlohmann::json& data, const std::string& runningBuild);

}  // namespace app

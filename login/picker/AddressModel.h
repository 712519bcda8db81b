#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Records of a province -> city -> district tree. `name` and `zipcode` are kept as the
// data gave them; `index` is the record's position among its siblings, in decimal,
// filled by whoever builds the tree.
struct DistrictModel {
    std::optional<nlohmann::json> name, zipcode;
    std::optional<std::string> index;
    static std::shared_ptr<DistrictModel> initWithDictionary(const std::optional<nlohmann::json>& dict);
};

struct CityModel {
    std::optional<nlohmann::json> name, zipcode;
    std::optional<std::string> index;
    std::vector<std::shared_ptr<DistrictModel>> list;
    static std::shared_ptr<CityModel> initWithDictionary(const std::optional<nlohmann::json>& dict);
};

struct AddressModel {
    std::optional<nlohmann::json> name, zipcode;
    std::optional<std::string> index;
    std::vector<std::shared_ptr<CityModel>> list;
    static std::shared_ptr<AddressModel> initWithDictionary(const std::optional<nlohmann::json>& dict);
};

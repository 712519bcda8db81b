/*
 * One template builder serves the three record types. It copies "name" and "zipcode" unchanged
 * from a JSON object and leaves `index` and any child list empty for the tree builder to fill.
 */
#include "login/picker/AddressModel.h"

namespace {

template <class Record>
std::shared_ptr<Record> fromDictionary(const std::optional<nlohmann::json>& dict) {
    auto r = std::make_shared<Record>();
    // An absent value or a non-object gives an empty record rather than an error.
    if (!dict || !dict->is_object()) return r;
    // A key present with JSON null is stored as that null, which fieldText later shows as empty
    // text.
    if (auto it = dict->find("name"); it != dict->end()) r->name = *it;
    if (auto it = dict->find("zipcode"); it != dict->end()) r->zipcode = *it;
    return r;
}

}  // namespace

std::shared_ptr<DistrictModel> DistrictModel::initWithDictionary(const std::optional<nlohmann::json>& dict) {
    return fromDictionary<DistrictModel>(dict);
}
std::shared_ptr<CityModel> CityModel::initWithDictionary(const std::optional<nlohmann::json>& dict) {
    return fromDictionary<CityModel>(dict);
}
std::shared_ptr<AddressModel> AddressModel::initWithDictionary(const std::optional<nlohmann::json>& dict) {
    return fromDictionary<AddressModel>(dict);
}

/*
 * Checks that AddressModel, CityModel and DistrictModel keep name and zipcode as the given JSON,
 * leave index unset, start with an empty list and accept absent input.
 */
#include <gtest/gtest.h>

#include "login/picker/AddressModel.h"

using nlohmann::json;

TEST(AddressModels, NameAndZipcodeAsGiven) {
    auto p = AddressModel::initWithDictionary(json{{"name", "浙江省"}, {"zipcode", 310000}, {"index", "9"}});
    EXPECT_EQ(p->name, json("浙江省"));
    EXPECT_EQ(p->zipcode, json(310000));
    EXPECT_FALSE(p->index);
    EXPECT_TRUE(p->list.empty());
    auto c = CityModel::initWithDictionary(json{{"name", "杭州市"}});
    EXPECT_FALSE(c->zipcode);
    EXPECT_FALSE(DistrictModel::initWithDictionary(std::nullopt)->name);
}

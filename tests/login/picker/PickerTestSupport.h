#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "login/picker/AddressModel.h"
#include "platform/foundation/Queue.h"
#include "tests/platform/ui/UiFixture.h"

namespace pickertest {

using nlohmann::json;

// A tree the way a caller builds one: records from "name"/"zipcode", `index` = position.
inline std::vector<std::shared_ptr<AddressModel>> tree(const json& provinces) {
    std::vector<std::shared_ptr<AddressModel>> out;
    for (const auto& p : provinces) {
        auto pm = AddressModel::initWithDictionary(p);
        pm->index = std::to_string(out.size());
        for (const auto& c : p.value("list", json::array())) {
            auto cm = CityModel::initWithDictionary(c);
            cm->index = std::to_string(pm->list.size());
            for (const auto& d : c.value("list", json::array())) {
                auto dm = DistrictModel::initWithDictionary(d);
                dm->index = std::to_string(cm->list.size());
                cm->list.push_back(dm);
            }
            pm->list.push_back(cm);
        }
        out.push_back(pm);
    }
    return out;
}

// Provinces 0..4: a city named like its province, a province without cities, a city
// without areas, a city without a zip code, two provinces of one name (the first wins).
inline const json& regions() {
    static const json r = json::parse(R"([
      {"name": "北京", "zipcode": "100000", "list": [
        {"name": "北京", "zipcode": "100000", "list": [
          {"name": "东城区", "zipcode": "100010"}, {"name": "西城区", "zipcode": "100032"}]}]},
      {"name": "浙江省", "zipcode": "310000", "list": [
        {"name": "杭州市", "zipcode": "310000", "list": [
          {"name": "西湖区", "zipcode": "310013"}, {"name": "上城区", "zipcode": "310002"}]},
        {"name": "宁波市", "zipcode": "315000"},
        {"name": "温州市", "zipcode": "325000", "list": [{"name": "鹿城区", "zipcode": "325000"}]}]},
      {"name": "台湾省", "zipcode": "710000"},
      {"name": "吉林省", "zipcode": "130000", "list": [
        {"name": "吉林市", "zipcode": "132000", "list": [{"name": "船营区", "zipcode": "132011"}]},
        {"name": "延边州", "list": [{"name": "延吉市", "zipcode": 133000}]}]},
      {"name": "北京", "zipcode": "999999", "list": [{"name": "第二个北京", "zipcode": "999998"}]}
    ])");
    return r;
}

// A shown sheet and its picker hold each other (the panel has the picker as a subview,
// the picker keeps the panel for its next showing), as long as the sheet is up. Tests
// that end with sheets up take every window's tree apart, so nothing is left holding.
inline void dismantle(ui::View& v) {
    auto subs = v.subviews();
    for (auto& s : subs) {
        dismantle(*s);
        s->removeFromSuperview();
    }
}
inline void dismantleWindows() {
    for (auto& w : ui::Application::shared().windows()) dismantle(*w);
}

// Lets searches on the global queue finish, then runs what they handed to the main loop.
inline void settleSearches(double seconds = 0) {
    foundation::GlobalQueue::shared().waitIdle();
    foundation::MainLoop::shared().advance(seconds);
}

// Collects results from any thread.
struct Results {
    std::mutex mutex;
    std::vector<std::string> texts;
    bool offMain = true;
    std::function<void(const std::string&)> block() {
        return [this](const std::string& s) {
            std::lock_guard lock(mutex);
            texts.push_back(s);
            offMain = offMain && !foundation::isMainThread();
        };
    }
};

}  // namespace pickertest

/*
 * Drives portal::STHomeLocation against the shared location simulator and checks what reaches the
 * page. Each test calls getBDLocation, has the simulator answer, time out or go unanswered, runs
 * the loop with settle, and reads the recorded pageCalls. LocationFlow resets the simulator, sets
 * an API key and the stored consent flag, and only then builds the object. Teardown undoes this in
 * reverse. Answers arrive as onGetBDLocation calls whose "result" argument is a JSON string, which
 * lastResult parses.
 */
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/location/LocationManager.h"
#include "portal/STHomeLocation.h"
#include "tests/services/ServicesTestSupport.h"

namespace {

using location::Coordinate;
using location::LocationError;
using location::ReGeocode;

class LocationFlow : public servicestest::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        location::LocationSimulator::shared().reset();
        location::LocationManager::setApiKey("key");
        foundation::UserDefaults::standard().setBool("JurisdictionNotice", true);
        loc = std::make_unique<portal::STHomeLocation>(access());
    }
    void TearDown() override {
        // The object goes first, while the simulator and the base fixture it was built against are
        // still in place.
        loc.reset();
        location::LocationSimulator::shared().reset();
        HomeFixture::TearDown();
    }
    // On an empty pageCalls it records a failure and returns null JSON rather than calling back()
    // on an empty vector.
    nlohmann::json lastResult() {
        EXPECT_FALSE(pageCalls.empty());
        if (pageCalls.empty()) return nullptr;
        EXPECT_EQ(pageCalls.back().first, "onGetBDLocation");
        return nlohmann::json::parse(pageCalls.back().second.at("result").get<std::string>());
    }
    std::unique_ptr<portal::STHomeLocation> loc;
};

}  // namespace

// Each row makes one request, answers it with the row's fix, geocode and error, and expects
// exactly one page call. A fix prints with six decimals, so 30.2741499 becomes "30.274150". Spaces
// inside kit texts are dropped from addr. A geocode without a fix still gives "200" but empty
// data. An error text goes into msg as "locError:{code - text};". The code is "-1" only in the row
// with neither fix nor geocode.
TEST_F(LocationFlow, AnswersFollowTheFixTheGeocodeAndTheError) {
    const ReGeocode full{"中国", "浙江省", "杭州市", "西湖区", "文三 路", "黄龙 体育中心"};
    // Without the area name, addr ends at the street.
    ReGeocode noAoi = full;
    noAoi.AOIName.reset();
    struct Row {
        const char* name;
        std::optional<Coordinate> fix;
        std::optional<ReGeocode> geo;
        std::optional<LocationError> error;
        nlohmann::json expected;
    };
    const Row rows[] = {
        {"fix and address", Coordinate{30.2741499, 120.1551}, full, std::nullopt,
         {{"code", "200"},
          {"msg", "获取成功"},
          {"data", {{"latitude", "30.274150"}, {"lontitude", "120.155100"}, {"addr", "中国浙江省杭州市西湖区文三路黄龙体育中心"}}}}},
        {"address without an area name", Coordinate{1, 2}, noAoi, std::nullopt,
         {{"code", "200"},
          {"msg", "获取成功"},
          {"data", {{"latitude", "1.000000"}, {"lontitude", "2.000000"}, {"addr", "中国浙江省杭州市西湖区文三路"}}}}},
        {"geocode without a fix", std::nullopt, full, std::nullopt,
         {{"code", "200"}, {"msg", "获取成功"}, {"data", nlohmann::json::object()}}},
        {"fix whose geocode failed", Coordinate{1, 2}, std::nullopt, LocationError{3, "逆地理失败"},
         {{"code", "200"},
          {"msg", "locError:{3 - 逆地理失败};"},
          {"data", {{"latitude", "1.000000"}, {"lontitude", "2.000000"}, {"addr", ""}}}}},
        {"nothing", std::nullopt, std::nullopt, LocationError{2, "定位失败"},
         {{"code", "-1"}, {"msg", "locError:{2 - 定位失败};"}, {"data", nlohmann::json::object()}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared each row so the size check counts only this row's answer.
        pageCalls.clear();
        loc->getBDLocation();
        ASSERT_TRUE(location::LocationSimulator::shared().answer(r.fix, r.geo, r.error));
        settle();
        ASSERT_EQ(pageCalls.size(), 1u);
        EXPECT_EQ(lastResult(), r.expected);
    }
}

// Each bad sequence becomes one U+FFFD, in the address and in the error message alike; the cut
// two-byte prefix yields a single replacement, not two.
TEST_F(LocationFlow, KitTextsThatAreNotUtf8HaveTheirBadBytesReplaced) {
    // A cut multi-byte character and a lone continuation byte.
    const ReGeocode broken{"中\xE5\x9B", "省", "市", "区", "街\x80", "楼"};
    loc->getBDLocation();
    ASSERT_TRUE(location::LocationSimulator::shared().answer(Coordinate{1, 2}, broken, LocationError{5, "坏\xFF"}));
    settle();
    ASSERT_EQ(pageCalls.size(), 1u);
    auto result = lastResult();
    EXPECT_EQ(result["code"], "200");
    EXPECT_EQ(result["msg"], "locError:{5 - 坏\uFFFD};");
    EXPECT_EQ(result["data"]["addr"], "中\uFFFD省市区街\uFFFD楼");
}

// Two requests wait, and one answer settles only one of them.
TEST_F(LocationFlow, EachRequestAnswersOnceAndUnansweredOnesTimeOut) {
    loc->getBDLocation();
    loc->getBDLocation();
    EXPECT_EQ(location::LocationSimulator::shared().pendingCount(), 2u);
    location::LocationSimulator::shared().answer(Coordinate{1, 1}, std::nullopt, std::nullopt);
    settle(1);
    EXPECT_EQ(pageCalls.size(), 1u);
    settle(19.5);  // the second one: 10 s for the fix and 10 s for the address
    ASSERT_EQ(pageCalls.size(), 2u);
    EXPECT_EQ(lastResult()["code"], "-1");
    // A further minute brings no second call for either request, so each answers once.
    settle(60);
    EXPECT_EQ(pageCalls.size(), 2u);
}

// The consent flag is removed before this object is built, so its request fails at once with "-1".
TEST_F(LocationFlow, WithoutConsentOrKeyRequestsFailAtOnce) {
    foundation::UserDefaults::standard().removeObjectForKey("JurisdictionNotice");
    auto refused = std::make_unique<portal::STHomeLocation>(access());
    refused->getBDLocation();
    settle();
    EXPECT_EQ(lastResult()["code"], "-1");
    // With consent granted but an empty key, the request still fails and nothing reaches the
    // simulator, as pendingCount shows.
    location::LocationManager::updatePrivacyAgree(true);
    location::LocationManager::setApiKey("");
    refused->getBDLocation();
    settle();
    ASSERT_EQ(pageCalls.size(), 2u);
    EXPECT_EQ(lastResult()["code"], "-1");
    EXPECT_EQ(location::LocationSimulator::shared().pendingCount(), 0u);
}

// The home leaves the window and is released while a request is pending; the later answer produces
// no page call.
TEST_F(LocationFlow, AGoneHomeGetsNothing) {
    loc->getBDLocation();
    window->setRootViewController(nullptr);
    home.reset();
    location::LocationSimulator::shared().answer(Coordinate{1, 1}, std::nullopt, std::nullopt);
    settle();
    EXPECT_TRUE(pageCalls.empty());
}

/*
 * Drives the older region-based login screen in a key window against the local platform server.
 * The tests cover the region tree request and how it turns into province and city records, field
 * taps in each state, the shared manager's region and school pickers, the checks that run before a
 * password login, chat login and its binding screen, and which school and routing a login stores.
 * Tests tap and type through the screen's own controls, move the manual clock so pickers and
 * messages can finish, and read results from the server's request log, the shared login store and
 * the texts shown on screen. serveTree replaces the tree answer with a hand-built one, so odd
 * shapes, duplicate names and local schools can be tried. The picker manager outlives each screen,
 * so TearDown hides its sheets.
 */
#include <gtest/gtest.h>

#include "login/LoginTexts.h"
#include "login/LoginViewController.h"
#include "login/STActivateViewController.h"
#include "login/StoredSchool.h"
#include "login/picker/MOFSPickerManager.h"
#include "login/JurisdictionNoticeView.h"
#include "platform/ui/Render.h"
#include "portal/OMOutLinkViewController.h"
#include "session/SessionCookies.h"
#include "tests/login/LoginScreenSupport.h"
#include "tests/platform/ui/UiFixture.h"

using nlohmann::json;
using net::Reachability;

namespace {

// The older login screen as the root of a navigation controller in a key window, the
// pickers of the shared manager hidden between cases.
class RegionLoginScreenTest : public LoginScreenTest {
protected:
    // The picker manager is shared and outlives the screen. Both sheets are hidden before the
    // screen is released, so an open sheet cannot carry into the next test.
    void TearDown() override {
        auto& manager = MOFSPickerManager::shareManger();
        manager.addressPicker()->hiddenViews();
        manager.pickView()->hiddenViews();
        older.reset();
        LoginScreenTest::TearDown();
    }
    // consentGiven is written under JurisdictionNotice before the screen is built; false puts the
    // consent sheet on top. The screen asks for the region tree when it loads, so the wait covers
    // that answer before the layout settles.
    void showOlder(bool consentGiven = true) {
        foundation::UserDefaults::standard().setBool("JurisdictionNotice", consentGiven);
        older = std::make_shared<LoginViewController>();
        nav = std::make_shared<ui::NavigationController>(older);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        settleRequests();
        settle();
    }
    // A tree answer of the server replaced by `tree`.
    void serveTree(const json& tree) {
        // Served as a raw body with code 200, so the screen treats it as a successful answer
        // carrying the given data.
        server->setFault("tree", platformserver::Fault::raw(json{{"code", 200}, {"data", tree}}.dump()));
    }
    std::shared_ptr<MOFSAddressPickerView> regionPicker() { return MOFSPickerManager::shareManger().addressPicker(); }
    std::shared_ptr<MOFSPickerView> schoolPicker() { return MOFSPickerManager::shareManger().pickView(); }
    // A part counts as shown only while it has a superview. A null part counts as hidden.
    static bool shown(const std::shared_ptr<ui::View>& sheetPart) { return sheetPart && sheetPart->superview(); }
    // Lets the default-place search answer and its 0.1 s move run.
    void settlePicker() {
        // The predicate never holds, so the loop always runs the full 0.3 s of real time. Each
        // turn moves the manual clock 0.1 s.
        waitFor([&] {
            advance(0.1);
            return false;
        }, 0.3);
        settle();
    }
    // Picks province and city rows in the open region picker and commits.
    void commitRegion(long province, long city) {
        // Column 0 is the province and column 1 the city. Rows count from 0 in the tree's order,
        // duplicate names included.
        regionPicker()->userSelectRow(province, 0);
        regionPicker()->userSelectRow(city, 1);
        tap(regionPicker()->toolBar()->commitBar());
        settle();
    }
    void commitSchool(long row) {
        schoolPicker()->userSelectRow(row, 0);
        tap(schoolPicker()->toolBar()->commitBar());
        settle();
    }
    // Two seconds on the manual clock lets the messages shown so far go, so the next errorTexts
    // call sees only new ones.
    void clearHUDs() { advance(2); }

    std::shared_ptr<LoginViewController> older;
    std::shared_ptr<ui::NavigationController> nav;
};

// Hebei first (no schools in its first city), then Beijing with two schools of one name,
// a second Beijing, and a province whose city list is not a list.
json sampleTree(const std::string& base) {
    // A hosted school whose is_local and both addresses are null. Logging in to it stores no
    // addresses.
    json hosted = {{"full_name", "北京一中"}, {"site_code", "bjsz"}, {"is_local", nullptr}, {"url", nullptr},
                   {"url_vw", nullptr},       {"site_id", "11"},   {"regions_id", "1"},    {"ver", "1"}};
    // Shares its name with the next school but has a different code. The picker has to keep the
    // two apart by row.
    json twinHosted = {{"full_name", "同名中学"}, {"site_code", "twin1"}, {"is_local", 0}};
    // Local, with is_local given as the string "1" and its own addresses under the server's local
    // paths.
    json twinLocal = {{"full_name", "同名中学"},
                      {"site_code", "szzx"},
                      {"is_local", "1"},
                      {"url", base + "/local/szzx"},
                      {"url_vw", base + "/local-vw/szzx"}};
    // Hebei's first city has an empty school list and its second has no children key. The third
    // entry repeats the name Beijing with another school list, and Zhejiang's children is a
    // string.
    return json::array({
        {{"name", "河北"}, {"children", json::array({{{"name", "石家庄"}, {"children", json::array()}}, {{"name", "保定"}}})}},
        {{"name", "北京"}, {"children", json::array({{{"name", "北京"}, {"children", json::array({hosted, twinHosted, twinLocal})}}})}},
        {{"name", "北京"}, {"children", json::array({{{"name", "北京"}, {"children", json::array({{{"full_name", "别处"}}})}}})}},
        {{"name", "浙江"}, {"children", "not a list"}},
    });
}

// At each width, lengths scale by s = W/375. At width 414 the 100-point label is 110.4 wide, and
// at 320 it is about 85.3.
TEST_F(RegionLoginScreenTest, LayoutAtEachWidthRenderedToPng) {
    for (auto profile : {ui::ScreenProfile::width320(), ui::ScreenProfile::width375(), ui::ScreenProfile::width414()}) {
        SCOPED_TRACE(profile.name);
        useProfile(profile);
        showOlder();
        const double W = profile.width, s = W / 375;
        // The four row backgrounds share one border style: radius 3, width 0.5, light grey.
        for (const auto& bg : {older->provincesBg(), older->cityBg(), older->schoolBg(), older->accountBg()}) {
            EXPECT_EQ(bg->layer().cornerRadius(), 3);
            EXPECT_EQ(bg->layer().borderWidth(), 0.5);
            expectColor(bg->layer().borderColor(), ui::Color::rgb255(0xCC, 0xCC, 0xCC));
        }
        EXPECT_EQ(older->loginBtn()->layer().cornerRadius(), 3);
        EXPECT_TRUE(older->activateBtn()->isHidden());
        EXPECT_TRUE(older->userInstructionsLabel()->isHidden());
        EXPECT_EQ(older->provincesTextField()->placeholder(), "选择省份");
        EXPECT_EQ(older->usernameTextField()->placeholder(), "账号\\手机号码");
        expectColor(older->passwordTextField()->attributedPlaceholder().attributesAt(0).foregroundColor.value(),
                    ui::Color::rgb255(0xCC, 0xCC, 0xCC));

        // The agreement sentence sits 10 points right of the check box at every width, centred on
        // it vertically.
        auto box = frameInWindow(*older->userInstructionsBtn());
        auto agreement = frameInWindow(*older->protocolLabel());
        EXPECT_NEAR(agreement.x(), box.maxX() + 10, 1e-6);
        EXPECT_NEAR(agreement.center().y, box.center().y, 1e-6);
        EXPECT_EQ(older->protocolLabel()->text(), login::text::kAgreementSentence);
        EXPECT_LE(agreement.maxX(), W) << "the sentence wraps on a narrow window";

        auto external = frameInWindow(*older->externalLabel());
        EXPECT_NEAR(external.width(), 100 * s, 1e-6);
        EXPECT_NEAR(external.height(), 14 * s, 1e-6);
        EXPECT_NEAR(external.center().x, W / 2, 1e-6);
        EXPECT_NEAR(external.y(), frameInWindow(*older->tipLab()).maxY() + 30 * s, 1e-6);
        auto left = frameInWindow(*older->leftLine());
        // The lines start 37.5·s inside each edge and meet the label. At width 320 the left line
        // begins at x = 32.
        EXPECT_NEAR(left.x(), 37.5 * s, 1e-6);
        EXPECT_NEAR(left.maxX(), external.x(), 1e-6);
        EXPECT_NEAR(left.height(), 0.5 * s, 1e-6);
        EXPECT_NEAR(left.center().y, external.center().y, 1e-6);
        auto right = frameInWindow(*older->rightLine());
        EXPECT_NEAR(right.x(), external.maxX(), 1e-6);
        EXPECT_NEAR(right.maxX(), W - 37.5 * s, 1e-6);
        auto wechatButton = frameInWindow(*older->wechatButton());
        EXPECT_NEAR(wechatButton.width(), 44 * s, 1e-6);
        EXPECT_NEAR(wechatButton.height(), 44 * s, 1e-6);
        EXPECT_NEAR(wechatButton.y(), external.maxY() + 30 * s, 1e-6);
        EXPECT_NEAR(wechatButton.center().x, W / 2, 1e-6);
        EXPECT_LE(wechatButton.maxY(), profile.height);

        // Rendered at the profile's scale, so points map to pixels by that scale when colours are
        // read back.
        const std::string path = testsupport::makeTempDir("region-login") + "/login-" + profile.name + ".png";
        ASSERT_TRUE(ui::renderWindowToPNG(*window, path));
        auto png = graphics::Image::fromFile(path, profile.scale);
        ASSERT_TRUE(png);
        auto button = frameInWindow(*older->loginBtn());
        // Sampled 4 points inside the button's left edge, clear of its 3-point corner. The green
        // channel must be within 4 of 209 out of 255.
        auto green = png->colorAtPoint(button.x() + 4, button.center().y);
        EXPECT_NEAR(green.green * 255, 209, 4);
        auto line = png->colorAtPoint(left.center().x, left.center().y);
        EXPECT_LT(line.red, 0.97) << "the grey line";
        // 0.25 points below the row's top edge falls in the middle of its 0.5-point border.
        auto border = png->colorAtPoint(frameInWindow(*older->schoolBg()).center().x, frameInWindow(*older->schoolBg()).y() + 0.25);
        EXPECT_LT(border.red, 0.95) << "the row's grey border";
    }
}

TEST_F(RegionLoginScreenTest, RegionTreeBecomesRecordsAndAFailureAsksAgain) {
    // A failed answer: the message, no records, and a tap on a region field asks again.
    server->setFault("tree", platformserver::Fault::envelope(300, "失败"));
    showOlder();
    ASSERT_EQ(received("tree").size(), 1u);
    // The tree is fetched from the vw host's do endpoint with this action.
    EXPECT_EQ(received("tree")[0].path, "/vw/do");
    EXPECT_EQ(received("tree")[0].param("action"), "vw/platform/regions");
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{LoginViewController::kTreeFailed}));
    EXPECT_TRUE(older->dataArr().empty());
    EXPECT_TRUE(older->totalDataArr().empty());
    clearHUDs();
    server->clearFaults();
    // The 0.2 s delay keeps the second request in flight while the loading HUD is checked.
    server->setFault("tree", platformserver::Fault::delay(0.2));
    // With no records, a tap on a region field asks for the tree again and shows the HUD instead
    // of opening the picker.
    tap(older->cityTextField());
    EXPECT_TRUE(loadingHUD(*older->view()));
    EXPECT_FALSE(shown(regionPicker()->containerView()));
    settleRequests();
    EXPECT_EQ(received("tree").size(), 2u);
    // Half a second on the manual clock lets the HUD close after the answer.
    advance(0.5);
    EXPECT_FALSE(loadingHUD(*older->view()));

    // Each province record's index is its position as a string. Its name and city count follow the
    // raw entry kept in totalDataArr.
    const auto& records = older->dataArr();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.size(), older->totalDataArr().size());
    for (std::size_t p = 0; p < records.size(); ++p) {
        EXPECT_EQ(records[p]->index, std::to_string(p));
        EXPECT_EQ(records[p]->name, older->totalDataArr()[p]["name"]);
        EXPECT_EQ(records[p]->list.size(), older->totalDataArr()[p]["children"].size());
        for (std::size_t c = 0; c < records[p]->list.size(); ++c) {
            EXPECT_EQ(records[p]->list[c]->index, std::to_string(c)) << "city indexes restart in each province";
        }
    }
    // With records the tap opens the picker instead of asking again.
    tap(older->provincesTextField());
    settleRequests();
    EXPECT_EQ(received("tree").size(), 2u);
    EXPECT_TRUE(shown(regionPicker()->containerView()));
    regionPicker()->hiddenViews();

    // A tree with odd levels reads them as empty.
    serveTree(sampleTree(server->baseUrl()));
    older->getSchoolData();
    settleRequests();
    // Four provinces in all. Hebei keeps two cities even though one has no children key, and
    // Zhejiang's string children read as no cities.
    ASSERT_EQ(older->dataArr().size(), 4u);
    EXPECT_EQ(older->dataArr()[0]->list.size(), 2u);
    EXPECT_TRUE(older->dataArr()[3]->list.empty());
    // Not a list at all: no provinces.
    serveTree(json::object({{"name", "北京"}}));
    older->getSchoolData();
    settleRequests();
    EXPECT_TRUE(older->dataArr().empty());
}

TEST_F(RegionLoginScreenTest, FieldTapsInEachState) {
    serveTree(sampleTree(server->baseUrl()));
    struct Row {
        const char* name;
        std::optional<std::string> schoolCode;
        std::string province;
        std::function<std::shared_ptr<ui::TextField>(LoginViewController&)> field;
        std::vector<std::string> shown;
        bool editing, regionSheet, schoolSheet;
    };
    // The account and password fields refuse editing without a school code and show the no-school
    // text. The school field needs a province and otherwise shows the choose-region text. The
    // province field opens the region sheet whatever the school.
    const std::vector<Row> rows = {
        {"account without a school", std::nullopt, "", [](auto& v) { return v.usernameTextField(); },
         {login::text::kWechatNoSchool}, false, false, false},
        {"password without a school", std::nullopt, "北京", [](auto& v) { return v.passwordTextField(); },
         {login::text::kWechatNoSchool}, false, false, false},
        {"account with a school", "bj1", "", [](auto& v) { return v.usernameTextField(); }, {}, true, false, false},
        {"school without a province", "bj1", "", [](auto& v) { return v.schoolTextField(); },
         {LoginViewController::kChooseRegionFirst}, false, false, false},
        {"school with a province", std::nullopt, "北京", [](auto& v) { return v.schoolTextField(); }, {}, false, false, true},
        {"province", "bj1", "", [](auto& v) { return v.provincesTextField(); }, {}, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Written to the store before showOlder, so the new screen reads them when it is built.
        LoginModel::sharedInstance().setSiteCode(row.schoolCode);
        LoginModel::sharedInstance().setProvinces(row.province);
        showOlder();
        tap(row.field(*older));
        EXPECT_EQ(errorTexts(), row.shown);
        EXPECT_EQ(row.field(*older)->isEditing(), row.editing);
        EXPECT_EQ(shown(regionPicker()->containerView()), row.regionSheet);
        EXPECT_EQ(shown(schoolPicker()->containerView()), row.schoolSheet);
        if (row.schoolSheet) {
            // The fields name no place of the tree: no rows, and a commit changes nothing.
            EXPECT_TRUE(schoolPicker()->dataArr().empty());
            tap(schoolPicker()->toolBar()->commitBar());
            settle();
            EXPECT_EQ(older->schoolTextField()->text(), "");
            // The request layer's school code stays as the row set it.
            EXPECT_EQ(RequestInterface::getCurrentOrganization().value_or(""), row.schoolCode.value_or(""));
        }
        // Ends editing and hides both sheets, so the next row starts with nothing open. showOlder
        // then replaces the screen.
        ui::endEditing(*older->view());
        regionPicker()->hiddenViews();
        schoolPicker()->hiddenViews();
        clearHUDs();
    }
}

TEST_F(RegionLoginScreenTest, RegionAndSchoolPickersUseTheChosenRows) {
    serveTree(sampleTree(server->baseUrl()));
    auto& store = LoginModel::sharedInstance();
    store.setSiteCode("old");
    store.setSchool("旧学校");
    showOlder();
    // The stored code becomes the request layer's organization when the screen appears.
    EXPECT_EQ(RequestInterface::getCurrentOrganization(), "old");

    // Opening the region picker empties school and code, even when cancelled; the picker
    // opens on the first Beijing.
    tap(older->provincesTextField());
    settlePicker();
    EXPECT_TRUE(shown(regionPicker()->containerView()));
    EXPECT_EQ(older->schoolTextField()->text(), "");
    EXPECT_EQ(RequestInterface::getCurrentOrganization().value_or(""), "");
    // Two columns, province and city.
    EXPECT_EQ(regionPicker()->numberOfSection(), 2);
    EXPECT_EQ(regionPicker()->selectedIndex_province(), 1) << "default 北京-北京";
    tap(regionPicker()->toolBar()->cancelBar());
    settle();
    EXPECT_FALSE(shown(regionPicker()->containerView()));
    // With the school emptied, the login button stays disabled after the cancel.
    EXPECT_FALSE(older->loginBtn()->isEnabled());
    tap(older->usernameTextField());
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kWechatNoSchool}));
    clearHUDs();

    // A city without schools keeps the picker up and the fields as they were.
    tap(older->provincesTextField());
    settlePicker();
    // Hebei's first city has an empty list and its second has none at all. Both are refused with
    // the same text.
    commitRegion(0, 0);
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{LoginViewController::kNoSchoolInRegion}));
    EXPECT_TRUE(shown(regionPicker()->containerView()));
    // The refused commit leaves the province field as it was.
    EXPECT_EQ(older->provincesTextField()->text(), "");
    clearHUDs();
    commitRegion(0, 1);
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{LoginViewController::kNoSchoolInRegion}));
    clearHUDs();

    // The second Beijing is the row chosen, so its school list is the one offered.
    commitRegion(2, 0);
    EXPECT_FALSE(shown(regionPicker()->containerView()));
    EXPECT_EQ(older->provincesTextField()->text(), "北京");
    EXPECT_EQ(older->cityTextField()->text(), "北京");
    tap(older->schoolTextField());
    settle();
    EXPECT_EQ(schoolPicker()->dataArr(), (std::vector<std::string>{"别处"}));
    tap(schoolPicker()->toolBar()->cancelBar());
    settle();

    // The first Beijing: three schools, two of one name; each row is its own school.
    tap(older->provincesTextField());
    settlePicker();
    commitRegion(1, 0);
    tap(older->schoolTextField());
    settle();
    EXPECT_EQ(schoolPicker()->dataArr(), (std::vector<std::string>{"北京一中", "同名中学", "同名中学"}));
    // Row 2 is the local twin, so the code taken is szzx, not the twin1 of row 1.
    commitSchool(2);
    EXPECT_EQ(older->schoolTextField()->text(), "同名中学");
    EXPECT_EQ(RequestInterface::getCurrentOrganization(), "szzx");
    // Taken before any login, so each failure below can be checked to leave the stored school
    // unchanged.
    const StoredSchool before = StoredSchool::current();
    EXPECT_FALSE(store.isLocal()) << "the routing waits for a login";

    // A failed or refused login goes to the chosen school's own deployment and leaves the
    // store as it was: the earlier code never meets the new address.
    tap(older->userInstructionsBtn());
    // The type 5 refusal comes from a raw answer. The wrong password needs no fault, because the
    // fixture refuses secret1 on its own.
    const struct {
        const char* name;
        std::optional<platformserver::Fault> fault;
    } failures[] = {
        {"wrong password", std::nullopt},
        {"user type 5", platformserver::Fault::raw(R"({"code":200,"data":{"user":{"user_id":"u9","user_type":5}}})")},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        server->clearRequests();
        if (failure.fault) {
            auto once = *failure.fault;
            // times = 1 limits the fault to this one attempt. Later logins get the fixture's real
            // answers.
            once.times = 1;
            server->setFault("login4H5", once);
        }
        type(older->usernameTextField(), "szzx2023001");
        type(older->passwordTextField(), "secret1");
        EXPECT_TRUE(older->loginBtn()->isEnabled());
        tap(older->loginBtn());
        settleRequests();
        settle();
        ASSERT_EQ(received("login4H5").size(), 1u);
        // A local school's login goes through its own url, ahead of any stored routing.
        EXPECT_EQ(received("login4H5")[0].path, "/local/szzx/do") << "sent to the school shown";
        EXPECT_FALSE(store.isLogin());
        // StoredSchool is compared as a whole: code, name, local flag and both addresses.
        EXPECT_TRUE(StoredSchool::current() == before);
        clearHUDs();
    }
    // So does a chat-platform login that fails.
    server->clearRequests();
    auto broken = platformserver::Fault::jsonArray();
    broken.times = 1;
    server->setFault("login4AppWeixin", broken);
    tap(older->wechatButton());
    // Answers the pending chat request with a code. advance(0) lets the delivered code run on the
    // main loop.
    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Code, "wx-any"));
    advance(0);
    settleRequests();
    settle();
    ASSERT_EQ(received("login4AppWeixin").size(), 1u);
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kRequestFailed}));
    EXPECT_TRUE(StoredSchool::current() == before);
    clearHUDs();

    // A login that succeeds stores the school's code, name and routing together.
    server->clearRequests();
    // Only the password changes. The account typed in the loop above is still in its field.
    type(older->passwordTextField(), "Kelvo#2023");
    tap(older->loginBtn());
    settleRequests();
    settle();
    EXPECT_EQ(received("login4H5").at(0).path, "/local/szzx/do");
    EXPECT_TRUE(store.isLogin());
    // The code, the name, the local flag and both addresses are all stored.
    EXPECT_TRUE((StoredSchool::current() == StoredSchool{"szzx", "同名中学", true, server->baseUrl() + "/local/szzx",
                                                         server->baseUrl() + "/local-vw/szzx"}));
    clearHUDs();

    // A hosted school with null addresses clears them.
    store.setIsLogin(false);
    server->clearRequests();
    tap(older->schoolTextField());
    settle();
    // Row 0 is the hosted school, whose url and url_vw are null.
    commitSchool(0);
    EXPECT_EQ(RequestInterface::getCurrentOrganization(), "bjsz");
    type(older->usernameTextField(), "bjsz2023001");
    type(older->passwordTextField(), "Kelvo#2023");
    tap(older->loginBtn());
    settleRequests();
    settle();
    // A hosted school's login goes through the jq host with its code in the path.
    EXPECT_EQ(received("login4H5").at(0).path, "/jq/bjsz/do");
    EXPECT_TRUE(store.isLogin());
    // The null addresses are stored as nullopt, replacing szzx's.
    EXPECT_TRUE((StoredSchool::current() == StoredSchool{"bjsz", "北京一中", false, std::nullopt, std::nullopt}));
}

// In these rows, "2", 3 and true route locally. The empty string, "0.0", "00", "abc", 0.5 and null
// route through the jq host.
TEST_F(RegionLoginScreenTest, SchoolRoutingReadsTheLocalFlagAsAnInteger) {
    const struct {
        json flag;
        bool local;
    } rows[] = {
        {"", false}, {"0.0", false}, {"00", false}, {"abc", false}, {0.5, false},
        {nullptr, false}, {"2", true}, {3, true}, {true, true},
    };
    json schools = json::array();
    // Each row gets its own school code and local address, so the login's path shows which routing
    // was used.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        schools.push_back({{"full_name", "学校" + std::to_string(i)}, {"site_code", "s" + std::to_string(i)},
                           {"is_local", rows[i].flag}, {"url", server->baseUrl() + "/local/s" + std::to_string(i)}});
    }
    serveTree(json::array({{{"name", "北京"}, {"children", json::array({{{"name", "北京"}, {"children", schools}}})}}}));
    showOlder();
    tap(older->provincesTextField());
    settlePicker();
    commitRegion(0, 0);
    // Ticked once for every row.
    tap(older->userInstructionsBtn());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].flag.dump());
        server->clearRequests();
        tap(older->schoolTextField());
        settle();
        commitSchool(long(i));
        type(older->usernameTextField(), "someone" + std::to_string(i));
        type(older->passwordTextField(), "secret1");
        tap(older->loginBtn());
        settleRequests();
        settle();
        // The login's address shows the routing it was sent with.
        const std::string code = "s" + std::to_string(i);
        ASSERT_EQ(received("login4H5").size(), 1u);
        EXPECT_EQ(received("login4H5")[0].path, rows[i].local ? "/local/" + code + "/do" : "/jq/" + code + "/do");
        clearHUDs();
    }
}

// The checks run in a fixed order, and only the first one that fails shows its text: network,
// school, blank account, blank password, then the agreement.
TEST_F(RegionLoginScreenTest, PasswordLoginChecksInOrderThenTheAnswers) {
    auto& store = LoginModel::sharedInstance();
    struct Row {
        const char* name;
        Reachability::Status network;
        std::optional<std::string> schoolCode;
        std::string account, password;
        bool agreed;
        std::string shown;
    };
    // Each row also fails every later check, so only the order decides which text appears. An
    // Unknown network status passes the network check.
    const std::vector<Row> rows = {
        {"no network first", Reachability::Status::NotReachable, std::nullopt, "", "", false, login::text::kNoNetwork},
        {"no school (the fields take no text without one)", Reachability::Status::Reachable, std::nullopt, "", "",
         true, login::text::kNoSchool},
        {"blank account", Reachability::Status::Unknown, "bjsz", "  ", "b", true, login::text::kNoAccount},
        {"blank password", Reachability::Status::Reachable, "bjsz", "a", " \n", true, login::text::kNoPassword},
        {"no agreement", Reachability::Status::Reachable, "bjsz", "a", "b", false, login::text::kNoAgreement},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        store.setSiteCode(row.schoolCode);
        showOlder();
        // Set after showOlder, so the override holds for this row's checks.
        Reachability::shared().setOverride(row.network);
        type(older->usernameTextField(), row.account);
        type(older->passwordTextField(), row.password);
        if (row.agreed) tap(older->userInstructionsBtn());
        // An account of blanks still enables the button; the check stops it.
        EXPECT_EQ(older->loginBtn()->isEnabled(), row.schoolCode && !row.account.empty() && !row.password.empty());
        // Called directly, because the button is disabled in several rows.
        older->login();
        EXPECT_EQ(errorTexts(), (std::vector<std::string>{row.shown}));
        EXPECT_TRUE(received("login4H5").empty());
        clearHUDs();
    }
    // Set back to Reachable so the answers below can be sent.
    Reachability::shared().setOverride(Reachability::Status::Reachable);

    struct Answer {
        const char* name;
        std::string account, password;
        std::string shown;
        bool loggedIn;
    };
    const std::vector<Answer> answers = {
        {"wrong password", "bjsz2023001", "nope", "账号或密码错误", false},
        {"user type 5 is refused", "bjszp001", "Parent#001", "亲，您没有权限登录", false},
        {"student", "bjsz2023001", "Kelvo#2023", "", true},
    };
    store.setSiteCode("bjsz");
    store.setProvinces("北京市");
    store.setCity("北京市");
    // Region and school set in the store. A successful login is expected to keep them.
    store.setSchool("北京市第四中学");
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        store.setIsLogin(false);
        // Cleared for each attempt, so an empty cookie store after a refusal shows that nothing
        // was added.
        clearCookies();
        showOlder();
        type(older->usernameTextField(), a.account);
        type(older->passwordTextField(), a.password);
        tap(older->userInstructionsBtn());
        tap(older->loginBtn());
        // The loading HUD is up while the request runs. It is gone 0.5 s after the answer.
        EXPECT_TRUE(loadingHUD(*older->view()));
        settleRequests();
        EXPECT_EQ(store.isLogin(), a.loggedIn);
        if (!a.loggedIn) {
            EXPECT_EQ(errorTextsOn(*older->view()), (std::vector<std::string>{a.shown}));
            EXPECT_TRUE(session::sharedSessionCookies().empty()) << "a refused answer leaves no session";
            EXPECT_EQ(older->usernameTextField()->text(), a.account) << "fields keep their contents";
        } else {
            EXPECT_EQ(store.userName(), a.account);
            EXPECT_NE(store.password(), a.password) << "no password is kept";
            EXPECT_EQ(store.school(), "北京市第四中学");
            EXPECT_EQ(store.provinces(), "北京市");
            // A stored login empties both fields and disables the button again.
            EXPECT_EQ(older->usernameTextField()->text(), "");
            EXPECT_EQ(older->passwordTextField()->text(), "");
            EXPECT_FALSE(older->loginBtn()->isEnabled());
        }
        advance(0.5);
        EXPECT_FALSE(loadingHUD(*older->view()));
        clearHUDs();
    }
    // Three attempts reached the server and none of the check rows did. The successful one sent
    // its password in the query, to the jq host's bjsz path.
    ASSERT_EQ(received("login4H5").size(), 3u);
    EXPECT_EQ(queryOf(received("login4H5")[2])["user_pwd"], "Kelvo#2023");
    EXPECT_EQ(received("login4H5")[2].path, "/jq/bjsz/do");
}

TEST_F(RegionLoginScreenTest, WechatLoginLeadsToTheBindingScreenWithTheRegion) {
    auto& store = LoginModel::sharedInstance();
    store.setIsLogin(false);
    showOlder();
    tap(older->wechatButton());
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kWechatNoSchool}));
    clearHUDs();
    // Cleared so the next screen is built after the store holds a region and school.
    window->setRootViewController(nullptr);
    store.setSiteCode("bjsz");
    store.setProvinces("北京市");
    store.setCity("北京市");
    store.setSchool("北京市第四中学");
    showOlder();
    tap(older->wechatButton());
    // With a school but no agreement, the tap shows the agreement text and no request goes to the
    // chat app.
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kNoAgreement}));
    EXPECT_TRUE(wechat::WXApi::pendingRequests().empty());
    clearHUDs();

    tap(older->userInstructionsBtn());
    tap(older->wechatButton());
    auto pending = wechat::WXApi::pendingRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].scope, "snsapi_userinfo");
    // rfind at position 0 checks that the state begins with 123.
    EXPECT_EQ(pending[0].state.rfind("123", 0), 0u);
    // The portal's answers and bare "123" are not this screen's.
    for (const std::string& state : {std::string("123"), std::string("8888")}) {
        // Neither state matches the pending request's, so no login is sent.
        foundation::NotificationCenter::defaultCenter().post("WechatAuthCode", json{{"code", "x"}, {"state", state}});
    }
    settleRequests();
    EXPECT_TRUE(received("login4AppWeixin").empty());

    // An unbound code is sent as type 2. The screen then presents the binding screen full screen
    // in its own navigation controller, handing over the region, the school and the binding
    // parameters.
    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Code, "wx-new-user"));
    advance(0);
    settleRequests();
    settle();
    ASSERT_EQ(received("login4AppWeixin").size(), 1u);
    EXPECT_EQ(queryOf(received("login4AppWeixin")[0])["type"], "2");
    auto presentedNav = std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
    ASSERT_TRUE(presentedNav);
    auto bind = std::dynamic_pointer_cast<AuthLoginViewController>(presentedNav->topViewController());
    ASSERT_TRUE(bind);
    EXPECT_EQ(presentedNav->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    EXPECT_EQ(bind->school(), "北京市第四中学");
    EXPECT_EQ(bind->city(), "北京市");
    EXPECT_EQ(bind->provinces(), "北京市");
    EXPECT_EQ((*bind->params())["union_id"], "union-wx-new-user");
    nav->dismissViewController(false);
    settle();

    // Back in view the box is clear again. A refusal without a code; a bound identity
    // signs in.
    EXPECT_FALSE(older->userInstructionsBtn()->isSelected());
    tap(older->userInstructionsBtn());
    tap(older->wechatButton());
    // A refusal carries no code. It shows the authorisation-failed text and sends nothing.
    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Refusal));
    advance(0);
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kAuthFailed}));
    clearHUDs();
    tap(older->wechatButton());
    // A bound code logs in directly, and no binding screen is presented.
    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Code, "wx-code-bound"));
    advance(0);
    settleRequests();
    settle();
    EXPECT_TRUE(store.isLogin());
    EXPECT_FALSE(nav->presentedViewController());
}

// Chat asked for one school, another committed before the answer: the answer logs in to
// the school and region it was asked for.
TEST_F(RegionLoginScreenTest, AChatAnswerLogsInToTheSchoolItWasAskedFor) {
    // Two hosted schools in two regions.
    const json schools = json::array({
        {{"full_name", "上海中学"}, {"site_code", "shzx"}, {"is_local", 0}},
        {{"full_name", "北京市第四中学"}, {"site_code", "bjsz"}, {"is_local", 0}},
    });
    serveTree(json::array({
        {{"name", "上海"}, {"children", json::array({{{"name", "上海"}, {"children", json::array({schools[0]})}}})}},
        {{"name", "北京"}, {"children", json::array({{{"name", "北京"}, {"children", json::array({schools[1]})}}})}},
    }));
    auto& store = LoginModel::sharedInstance();
    store.setIsLogin(false);
    showOlder();
    tap(older->userInstructionsBtn());
    tap(older->provincesTextField());
    settlePicker();
    commitRegion(0, 0);
    tap(older->schoolTextField());
    settle();
    commitSchool(0);
    // The chat request is sent while Shanghai's school is chosen.
    tap(older->wechatButton());
    ASSERT_EQ(wechat::WXApi::pendingRequests().size(), 1u);
    // A second region and school are committed before the answer arrives, so the request layer now
    // holds bjsz.
    tap(older->provincesTextField());
    settlePicker();
    commitRegion(1, 0);
    tap(older->schoolTextField());
    settle();
    commitSchool(0);
    ASSERT_EQ(older->schoolTextField()->text(), "北京市第四中学");
    ASSERT_EQ(RequestInterface::getCurrentOrganization(), "bjsz");

    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Code, "wx-code-bound"));
    advance(0);
    settleRequests();
    settle();
    ASSERT_EQ(received("login4AppWeixin").size(), 1u);
    // The login goes to shzx. The store records the region and school the request was made for,
    // not what the fields now show.
    EXPECT_EQ(received("login4AppWeixin")[0].path, "/jq/shzx/do");
    EXPECT_TRUE(store.isLogin());
    EXPECT_EQ(store.siteCode(), "shzx");
    EXPECT_EQ(store.school(), "上海中学");
    EXPECT_EQ(store.provinces(), "上海");
    EXPECT_EQ(store.city(), "上海");
}

TEST_F(RegionLoginScreenTest, LinksActivationLaunchAdMessageAndConsent) {
    showOlder(false);
    // The consent sheet is the last subview while consent is not given. onHide closes it before
    // the rest of the test runs.
    auto sheet = std::dynamic_pointer_cast<JurisdictionNoticeView>(older->view()->subviews().back());
    ASSERT_TRUE(sheet) << "the consent sheet lies on top while not given";
    sheet->onHide();

    struct Link {
        std::string url;
        std::optional<std::string> title, address;
    };
    // "protocol" and "privacy" open the matching agreement page with its title and address. Any
    // other URL presents nothing.
    const std::vector<Link> links = {
        {"privacy", "隐私政策", "https://static.kelvo.cn/cdn_pkg/kelvo_lm/yszc.html"},
        {"protocol", "用户协议", "https://static.kelvo.cn/cdn_pkg/kelvo_lm/ysixieyi.html"},
        {"other", std::nullopt, std::nullopt},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.url);
        older->didSelectLinkWithURL(*older->protocolLabel(), link.url);
        auto shownNav = std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
        ASSERT_EQ(bool(shownNav), bool(link.title));
        if (!shownNav) continue;
        auto page = std::dynamic_pointer_cast<portal::OMOutLinkViewController>(shownNav->topViewController());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->titleStr(), link.title);
        EXPECT_EQ(page->urlStr(), link.address);
        EXPECT_TRUE(page->scrollEnabled());
        // The presented page scrolls and has a black navigation bar.
        EXPECT_EQ(shownNav->navigationBar()->standardAppearance()->backgroundColor, graphics::Color::black());
        nav->dismissViewController(false);
        settle();
    }

    // Activation: a school first; the parent-role screen does not exist.
    older->activate();
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{login::text::kWechatNoSchool}));
    clearHUDs();
    RequestInterface::setOrganization("bjsz");
    // For the parent role, activate pushes nothing and the screen stays on top.
    older->setIsPatriarch(true);
    older->activate();
    settle();
    EXPECT_EQ(nav->topViewController(), older);
    older->setIsPatriarch(false);
    // For any other role, activate pushes the activation screen.
    older->activate();
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<STActivateViewController>(nav->topViewController()));
    nav->popViewController(false);
    settle();

    // The launch ad's end shows a pending message once; an empty one shows nothing.
    foundation::NotificationCenter::defaultCenter().post("xhLaunchAdShowFinish");
    EXPECT_TRUE(errorTextsOn(*older->view()).empty());
    older->setMessage("登录已失效，请重新登录");
    foundation::NotificationCenter::defaultCenter().post("xhLaunchAdShowFinish");
    EXPECT_EQ(errorTextsOn(*older->view()), (std::vector<std::string>{"登录已失效，请重新登录"}));
    // Emptied once shown, so a later notification shows nothing.
    EXPECT_EQ(older->message(), "");
}

// Reading an agreement leaves the box as the user left it; the binding screen presented
// full screen, and the activation screen pushed over this one, empty it when they close.
TEST_F(RegionLoginScreenTest, TheAgreementBoxStaysTickedAfterReadingAnAgreementOnly) {
    showOlder();
    // Needed for the activation row, since activation asks for a school first.
    RequestInterface::setOrganization("bjsz");
    // Opens an agreement through the label's link and closes it with the page's own back item.
    auto readAgreement = [&](const std::string& link) {
        older->didSelectLinkWithURL(*older->protocolLabel(), link);
        settle();
        auto shownNav = std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
        ASSERT_TRUE(shownNav) << link;
        auto page = std::dynamic_pointer_cast<portal::OMOutLinkViewController>(shownNav->topViewController());
        ASSERT_TRUE(page);
        page->backItemClicked();
        settle();
    };
    struct Row {
        const char* name;
        std::function<void()> openAndClose;
        bool ticked;
    };
    const std::vector<Row> rows = {
        {"the user agreement", [&] { readAgreement("protocol"); }, true},
        {"the privacy policy", [&] { readAgreement("privacy"); }, true},
        {"the binding screen",
         [&] {
             // An empty ChatSchool is enough to present the binding screen.
             older->jumpToAuthVC(json{{"union_id", "u"}}, LoginViewController::ChatSchool{});
             settle();
             ASSERT_TRUE(nav->presentedViewController());
             nav->presentedViewController()->dismissViewController(true);
             settle();
         },
         false},
        {"the activation screen",
         [&] {
             older->setIsPatriarch(false);
             older->activate();
             settle();
             ASSERT_TRUE(std::dynamic_pointer_cast<STActivateViewController>(nav->topViewController()));
             nav->popViewController(true);
             settle();
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts ticked. A row that empties the box is ticked again here by the next
        // iteration.
        if (!older->userInstructionsBtn()->isSelected()) tap(older->userInstructionsBtn());
        ASSERT_TRUE(older->userInstructionsBtn()->isSelected());
        row.openAndClose();
        ASSERT_FALSE(nav->presentedViewController()) << "closed again";
        ASSERT_EQ(nav->topViewController(), older);
        EXPECT_EQ(older->userInstructionsBtn()->isSelected(), row.ticked);
    }
}

}  // namespace

/*
 * Tests the school chooser against a local platform server, covering its search key, its grouping,
 * its search filter, index scrolling, rendering and the values it hands on when a school is
 * tapped. The fixture points the hosts at the server, runs the main loop on a manual clock, and
 * presents the chooser inside a navigation controller from a plain root controller. waitFor and
 * settle alternate draining the global queue with advancing that clock, so background filter
 * passes, the list fetch and the overlay fade all finish. Tests open the chooser, then drive it
 * through the search field, table rows, the section index and the back button, and read results
 * back through the table's data source.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>

#include "common/ui/OMToast.h"
#include "login/ChooseSchoolViewController.h"
#include "login/SchoolModel.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/sort/ChineseSort.h"
#include "platform/text/Transliteration.h"
#include "platform/text/Unicode.h"
#include "platform/graphics/Image.h"
#include "platform/security/SecureStore.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Render.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "session/LoginModel.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/platform-server/ServerSuite.h"

using nlohmann::json;
using platformserver::Fault;

namespace {

// One call of the selected-cell block: its six optional strings in the order the block passes
// them, that is name, code, local flag, url, vw url and site id.
struct Choice {
    std::optional<std::string> name, code, isLocal, url, urlVw, siteId;
};

class ChooseSchoolTest : public PlatformServerSuite {
protected:
    // Each test starts from a fresh app home, user defaults and secure store, so nothing stored by
    // an earlier test is read back. Hosts point at server paths so the list fetch reaches the
    // suite's server. The manual clock means timed work such as the overlay fade runs only when a
    // helper advances it.
    void SetUp() override {
        PlatformServerSuite::SetUp();
        foundation::MainLoop::shared().useManualClock();
        foundation::setAppHome(testsupport::makeTempDir("chooser"));
        foundation::UserDefaults::resetStandard();
        security::SecureStore::resetShared();
        auto& s = settings::Settings::shared();
        const auto base = server->baseUrl();
        ASSERT_TRUE(s.set("jqHost", base + "/jq/"));
        ASSERT_TRUE(s.set("vwHost", base + "/vw/"));
        ASSERT_TRUE(s.set("baseHost", base + "/base/"));
        ASSERT_TRUE(s.set("publicHost", base + "/public/"));
        useProfile(ui::ScreenProfile::width375());
    }
    void TearDown() override {
        // Draining the global queue first keeps a pending filter pass from running against a
        // controller that is about to be released. Controllers go before the window that holds
        // them.
        foundation::GlobalQueue::shared().waitIdle();
        chooser.reset();
        home.reset();
        window.reset();
        ui::Application::shared().reset();
        foundation::MainLoop::shared().reset();
        foundation::MainLoop::shared().useRealClock();
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
        foundation::UserDefaults::resetStandard();
    }

    // Drops any open chooser and window before changing the profile, so the new window and
    // everything laid out in it take the new screen width.
    void useProfile(const ui::ScreenProfile& profile) {
        chooser.reset();
        home.reset();
        window.reset();
        ui::Application::shared().reset();
        ui::mainScreenProfile() = profile;
        window = ui::Window::create();
        home = std::make_shared<ui::ViewController>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
    }

    // Presents a chooser as the login screen does and waits for the list and the sort.
    void open(bool withBlock = true, bool expectList = true) {
        chooser = std::make_shared<ChooseSchoolViewController>();
        // Cleared per open, so a test that opens more than once counts only taps made since this
        // open.
        choices.clear();
        if (withBlock) {
            // With no block installed, a tap has nowhere to report; one test relies on that.
            chooser->setSelectedCellBlock([this](auto& a, auto& b, auto& c, auto& d, auto& e, auto& f) {
                choices.push_back({a, b, c, d, e, f});
            });
        }
        nav = std::make_shared<ui::NavigationController>(chooser);
        nav->navigationBar()->setTranslucent(false);
        // The login screen's green; the render test samples this colour in the bar.
        nav->navigationBar()->setBarTintColor(ui::Color::rgb255(61, 209, 135));
        nav->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        home->presentViewController(nav, false);
        settle();
        if (expectList) {
            // The first-letter array fills only after the list arrives and is sorted. When the
            // fetch is expected to fail, the overlay going away is the only sign that the fetch
            // has ended.
            ASSERT_TRUE(waitFor([&] { return !chooser->firstLetterArray().empty(); }));
        } else {
            ASSERT_TRUE(waitFor([&] { return !hasOverlay(); }));
        }
        settle();
    }
    // Lets the answer arrive (real time) and the overlay fade (the manual clock).
    static bool waitFor(const std::function<bool()>& pred) {
        // Up to 400 rounds. Each runs the main loop for at most 0.05 s of real time, then drains
        // the queue and moves the clock 0.25 s on. The worst case is about 20 s of real waiting.
        // The predicate is checked once more after the loop.
        auto& loop = foundation::MainLoop::shared();
        for (int i = 0; i < 400; ++i) {
            if (loop.runUntil(pred, 0.05)) return true;
            foundation::GlobalQueue::shared().waitIdle();
            loop.advance(0.25);
        }
        return pred();
    }
    void settle() {
        // Three rounds give work that passes back and forth between the global queue and the main
        // loop more chances to finish. Layout comes last, so frames read afterwards are current.
        auto& loop = foundation::MainLoop::shared();
        for (int i = 0; i < 3; ++i) {
            foundation::GlobalQueue::shared().waitIdle();
            loop.advance(0.5);
        }
        window->layoutIfNeeded();
    }
    bool hasOverlay() const {
        // Only the window's direct subviews are searched for the loading tag, so an overlay added
        // deeper would not count.
        for (auto& v : window->subviews())
            if (v->tag() == OMToast::kLoadingTag) return true;
        return false;
    }
    // Types or deletes in the search field and lets the filter pass finish.
    void type(const std::string& s) {
        // Inserts through the field, as a keyboard would, so the chooser's search handling runs.
        chooser->searchBar()->searchField()->insertText(s);
        settle();
    }
    void clearSearch() {
        while (!chooser->searchBar()->text().empty()) chooser->searchBar()->searchField()->deleteBackward();
        settle();
    }
    std::vector<std::string> namesIn(long section) {
        // Reads rows through cellForRowAtIndexPath, which gives the controller's current lists
        // (full or filtered) whether or not the cells are on screen.
        std::vector<std::string> out;
        auto& table = *chooser->tableView();
        for (long r = 0; r < table.numberOfRowsInSection(section); ++r)
            out.push_back(chooser->cellForRowAtIndexPath(table, {section, r})->textLabel()->text());
        return out;
    }
    std::vector<std::string> allShown() {
        std::vector<std::string> out;
        for (long s = 0; s < chooser->tableView()->numberOfSections(); ++s) {
            auto n = namesIn(s);
            out.insert(out.end(), n.begin(), n.end());
        }
        return out;
    }
    std::vector<std::string> titlesShown() { return chooser->tableView()->sectionIndexTitles(); }
    std::optional<ui::IndexPath> find(const std::string& name) {
        // Returns the first match in section-then-row order, or nullopt when the name is filtered
        // out or absent.
        auto& table = *chooser->tableView();
        for (long s = 0; s < table.numberOfSections(); ++s) {
            auto n = namesIn(s);
            auto it = std::find(n.begin(), n.end(), name);
            if (it != n.end()) return ui::IndexPath{s, long(it - n.begin())};
        }
        return std::nullopt;
    }
    void select(const std::string& name) {
        auto p = find(name);
        // An ASSERT in a void helper returns only from the helper, so the calling test goes on and
        // its later checks fail too.
        ASSERT_TRUE(p) << name;
        chooser->tableView()->userSelectRow(*p);
        settle();
    }
    // True while home still presents something, that is until the chooser's navigation controller
    // is dismissed.
    bool chooserShown() const { return home->presentedViewController() != nullptr; }
    static platformserver::School schoolNamed(const std::string& name) {
        // Returns a default school and records a failure when the fixtures have no such name.
        for (const auto& s : server->fixtures().schools)
            if (s.fullName == name) return s;
        ADD_FAILURE() << name;
        return {};
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ChooseSchoolViewController> chooser;
    std::vector<Choice> choices;
};

}  // namespace

// The key is "#"-prefixed forms joined by commas. Without whole pinyin it is "#" + first initial +
// ",#" + name, e.g. "北京一中" gives "#b,#北京一中". With whole pinyin, "北京" adds "#beijing" and
// "bei#jing" in front. Readings of 长, 厦, 重 and 沈 are c, x, c and s. A Latin or digit first
// character is kept with its case, and an empty or missing name gives "#,#".
TEST(ChooseSchoolSearchKey, ShortAndWholePinyinForms) {
    struct Case {
        std::optional<std::string> name;
        bool quanPin;
        const char* key;
    } cases[] = {
        {"北京一中", false, "#b,#北京一中"},
        {"北京", true, "#beijing,bei#jing,#b,#北京"},
        {"长沙市第一中学", false, "#c,#长沙市第一中学"},
        {"厦门双十中学", false, "#x,#厦门双十中学"},
        {"重庆南开中学", false, "#c,#重庆南开中学"},
        {"沈阳市第二中学", false, "#s,#沈阳市第二中学"},
        {"ABC学校", false, "#A,#ABC学校"},
        {"1中学", false, "#1,#1中学"},
        {"", false, "#,#"},
        {std::nullopt, false, "#,#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("<none>"));
        EXPECT_EQ(ChooseSchoolViewController::transformToPinyin(c.name, c.quanPin), c.key);
    }
}

TEST_F(ChooseSchoolTest, LoadsBehindTheOverlayStoresTheBasesAndGroupsByTheKeyRules) {
    // The title view is checked before presenting, so it must be built by loading the view alone.
    chooser = std::make_shared<ChooseSchoolViewController>();
    chooser->loadViewIfNeeded();
    auto title = std::dynamic_pointer_cast<ui::Label>(chooser->navigationItem().titleView());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "选择学校");
    EXPECT_EQ(title->frame(), ui::Rect(0, 0, 200, 44));
    EXPECT_EQ(title->textColor(), ui::Color::white());
    EXPECT_EQ(title->font(), ui::Font::systemFont(20));
    nav = std::make_shared<ui::NavigationController>(chooser);
    home->presentViewController(nav, false);
    window->layoutIfNeeded();
    // Checked right after presenting, before any settle, so the overlay is up while the fetch is
    // still running.
    EXPECT_TRUE(hasOverlay());
    // Over the chooser, not under it.
    ASSERT_FALSE(window->subviews().empty());
    EXPECT_EQ(window->subviews().back()->tag(), OMToast::kLoadingTag);
    EXPECT_EQ(chooser->tableView()->numberOfSections(), 0);
    // The table fills the 667-point screen below a 64-point top.
    EXPECT_EQ(chooser->tableView()->frame(), ui::Rect(0, 0, 375, 667 - 64));
    EXPECT_EQ(chooser->searchBar()->placeholder(), "请输入学校首字母或名称");
    EXPECT_EQ(chooser->tableView()->tableHeaderView(), chooser->searchBar());
    ASSERT_TRUE(waitFor([&] { return !chooser->firstLetterArray().empty(); }));
    settle();
    EXPECT_FALSE(hasOverlay());
    // The first request is the list fetch, so the list comes from the jq host set in SetUp.
    auto req = server->requests().at(0);
    EXPECT_EQ(req.path, "/jq/do");
    EXPECT_EQ(req.param("start"), "cndSite");

    auto& login = LoginModel::sharedInstance();
    const auto base = server->baseUrl();
    // The CDN bases from the answer are stored into the shared login model.
    EXPECT_EQ(login.terminalCDN(), base + "/cdn/terminal/");
    EXPECT_EQ(login.jqCDN(), base + "/cdn/jq/");
    EXPECT_EQ(login.baseCDN(), base + "/cdn/base/");
    EXPECT_EQ(login.registerCDN(), base + "/cdn/register/");
    EXPECT_EQ(login.zzjqCDN(), base + "/cdn/zzjq/");
    EXPECT_EQ(login.vwCDN(), base + "/cdn/vw/");
    // The chooser leaves the school's own values to the login screen.
    EXPECT_FALSE(login.siteCode());
    EXPECT_FALSE(login.localUrl());

    // "#" first, then letters in order, each once; sections and index agree.
    auto titles = titlesShown();
    // At least ten groups, so the index tests below have titles at position 5 and the middle to
    // press.
    ASSERT_GE(titles.size(), 10u);
    EXPECT_EQ(titles[0], "#");
    EXPECT_TRUE(std::is_sorted(titles.begin() + 1, titles.end()));
    EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size());
    // Index titles, first-letter array and section count must agree, or the index would scroll to
    // the wrong section.
    EXPECT_EQ(titles, chooser->firstLetterArray());
    ASSERT_EQ(chooser->tableView()->numberOfSections(), long(titles.size()));
    auto shown = allShown();
    // As many rows as fixture schools, so no school is dropped.
    EXPECT_EQ(shown.size(), server->fixtures().schools.size());

    // Names in the section with that title, or an empty list plus a failure when the title is
    // missing.
    auto group = [&](const std::string& t) {
        auto it = std::find(titles.begin(), titles.end(), t);
        EXPECT_NE(it, titles.end()) << t;
        return it == titles.end() ? std::vector<std::string>{} : namesIn(long(it - titles.begin()));
    };
    auto in = [](const std::vector<std::string>& g, const std::string& n) {
        return std::find(g.begin(), g.end(), n) != g.end();
    };
    // True only when both names are in the group and the first comes earlier.
    auto before = [](const std::vector<std::string>& g, const std::string& a, const std::string& b) {
        auto ia = std::find(g.begin(), g.end(), a), ib = std::find(g.begin(), g.end(), b);
        return ia != g.end() && ib != g.end() && ia < ib;
    };
    // Names starting with a digit or punctuation mark fall into "#", in this order.
    EXPECT_EQ(group("#"), (std::vector<std::string>{"101中学", "2号小学", "（实验）中学", "“希望”小学"}));
    EXPECT_TRUE(in(group("A"), "ABC学校"));
    EXPECT_TRUE(in(group("B"), "BISS国际学校"));
    auto c = group("C");
    // The C group gathers 长 and 重 read as c, together with Latin names starting with C.
    for (const char* n : {"长郡中学", "长沙市第一中学", "长春市实验中学", "重庆市巴蜀中学", "重庆南开中学", "CQ外国语学校",
                          "Concordia International School", "成都石室中学"})
        EXPECT_TRUE(in(c, n)) << n;
    // CJZX before CQSBZX before CSSDYZX: 长郡 before 重庆 before 长沙.
    EXPECT_TRUE(before(c, "长郡中学", "重庆市巴蜀中学"));
    EXPECT_TRUE(before(c, "重庆市巴蜀中学", "长沙市第一中学"));
    EXPECT_TRUE(in(group("X"), "厦门双十中学"));
    EXPECT_TRUE(in(group("S"), "沈阳市第二中学"));
    // 长 read as zhang would land in Z; it must not.
    EXPECT_FALSE(in(group("Z"), "长郡中学"));
    EXPECT_FALSE(in(group("C"), "沈阳市第二中学"));
    // SYSDESZX before SYSDEZX.
    EXPECT_TRUE(before(group("S"), "沈阳市第二十中学", "沈阳市第二中学"));

    // Section headers: a grey band with the title, as wide as the screen.
    auto header = std::dynamic_pointer_cast<ui::Label>(chooser->tableView()->headerViewForSection(0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(), "#");
    EXPECT_EQ(header->backgroundColor(), ui::Color::rgb255(243, 243, 243));
    EXPECT_EQ(header->frame().width(), 375);
    EXPECT_EQ(chooser->tableView()->headerTitle(1), titles[1]);
}

TEST_F(ChooseSchoolTest, FailedAnswersLeaveTheListEmptyAndTheBasesAsTheyWere) {
    struct Case {
        const char* name;
        Fault fault;
    } cases[] = {
        {"HTTP 500", Fault::httpStatus(500)},
        {"code 300", Fault::envelope(300, json("失败"))},
        {"code 8888", Fault::envelope(8888, json("x"))},
        {"not a record", Fault::jsonArray()},
        {"no list", Fault::raw(R"({"code":200,"data":{"jq_cdn":"https://cdn.example/jq/"}})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useProfile(ui::ScreenProfile::width375());
        // An old base is set first, so the test can tell whether a failed answer overwrote it.
        LoginModel::sharedInstance().setJqCDN(std::string("https://old.example/jq/"));
        server->clearFaults();
        server->clearRequests();
        // Only the list call fails; open waits for the overlay rather than for groups.
        server->setFault("cndSite", c.fault);
        open(true, false);
        EXPECT_EQ(chooser->tableView()->numberOfSections(), 0);
        EXPECT_TRUE(titlesShown().empty());
        // Only the "no list" answer has code 200 with data carrying a jq_cdn, so its base is
        // stored even though no list is shown. The other faults leave the old value.
        bool stored = std::string(c.name) == "no list";
        EXPECT_EQ(LoginModel::sharedInstance().jqCDN(), stored ? "https://cdn.example/jq/" : "https://old.example/jq/");
        // A search over no groups finds nothing.
        type("a");
        EXPECT_EQ(chooser->tableView()->numberOfSections(), 0);
    }
}

TEST_F(ChooseSchoolTest, SearchesByInitialInitialsAndPartOfAName) {
    // The full list and index are recorded once, to compare each search against.
    open();
    const auto all = allShown();
    const auto fullTitles = titlesShown();
    auto contains = [](const std::vector<std::string>& v, const std::string& n) {
        return std::find(v.begin(), v.end(), n) != v.end();
    };
    struct Case {
        const char* text;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::vector<std::string> titles;  // empty: not checked
    } cases[] = {
        {"#", {}, {}, fullTitles},
        {",", {}, {}, fullTitles},
        {"a", {"ABC学校", "YK Pao School", "安徽师范大学附属中学"}, {"北京四中"}, {}},
        {"A", {"ABC学校", "YK Pao School", "安徽师范大学附属中学"}, {}, {}},
        {"c", {"长郡中学", "重庆市巴蜀中学", "成都石室中学", "CQ外国语学校"}, {"沈阳市第二中学"}, {}},
        {"x", {"厦门双十中学", "西北工业大学附属中学"}, {"长郡中学"}, {}},
        {"cq", {"CQ外国语学校"}, {"重庆市巴蜀中学"}, {"C"}},
        {"bj", {}, {"北京市第四中学", "北京小学"}, {}},
        {"长郡", {"长郡中学", "长沙市长郡双语实验中学"}, {"长沙市第一中学"}, {"C"}},
        {"厦门", {"厦门双十中学", "厦门第一中学"}, {"福州第一中学"}, {"X"}},
        {"（", {"（实验）中学"}, {}, {"#"}},
        {"zzz不存在", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from an empty field, so earlier text does not narrow the next search.
        clearSearch();
        type(c.text);
        EXPECT_TRUE(chooser->searchActive());
        auto shown = allShown();
        for (const auto& n : c.present) EXPECT_TRUE(contains(shown, n)) << n;
        for (const auto& n : c.absent) EXPECT_FALSE(contains(shown, n)) << n;
        if (!c.titles.empty()) {
            EXPECT_EQ(titlesShown(), c.titles);
        }
        if (std::string(c.text) == "#" || std::string(c.text) == ",") {
            EXPECT_EQ(shown, all);
        }
        // Results keep the full list's order and show only groups with a match.
        std::vector<std::string> inOrder;
        for (const auto& n : all)
            if (contains(shown, n)) inOrder.push_back(n);
        EXPECT_EQ(shown, inOrder);
        // Result groups and titles stay paired, and no empty group is kept.
        EXPECT_EQ(chooser->resultData().size(), chooser->resultIndexData().size());
        for (const auto& g : chooser->resultData()) EXPECT_FALSE(g.empty());
        EXPECT_EQ(titlesShown(), chooser->resultIndexData());
        ASSERT_EQ(chooser->tableView()->numberOfSections(), long(titlesShown().size()));
        for (long s = 0; s < chooser->tableView()->numberOfSections(); ++s)
            EXPECT_EQ(chooser->tableView()->headerTitle(s), titlesShown()[std::size_t(s)]);
    }
    // The last case matches nothing, which leaves no sections or titles.
    EXPECT_EQ(chooser->tableView()->numberOfSections(), 0);
    EXPECT_TRUE(titlesShown().empty());
    // Deleting the last character shows the full list at once, with no pass to wait for.
    clearSearch();
    chooser->searchBar()->searchField()->insertText("x");
    chooser->searchBar()->searchField()->deleteBackward();
    // No settle here: emptying the field must restore the full list and index on the spot.
    EXPECT_FALSE(chooser->searchActive());
    EXPECT_EQ(allShown(), all);
    EXPECT_EQ(titlesShown(), fullTitles);
}

TEST_F(ChooseSchoolTest, TheTableKeepsItsListsUntilAPassInstallsAndLatePassesAreDropped) {
    open();
    const auto all = allShown();
    // Typing: until the pass ends, the table and a tap still use the full list.
    chooser->searchBar()->searchField()->insertText("长郡");
    EXPECT_TRUE(chooser->searchActive());
    EXPECT_EQ(allShown(), all);
    chooser->tableView()->userSelectRow({0, 0});
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].name, all[0]);

    // A pass for "c" finishes after the text was emptied: the full list stays.
    useProfile(ui::ScreenProfile::width375());
    server->clearRequests();
    open();
    chooser->searchBar()->searchField()->insertText("c");
    // The pass for "c" has run; its result is queued on the main loop but not yet applied.
    foundation::GlobalQueue::shared().waitIdle();  // its result waits on the main queue
    // The text is emptied before that result lands, so the result must be discarded.
    chooser->searchBar()->searchField()->deleteBackward();
    settle();
    EXPECT_FALSE(chooser->searchActive());
    EXPECT_EQ(allShown(), all);
    EXPECT_EQ(titlesShown(), chooser->firstLetterArray());

    // An older text's pass that ends while the newer text's pass is still to run installs
    // nothing: the pool is held so that the newer pass waits behind it.
    chooser->searchBar()->searchField()->insertText("c");
    foundation::GlobalQueue::shared().waitIdle();  // the result for "c" waits on the main queue
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Sixteen tasks blocking on the shared future hold the global queue's workers, so the pass for
    // "cq" cannot start.
    for (int i = 0; i < 16; ++i) foundation::globalAsync([released] { released.wait(); });
    chooser->searchBar()->searchField()->insertText("q");
    // Runs the queued result for "c" while the field reads "cq"; it must not install.
    foundation::MainLoop::shared().runPending();
    EXPECT_EQ(allShown(), all) << "the pass for \"c\" changed the table after \"cq\" was typed";
    // Releasing the workers lets the "cq" pass run and install its one match.
    release.set_value();
    settle();
    EXPECT_EQ(allShown(), std::vector<std::string>{"CQ外国语学校"});
}

// Hosted schools hand on "0" and empty urls; local ones hand on "1" and the server's urls for
// their site code. Each tap also closes the chooser.
TEST_F(ChooseSchoolTest, ChoosingAHostedAndALocalSchoolHandsOnTheirValues) {
    struct Case {
        const char* name;
        const char* search;  // "" : chosen while browsing
        bool local;
    } cases[] = {
        {"北京市第四中学", "", false},
        {"深圳中学", "", true},
        {"厦门第一中学", "厦门", true},
        {"长郡中学", "长郡", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useProfile(ui::ScreenProfile::width375());
        open();
        // A non-empty search means the row is tapped in filtered results, which must hand on the
        // same values.
        if (*c.search) type(c.search);
        select(c.name);
        ASSERT_EQ(choices.size(), 1u);
        auto s = schoolNamed(c.name);
        const auto& got = choices[0];
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.code, s.siteCode);
        EXPECT_EQ(got.isLocal, c.local ? "1" : "0");
        EXPECT_EQ(got.url, c.local ? server->localUrl(s.siteCode) : "");
        EXPECT_EQ(got.urlVw, c.local ? server->localUrlVw(s.siteCode) : "");
        EXPECT_EQ(got.siteId, s.siteId);
        EXPECT_FALSE(chooserShown());
    }
}

TEST_F(ChooseSchoolTest, LocalFlagShapesAndMissingValues) {
    // A number 0, null, a missing flag and the string "0" all count as not local. The number 1
    // counts as local. site_id 11 arrives as the string "11". The last entry has no name.
    json list = json::array({
        {{"full_name", "数字零学校"}, {"site_code", "n0"}, {"is_local", 0}, {"site_id", 11}},
        {{"full_name", "空值学校"}, {"site_code", "nn"}, {"is_local", nullptr}},
        {{"full_name", "缺省学校"}, {"site_code", "na"}},
        {{"full_name", "文字零学校"}, {"site_code", "s0"}, {"is_local", "0"}},
        {{"full_name", "数字一学校"}, {"site_code", "n1"}, {"is_local", 1}, {"url", "https://n1.example/"}},
        {{"site_code", "noname"}, {"is_local", "1"}},
    });
    // A raw answer replaces the fixture list with these six entries.
    server->setFault("cndSite", Fault::raw(json{{"code", 200}, {"data", {{"list", list}}}}.dump()));
    open();
    // The nameless entry sorts into "#", which comes first.
    EXPECT_EQ(titlesShown().front(), "#");
    struct Case {
        const char* name;
        std::optional<std::string> code, isLocal, url, siteId;
    } cases[] = {
        {"数字零学校", "n0", "0", std::nullopt, "11"},
        {"空值学校", "nn", "0", std::nullopt, std::nullopt},
        {"缺省学校", "na", "0", std::nullopt, std::nullopt},
        {"文字零学校", "s0", "0", std::nullopt, std::nullopt},
        {"数字一学校", "n1", "1", "https://n1.example/", std::nullopt},
        {"", "noname", "1", std::nullopt, std::nullopt},  // no name: the "#" group, an empty cell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choices.clear();
        // The nameless entry's cell has empty text, so find("") reaches it.
        auto p = find(c.name);
        ASSERT_TRUE(p);
        chooser->tableView()->userSelectRow(*p);
        ASSERT_EQ(choices.size(), 1u);
        EXPECT_EQ(choices[0].code, c.code);
        EXPECT_EQ(choices[0].isLocal, c.isLocal);
        EXPECT_EQ(choices[0].url, c.url);
        EXPECT_EQ(choices[0].siteId, c.siteId);
        // An empty expected name stands for a missing name, which is handed on as nullopt.
        EXPECT_EQ(choices[0].name, *c.name ? std::optional<std::string>(c.name) : std::nullopt);
    }
}

TEST_F(ChooseSchoolTest, WithoutABlockATapDoesNothingAndBackClosesWithoutAChoice) {
    // No block: tapping a school leaves the chooser open.
    open(false);
    select("北京市第四中学");
    EXPECT_TRUE(chooserShown());
    useProfile(ui::ScreenProfile::width375());
    open();
    // Back is pressed while a search is active, to show that it still closes with no choice.
    type("长");
    auto left = chooser->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(left);
    auto button = std::dynamic_pointer_cast<ui::Button>(left->customView());
    ASSERT_TRUE(button);
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_FALSE(chooserShown());
    EXPECT_TRUE(choices.empty());
}

// Dragging the table must take first-responder status from the search field.
TEST_F(ChooseSchoolTest, DraggingTheTableClosesTheKeyboard) {
    open();
    auto field = chooser->searchBar()->searchField();
    field->becomeFirstResponder();
    ASSERT_TRUE(field->isFirstResponder());
    chooser->tableView()->dragTo({0, 100});
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(ChooseSchoolTest, TheIndexShowsTheGroupTitlesAndAPressOrAFingerAlongItScrollsToTheirSections) {
    open();
    auto& table = *chooser->tableView();
    const auto titles = titlesShown();
    const auto& labels = table.sectionIndexLabels();
    ASSERT_EQ(labels.size(), titles.size());
    ASSERT_GE(titles.size(), 10u);
    // The group whose header is at the top of the visible rows.
    auto topSection = [&] {
        // Takes the last section whose header sits at or above the content offset, with half a
        // point of tolerance, so a header pinned at the top counts.
        long top = -1;
        for (long s = 0; s < table.numberOfSections(); ++s) {
            auto header = table.headerViewForSection(s);
            if (header && header->frame().y() <= table.contentOffset().y + 0.5) top = s;
        }
        return top;
    };
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(labels[i]->text(), titles[i]);
        // The chooser sets no index colour: the tint colour.
        EXPECT_EQ(labels[i]->textColor(), ui::Color::systemBlue());
        ui::Rect r = labels[i]->convertRectToView(labels[i]->bounds(), nullptr);
        EXPECT_DOUBLE_EQ(r.maxX(), 375);
    }
    const double maxOffset = table.maximumContentOffset().y;
    // Presses on titles through the window: the group comes to the top (the last ones as
    // far as the list goes), its header pinned there.
    for (std::size_t i : {std::size_t(5), titles.size() / 2, std::size_t(1), titles.size() - 1}) {
        SCOPED_TRACE(titles[i]);
        ui::Rect r = labels[i]->convertRectToView(labels[i]->bounds(), nullptr);
        window->tap({r.midX(), r.midY()});
        window->layoutIfNeeded();
        const double want = std::min(table.rectForHeaderInSection(long(i)).y(), maxOffset);
        EXPECT_DOUBLE_EQ(table.contentOffset().y, want);
        // At the cap the group is not at the top, so only the offset is checked there.
        if (want < maxOffset) {
            EXPECT_EQ(topSection(), long(i));
            auto header = std::dynamic_pointer_cast<ui::Label>(table.headerViewForSection(long(i)));
            ASSERT_TRUE(header);
            EXPECT_EQ(header->text(), titles[i]);
        }
    }
    EXPECT_TRUE(choices.empty());
    EXPECT_TRUE(chooserShown());

    // A finger along the index from the first title down goes through the groups in order.
    for (std::size_t i = 0; i + 1 < labels.size() && table.rectForHeaderInSection(long(i)).y() < maxOffset; ++i) {
        SCOPED_TRACE(titles[i]);
        ui::Rect r = labels[i]->convertRectToView(labels[i]->bounds(), &table);
        table.touchSectionIndexAt({r.midX(), r.midY()});
        window->layoutIfNeeded();
        EXPECT_EQ(topSection(), long(i));
    }
}

TEST_F(ChooseSchoolTest, RendersBrowsingAndSearchingAtEachWidth) {
    const std::string dir = testsupport::makeTempDir("chooser-render");
    // Three widths, each browsing and searching, give six renders.
    for (auto profile : {ui::ScreenProfile::width320(), ui::ScreenProfile::width375(), ui::ScreenProfile::width414()}) {
        for (const char* search : {"", "长"}) {
            const std::string name = std::to_string(int(profile.width)) + (*search ? "-search" : "-browse");
            SCOPED_TRACE(name);
            useProfile(profile);
            open();
            if (*search) type(search);
            EXPECT_EQ(chooser->tableView()->frame().width(), profile.width);
            const std::string path = dir + "/chooser-" + name + ".png";
            ASSERT_TRUE(ui::renderWindowToPNG(*window, path, 2));
            // When set, the environment variable names a directory that receives a copy of each
            // render.
            if (const char* keep = std::getenv("KELVO_KEEP_RENDER"))
                std::filesystem::copy_file(path, std::string(keep) + "/chooser-" + name + ".png",
                                           std::filesystem::copy_options::overwrite_existing);
            auto img = graphics::Image::fromFile(path, 2);
            ASSERT_TRUE(img);
            // Rendered at scale 2, so a 375-point window is 750 pixels wide.
            EXPECT_EQ(img->pixelWidth(), int(profile.width * 2));
            auto near = [](ui::Color c, int r, int g, int b) {
                // Each channel must lie within 0.02 of the given 0–255 value.
                return std::abs(c.red - r / 255.0) < 0.02 && std::abs(c.green - g / 255.0) < 0.02 &&
                       std::abs(c.blue - b / 255.0) < 0.02;
            };
            auto table = chooser->tableView();
            ui::Rect header = table->convertRectToView(table->rectForHeaderInSection(0), nullptr);
            // The first header's grey band at its right end (the index lies over the
            // table's right edge, the title at its left).
            EXPECT_TRUE(near(img->colorAtPoint(header.x() + header.width() / 2, header.y() + 2), 243, 243, 243))
                << img->colorAtPoint(header.x() + header.width() / 2, header.y() + 2).description();
            // Dark text in the first row.
            ui::Rect row = table->convertRectToView(table->rectForRowAtIndexPath({0, 0}), nullptr);
            int dark = 0;
            // Counts near-black pixels over the first row's first 400 pixels (200 points at scale
            // 2); more than 30 means some text was drawn.
            for (int y = int(row.y() * 2); y < int(row.maxY() * 2); ++y)
                for (int x = int(row.x() * 2); x < int(row.x() * 2 + 400); ++x) {
                    auto px = img->pixelAt(x, y);
                    dark += px.red < 0.3 && px.green < 0.3 && px.blue < 0.3;
                }
            EXPECT_GT(dark, 30);
            // The navigation bar in the login screen's green.
            auto bar = nav->navigationBar();
            ui::Rect barRect = bar->convertRectToView(bar->bounds(), nullptr);
            // Samples 4 points in from the left edge and 4 points above the bar's bottom.
            EXPECT_TRUE(near(img->colorAtPoint(4, barRect.maxY() - 4), 61, 209, 135))
                << img->colorAtPoint(4, barRect.maxY() - 4).description();
        }
    }
}

namespace {

// The search key as the whole transform gives it, and one pass over such keys.
std::string wholeTransformKey(const std::string& name) {
    // Reference key: diacritic-free Latin of the whole name, its first UTF-16 unit taken as the
    // initial, with 长 and 厦 forced to c and x. An empty transliteration gives an empty initial, so
    // "" yields "#,#".
    const auto pinyin = text::stripDiacritics(text::mandarinToLatin(name));
    std::string first;
    if (!pinyin.empty()) {
        if (name.rfind("长", 0) == 0) first = "c";
        else if (name.rfind("厦", 0) == 0) first = "x";
        else first = text::utf16Substring(pinyin, 0, 1);
    }
    return "#" + first + ",#" + name;
}

// A pass as the chooser made it before keys were kept: the whole transform's key of each
// row (given, one list per group), searched with findCaseInsensitive.
std::pair<ChooseSchoolViewController::Groups, std::vector<std::string>> wholeTransformPass(
    const ChooseSchoolViewController::Groups& groups, const std::vector<std::vector<std::u16string>>& keys,
    const std::vector<std::string>& titles, const std::string& text) {
    // For each group, keeps rows whose reference key contains the typed text ignoring case. Groups
    // with no match are dropped together with their titles.
    ChooseSchoolViewController::Groups results;
    std::vector<std::string> resultTitles;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        ChooseSchoolViewController::Groups::value_type found;
        for (std::size_t r = 0; r < groups[g].size(); ++r)
            if (text::findCaseInsensitive(keys[g][r], text::toUtf16(text))) found.push_back(groups[g][r]);
        if (found.empty()) continue;
        results.push_back(std::move(found));
        resultTitles.push_back(titles[g]);
    }
    return {std::move(results), std::move(resultTitles)};
}

}  // namespace

// Keys made once per list and the table-read first letters give every pass the answer
// of the whole transform run on every name, on the fixture's list and a long one.
TEST_F(ChooseSchoolTest, KeptKeysGiveTheWholeTransformsPasses) {
    // Compares the chooser's kept keys and filter with the reference transform, both on the
    // fixture's names and on a 10000-name list.
    std::vector<std::string> fixture;
    for (const auto& s : server->fixtures().schools) fixture.push_back(s.fullName);
    // Beside the fixture's names: characters read two ways (行, 曾, 单) in several places
    // of a name, and Han characters followed by a Latin letter or a blank.
    std::vector<std::string> sources = fixture;
    for (const char* n : {"中国银行附属学校", "行知中学", "曾家岩中学", "上海曾厝中学", "单县第一中学", "简单学校",
                          "北京a中学", "上海B学校", "杭州 学军中学", "深圳 Tech 学校", "长沙市第一中学 ", "行a 单 曾b"})
        sources.push_back(n);
    std::vector<std::string> longList;
    // Cycles through the sources and appends the round number, so names repeat with different
    // suffixes. With n sources, entry n+2 is the third source followed by "1".
    for (std::size_t i = 0; longList.size() < 10000; ++i)
        longList.push_back(sources[i % sources.size()] + std::to_string(i / sources.size()));
    for (const auto* names : {&fixture, &longList}) {
        SCOPED_TRACE(names->size());
        std::vector<std::optional<std::string>> texts(names->begin(), names->end());
        for (const auto& n : *names) {
            const auto upper = text::upperCase(n);
            // Both keys and transliterations must agree name by name before the passes are
            // compared.
            ASSERT_EQ(text::mandarinToPlainLatin(upper), text::stripDiacritics(text::mandarinToLatin(upper))) << n;
            ASSERT_EQ(ChooseSchoolViewController::transformToPinyin(n, false), wholeTransformKey(n)) << n;
        }
        sortkit::SortSettings settings;
        settings.pinyinMode = true;
        // These readings match the chooser's own grouping, so groups and titles come out as the
        // chooser builds them.
        settings.polyphones = {{"重庆", "CQ"}, {"厦门", "XM"}, {"长", "C"}, {"沈", "S"}};
        auto grouping = sortkit::ChineseSort::group(texts, settings);
        ChooseSchoolViewController::Groups groups;
        std::vector<std::vector<std::u16string>> wholeKeys;
        for (const auto& grp : grouping.groups) {
            groups.emplace_back();
            wholeKeys.emplace_back();
            for (auto i : grp) {
                // Rows carry only a name, which is all that keys and filtering read.
                groups.back().push_back(std::make_shared<DataModel>(DataModel{texts[i], {}, {}, {}, {}, {}}));
                wholeKeys.back().push_back(text::toUtf16(wholeTransformKey(*texts[i])));
            }
        }
        // Keys are built once for the whole list and reused by every pass below.
        const auto keys = ChooseSchoolViewController::searchKeys(groups);
        // The texts include both readings of 行, 曾 and 单, a blank, Latin letters and mixed
        // Han-Latin text.
        for (const char* typed : {"b", "B", "bj", "长", "中学", "#", ",", "1", "x", "学校2", "zz", "hang", "xing", "zeng",
                                  "dan", "shan", "ja", "a中", " ", "tech"}) {
            SCOPED_TRACE(typed);
            auto expected = wholeTransformPass(groups, wholeKeys, grouping.titles, typed);
            auto got = ChooseSchoolViewController::filterGroups(groups, keys, grouping.titles, typed);
            EXPECT_EQ(got.first, expected.first);
            EXPECT_EQ(got.second, expected.second);
        }
    }
}

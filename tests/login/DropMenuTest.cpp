/*
 * Tests a drop-down menu placed in a window above a sibling view. The fixture builds both views,
 * hooks up a recording delegate and lays out the window; each test then drives the menu through
 * its setters and simulated row taps. The checks cover the defaults and how invalid values fall
 * back to them, where the list table sits above or below the field, how an empty list closes it
 * and removes the overlay-tagged view, and how choosing a row fills the field and the tag.
 */
#include <gtest/gtest.h>

#include <limits>

#include "login/DropMenu.h"
#include "tests/platform/ui/UiFixture.h"

using nlohmann::json;

namespace {

// Records each delegate callback as a string, in order, so a test can assert the exact sequence,
// for example "hide" before "select 1".
struct Events : DropMenuDelegate {
    std::vector<std::string> seen;
    void didShow(DropMenu&) override { seen.push_back("show"); }
    void didHide(DropMenu&) override { seen.push_back("hide"); }
    void didSelectItem(DropMenu&, std::int32_t i) override { seen.push_back("select " + std::to_string(i)); }
};

// Each item carries a "full_name" string, which the menu shows in its field after a selection;
// schools(3) yields 学校0 to 学校2.
std::vector<json> schools(int n) {
    std::vector<json> out;
    for (int i = 0; i < n; ++i) out.push_back({{"full_name", "学校" + std::to_string(i)}});
    return out;
}

class DropMenuTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        menu = std::make_shared<DropMenu>(ui::Rect(10, 100, 300, 40));
        // The sibling starts at y 150, inside the area where a downward table opens (from y 145),
        // so the table must be raised above it.
        sibling = std::make_shared<ui::View>(ui::Rect(0, 150, 375, 300));
        window->addSubview(menu);
        window->addSubview(sibling);
        events = std::make_shared<Events>();
        menu->setDelegate(events);
        window->layoutIfNeeded();
    }
    std::shared_ptr<DropMenu> menu;
    std::shared_ptr<ui::View> sibling;
    std::shared_ptr<Events> events;
};

}  // namespace

TEST_F(DropMenuTest, DefaultsAndTheFieldLayout) {
    EXPECT_EQ(menu->selectedIndex(), -1);
    EXPECT_EQ(menu->itemHeight(), 44);
    EXPECT_EQ(menu->itemBackground(), ui::Color::white());
    EXPECT_EQ(menu->itemTextColor(), ui::Color::black());
    EXPECT_EQ(menu->itemsFont(), ui::Font::systemFont(14));
    EXPECT_TRUE(menu->DirectionDown());
    menu->setPlaceholder(std::string("请输入学校名称"));
    menu->setNeedsLayout();
    window->layoutIfNeeded();
    expectRect(menu->textField()->frame(), 20, 0, 260, 40);
    EXPECT_EQ(menu->textField()->placeholder(), "请输入学校名称");
    EXPECT_EQ(menu->textField()->font(), ui::Font::systemFont(13));
    // A zero row height and a missing background are not kept; the getters still return 44 and
    // white.
    menu->setItemHeight(0);
    menu->setItemBackground(std::nullopt);
    EXPECT_EQ(menu->itemHeight(), 44);
    EXPECT_EQ(menu->itemBackground(), ui::Color::white());
}

TEST_F(DropMenuTest, OpensUpToFiveRowsBelowOrAboveAndCloses) {
    // Rows are 44 high, capped at five (220). Opening down puts the table at the field's bottom
    // plus 5 (100 + 40 + 5 = 145); opening up ends it 5 above the field's top.
    struct Case {
        int items;
        bool down;
        double height;
        double y;
    } cases[] = {
        {7, true, 220, 145},  // five rows, scrolling
        {2, true, 88, 145},
        {2, false, 88, 100 - 5 - 88},
        {1, false, 44, 100 - 5 - 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + (c.down ? " down" : " up"));
        events->seen.clear();
        menu->setDirectionDown(c.down);
        menu->setItems(schools(c.items));
        auto table = menu->tblView();
        expectRect(table->frame(), 10, c.y, 300, c.height);
        EXPECT_EQ(table->superview(), window.get());
        // The window's last subview is drawn on top, so the table covers the sibling.
        EXPECT_EQ(window->subviews().back(), table);  // above the field's siblings
        EXPECT_EQ(table->numberOfRowsInSection(0), c.items);
        EXPECT_EQ(events->seen, std::vector<std::string>{"show"});
    }
    // A view tagged kOverlayTag anywhere in the window is expected to be removed when the menu
    // closes.
    auto overlay = std::make_shared<ui::View>();
    overlay->setTag(DropMenu::kOverlayTag);
    window->addSubview(overlay);
    events->seen.clear();
    menu->setDirectionDown(true);
    // An empty list collapses the table to zero height and reports only "hide".
    menu->setItems({});
    expectRect(menu->tblView()->frame(), 10, 145, 300, 0);
    EXPECT_EQ(overlay->superview(), nullptr);
    EXPECT_EQ(events->seen, std::vector<std::string>{"hide"});
}

TEST_F(DropMenuTest, ChoosingARowFillsTheFieldSetsTheTagClosesAndReports) {
    menu->setTag(7);
    menu->setItems(schools(3));
    events->seen.clear();
    // The index path is {section, row}.
    menu->tblView()->userSelectRow({0, 1});
    EXPECT_EQ(menu->selectedIndex(), 1);
    EXPECT_EQ(menu->textField()->text(), "学校1");
    EXPECT_EQ(menu->tag(), 7);  // no ids: the tag stays
    EXPECT_EQ(menu->tblView()->frame().height(), 0);
    // The menu reports closing before it reports the selection.
    EXPECT_EQ(events->seen, (std::vector<std::string>{"hide", "select 1"}));

    menu->setItemsIDs({json(11), json("22"), json(33)});
    menu->setItems(schools(3));
    menu->tblView()->userSelectRow({0, 1});
    EXPECT_EQ(menu->tag(), 22);
    // Ids are read as integers, saturated at the tag's range.
    const std::vector<std::pair<json, int>> ids = {
        {json(12.7), 12},
        {json(1e20), std::numeric_limits<int>::max()},
        {json(-1e20), std::numeric_limits<int>::min()},
        {json(4294967301LL), std::numeric_limits<int>::max()},
        {json("99999999999"), std::numeric_limits<int>::max()},
        {json("-7"), -7},
    };
    // Each case uses a single id with a single row, so row 0 maps to it. For example, 4294967301
    // is beyond int's range and clamps to the maximum.
    for (const auto& [id, tag] : ids) {
        SCOPED_TRACE(id.dump());
        menu->setItemsIDs({id});
        menu->setItems(schools(1));
        menu->tblView()->userSelectRow({0, 0});
        EXPECT_EQ(menu->tag(), tag);
    }
    menu->setItemsIDs({json(11), json("22"), json(33)});
    menu->setItems(schools(3));
    menu->tblView()->userSelectRow({0, 1});
    // An id list shorter than the rows leaves the tag as it is.
    menu->setItemsIDs({json(5)});
    menu->setItems(schools(3));
    menu->tblView()->userSelectRow({0, 2});
    // The tag is still 22 from the selection on the three-id list just above.
    EXPECT_EQ(menu->tag(), 22);
    EXPECT_EQ(menu->textField()->text(), "学校2");
}

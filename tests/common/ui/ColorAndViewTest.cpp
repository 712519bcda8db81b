/*
 * Tests the colour helpers that parse and print hex colours, the frame accessors and screen
 * position of views, the enlarged hit area that lets a view take touches beyond its bounds, and
 * loading views from registered nibs. The colour and frame tests work on plain values and detached
 * views. The hit tests run in UiTest and send taps through its window. The nib test registers
 * factories by name and expects a NibException when a nib lacks the requested class.
 */
#include <gtest/gtest.h>

#include "common/ui/ErrorView.h"
#include "common/ui/UIColorExtension.h"
#include "common/ui/UIViewExtend.h"
#include "platform/ui/Label.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

// A hex text and whether it must give clear; every accepted row encodes the same colour, 1a2b3c.
struct HexCase {
    const char* text;
    bool clear;
};

TEST(ColorWithHexString, AcceptsAndRejectsAsTheRulesSay) {
    // Surrounding whitespace is trimmed, then an optional 0x or 0X and after it an optional # come
    // off in that order, so 0X# passes but #0X fails. What remains must be exactly six characters,
    // or the result is clear.
    const HexCase cases[] = {
        {" #1a2B3c \n", false}, {"0x1a2B3c", false}, {"0X#1a2b3c", false}, {"\t1A2B3C", false},
        {"#0X1a2b3c", true},    {"#123", true},      {"12345678", true},  {"", true},
        {"#12345", true},       {"0x#12345", true},
        // Lengths count characters, not bytes: "#" and two CJK characters is 3 long.
        {"#一二", true},
    };
    for (const auto& c : cases) {
        Color col = colorWithHexString(c.text);
        SCOPED_TRACE(c.text);
        if (c.clear) {
            EXPECT_EQ(col, Color::clear());
        } else {
            // 0x1a = 26, 0x2b = 43 and 0x3c = 60 over 255. The exact comparison with a float
            // quotient widened to double pins that precision.
            EXPECT_EQ(col.red, double(26.0f / 255.0f));
            EXPECT_EQ(col.green, double(43.0f / 255.0f));
            EXPECT_EQ(col.blue, double(60.0f / 255.0f));
            EXPECT_EQ(col.alpha, 1.0);
        }
    }
    // A pair reads up to its first non-hex character; a pair with none reads 0.
    Color partial = colorWithHexString("1G00GG", 0.5);
    EXPECT_EQ(partial.red, double(1.0f / 255.0f));
    EXPECT_EQ(partial.blue, 0.0);
    EXPECT_EQ(partial.alpha, 0.5);
    // Six characters, one of them not ASCII: its pair stops there.
    Color accented = colorWithHexString("#1a2b3\u00e9");
    EXPECT_EQ(accented.red, double(26.0f / 255.0f));
    // The last pair, 3 followed by é, reads as 3.
    EXPECT_EQ(accented.blue, double(3.0f / 255.0f));
    EXPECT_EQ(accented.alpha, 1.0);
}

TEST(ColorWithHex, IgnoresHighBitsAndRoundTripsToText) {
    // Bits above the low 24 are dropped, so FF, 80 and 00 give 1, 128/255 and 0.
    Color c = colorWithHex((1LL << 24) | 0xFF8000);
    EXPECT_EQ(c, Color::rgba(1, 128 / 255.0, 0, 1));
    EXPECT_EQ(colorWithHex(0x123456, 0.25).alpha, 0.25);

    // ToHex writes at least two upper-case digits; the 256 row pins its output above one byte.
    const std::pair<int, const char*> hex[] = {{0, "00"}, {10, "0A"}, {11, "0B"}, {255, "FF"}, {256, "160"}};
    for (auto& [n, t] : hex) EXPECT_EQ(ToHex(n), t) << n;
    EXPECT_EQ(hexWithColor(Color::rgba(1, 0, 0, 1)), "#FF0000");
    // 0.5 times 255 is 127.5 and prints as 7F, so the fraction is dropped rather than rounded up.
    EXPECT_EQ(hexWithColor(Color::rgba(0.5, 0.5, 0.5, 1)), "#7F7F7F");
    EXPECT_EQ(hexWithColor(colorWithHexString("#278BEA")), "#278BEA");
    // Components far outside 0..1 give some text, never an overflow.
    std::string extended = hexWithColor(Color::rgba(1e12, -1e12, 0, 1));
    EXPECT_EQ(extended.front(), '#');
    EXPECT_EQ(extended.substr(extended.size() - 2), "00");
}

TEST(FrameAccessors, SettersChangeOnlyWhatTheyName) {
    auto v = std::make_shared<View>(Rect{10, 20, 30, 40});
    // setRight moves x so the right edge lands on 100, which gives 100 - 30 = 70. setBottom
    // likewise gives y = 100 - 40 = 60, and the size stays.
    setRight(*v, 100);
    EXPECT_EQ(v->frame(), Rect(70, 20, 30, 40));
    setBottom(*v, 100);
    EXPECT_EQ(v->frame(), Rect(70, 60, 30, 40));
    setWidth(*v, 50);
    EXPECT_EQ(v->frame(), Rect(70, 60, 50, 40));
    // setCenterX keeps the centre's y, 60 + 40/2 = 80.
    setCenterX(*v, 0);
    EXPECT_EQ(v->center(), Point(0, 80));
    setSize(*v, {4, 6});
    EXPECT_EQ(size(*v), Size(4, 6));
    EXPECT_EQ(x(*v), left(*v));
    EXPECT_EQ(top(*v), y(*v));
}

TEST(FrameAccessors, ScreenPositionSumsTheChain) {
    auto win = std::make_shared<View>(Rect{0, 0, 375, 667});
    auto outer = std::make_shared<View>(Rect{20, 5, 100, 100});
    auto inner = std::make_shared<View>(Rect{10, 7, 10, 10});
    win->addSubview(outer);
    outer->addSubview(inner);
    // Origins add up through the superviews: 20 + 10 = 30 and 5 + 7 = 12. The window at 0,0 adds
    // nothing, and nullptr gives 0.
    EXPECT_EQ(screenX(inner.get()), 30);
    EXPECT_EQ(screenY(inner.get()), 12);
    EXPECT_EQ(screenX(nullptr), 0);
}

class HitTest : public UiTest {};

// (point, margins?, hidden, interaction) -> inside
struct HitCase {
    Point p;
    bool margins;
    bool hidden;
    bool interactive;
    bool inside;
};

TEST_F(HitTest, PointInsideHonoursMarginsHiddenAndInteraction) {
    // With 10 point margins the 20 point view takes points from -10 up to but not including 30, so
    // -10 is inside while -10.01 and 30 are not. Without margins the range is 0 up to 20. A hidden
    // view, or one with interaction disabled, takes no point.
    const HitCase cases[] = {
        {{-5, -5}, true, false, true, true},    {{29, 29}, true, false, true, true},
        {{30, 30}, true, false, true, false},   {{-10, -10}, true, false, true, true},
        {{-10.01, 0}, true, false, true, false}, {{0, 0}, true, true, true, false},
        {{5, 5}, true, false, false, false},    {{0, 0}, false, false, true, true},
        {{20, 0}, false, false, true, false},   {{19.99, 19.99}, false, false, true, true},
        {{-1, 0}, false, false, true, false},
    };
    for (const auto& c : cases) {
        auto v = std::make_shared<View>(Rect{0, 0, 20, 20});
        if (c.margins) setEnlargeEdgeWithTop(*v, 10, 10, 10, 10);
        v->setHidden(c.hidden);
        v->setUserInteractionEnabled(c.interactive);
        EXPECT_EQ(pointInside(*v, c.p), c.inside) << c.p.x << "," << c.p.y;
    }
    auto v = std::make_shared<View>(Rect{0, 0, 20, 20});
    EXPECT_EQ(enlargedRect(*v), v->bounds());
    // Arguments go top, right, bottom, left: the rect starts at -4, -1 and grows to 20 + 2 + 4 =
    // 26 by 20 + 1 + 3 = 24.
    setEnlargeEdgeWithTop(*v, 1, 2, 3, 4);
    EXPECT_EQ(enlargedRect(*v), Rect(-4, -1, 26, 24));
}

TEST_F(HitTest, TapsReachAViewThroughItsMargins) {
    // A small button whose margins reach beyond it takes a tap next to it; a hidden
    // one and a transparent one take none.
    auto b = Button::create();
    b->setFrame({100, 100, 20, 20});
    setEnlargeEdgeWithTop(*b, 10, 10, 10, 10);
    int taps = 0;
    b->addTarget([&](Control&) { ++taps; }, ControlEventTouchUpInside);
    window->addSubview(b);
    // (95, 95) lies in the enlarged area from 90 to 130 and fires the target once, while (131,
    // 131) falls outside, so the window takes it.
    EXPECT_EQ(window->tap({95, 95}), b.get());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(window->tap({131, 131}), window.get());
    // An alpha of 0.005 makes the button ignore taps, as hiding it does, and neither fires the
    // target.
    b->setAlpha(0.005);
    EXPECT_EQ(window->tap({110, 110}), window.get());
    b->setAlpha(1);
    b->setHidden(true);
    EXPECT_EQ(window->tap({110, 110}), window.get());
    EXPECT_EQ(taps, 1);
}

TEST(Nib, LoadsItsClassOrRaises) {
    // loadFromNIB uses the class name, ErrorView, as the nib name, and the loaded view holds its
    // refresh button as a descendant.
    auto v = loadFromNIB<ErrorView>();
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->refreshBtn());
    EXPECT_TRUE(v->refreshBtn()->isDescendantOf(v.get()));
    EXPECT_EQ(nibName<ErrorView>(), "ErrorView");

    // A nib holding only a Label has no ErrorView, so loading it as ErrorView throws
    // WrongNibFormat, whose reason names both the nib and the class.
    registerNib("LabelOnly", [] { return std::vector<std::shared_ptr<View>>{std::make_shared<Label>()}; });
    try {
        loadFromNIBNamed<ErrorView>("LabelOnly");
        FAIL() << "no exception";
    } catch (const NibException& e) {
        EXPECT_EQ(e.name(), "WrongNibFormat");
        EXPECT_EQ(e.reason(), "Nib for 'LabelOnly' must contain one UIView, and its class must be 'ErrorView'");
    }
    // A subclass counts; the first match in the nib's order wins.
    auto first = std::make_shared<ErrorView>();
    registerNib("Two", [first] {
        return std::vector<std::shared_ptr<View>>{std::make_shared<Label>(), first, std::make_shared<ErrorView>()};
    });
    // Asking for ErrorView skips the leading Label and returns the first ErrorView, the same
    // object the factory gave, while asking for View takes the Label.
    EXPECT_EQ(loadFromNIBNamed<ErrorView>("Two"), first);
    EXPECT_EQ(loadFromNIBNamed<View>("Two")->className(), "Label");
    try {
        // An unregistered name raises NSInternalInconsistencyException.
        loadFromNIBNamed<ErrorView>("Missing");
        FAIL() << "no exception";
    } catch (const NibException& e) {
        EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
    }
}

}  // namespace

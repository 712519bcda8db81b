/*
 * Exercises the widget layer through its public calls inside a window fixture: text measurement
 * and attributed ranges, labels, table views with a section index and sticky plain headers, scroll
 * paging, text-field editing, pickers, date pickers, activity indicators and alerts. Each test
 * builds views, wires a small data source or delegate struct that records what it was asked,
 * drives input through window taps, drags or direct user-style calls, and then checks frames,
 * offsets, callbacks and rendered pixels. Layout is brought up to date with layoutIfNeeded or
 * advance before geometry is read, since most frames are only set by a layout pass.
 */
#include <gtest/gtest.h>

#include "platform/text/TextMeasure.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Render.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/detail/TextCount.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

// Fixture shared by the widget tests; the window and the advance and display-handler helpers come
// from UiTest.
class WidgetTest : public UiTest {
protected:
    // A full-width wheel fed by `source`, in the window, loaded and laid out once.
    template <class Source>
    std::shared_ptr<PickerView> showPicker(const std::shared_ptr<Source>& source) {
        // The source serves as both data source and delegate, so one struct both answers the
        // wheel's questions and records its callbacks.
        auto picker = std::make_shared<PickerView>(Rect{0, 0, 375, 216});
        picker->setDataSource(source);
        picker->setDelegate(source);
        window->addSubview(picker);
        picker->reloadAllComponents();
        // Running queued work and then one layout brings the picker to the state whose settling
        // the picker tests check.
        advance(0);
        window->layoutIfNeeded();
        return picker;
    }
};

// Checks system font metrics against loose bounds, then measureText with no limit, with a width
// limit and with a line cap, and finally the shared measurer used once the application exists.
TEST_F(WidgetTest, FontMetricsAndTextMeasure) {
    Font f = Font::systemFont(16);
    EXPECT_GT(f.lineHeight(), 16);
    EXPECT_LT(f.lineHeight(), 30);
    EXPECT_GT(f.ascender(), 0);
    EXPECT_LT(f.descender(), 0);
    // Two CJK glyphs at 16 points give a width near 32, and an unwrapped text is exactly one line
    // high.
    Size one = measureText("测试", f);
    EXPECT_NEAR(one.width, 32, 1);  // CJK glyphs are one em wide
    EXPECT_NEAR(one.height, f.lineHeight(), 1e-9);
    EXPECT_GT(measureText("测试", Font::boldSystemFont(16)).width, 0);
    // A width limit wraps; a line count cuts.
    Size wrapped = measureText(std::string(40, 'a') + " " + std::string(40, 'b'), f, 200);
    // Two 40-letter words joined by a space cannot share one 200-point line, so the result must be
    // at least two line heights tall.
    EXPECT_LE(wrapped.width, 200);
    EXPECT_GE(wrapped.height, 2 * f.lineHeight() - 1e-9);
    // With a width of 100 and a cap of 2 lines, the 400-letter run would need many lines but is
    // cut to about two line heights.
    Size capped = measureText(std::string(400, 'c'), f, 100, 2);
    EXPECT_NEAR(capped.height, 2 * f.lineHeight(), 0.5);
    EXPECT_EQ(measureText("", f), Size(0, 0));
    // The shared text measurer is pango's once the application exists.
    Application::shared();
    // A limit of {0, 0} leaves the text unbounded: the result must match the unlimited `one`
    // exactly.
    text::Size t = text::measureText("测试", {"", 16, false}, {0, 0});
    EXPECT_EQ(t.width, one.width);
    EXPECT_EQ(t.height, one.height);
    // With a {100, 30} box the width stays within 100 and the height comes back as exactly the 30
    // given.
    text::Size limited = text::measureText(std::string(400, 'c'), {"", 16, false}, {100, 30});
    EXPECT_LE(limited.width, 100);
    EXPECT_EQ(limited.height, 30);
}

// A screen's texts measured again come from the sizes kept, however many share a place in
// what was seen: 600 texts are sure to hold some that do. A size kept may be lost once when
// the kept sizes fill up and are emptied (other tests measured before), so the fourth round
// is the one counted.
TEST_F(WidgetTest, TextsMeasuredAgainAreNotLaidOutAgain) {
    const Font font = Font::systemFont(13.25);  // a size no other test measures with
    std::vector<std::string> texts;
    for (int i = 0; i < 600; ++i) texts.push_back("第 " + std::to_string(i) + " 行 kept");
    std::vector<Size> first;
    for (auto& t : texts) first.push_back(measureText(t, font));
    for (int round = 0; round < 2; ++round) {
        for (auto& t : texts) measureText(t, font);
    }
    // textLayoutsMeasured counts layouts actually performed, so any change across the counted
    // round means a text missed the kept sizes.
    const std::size_t before = textLayoutsMeasured();
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(measureText(texts[i], font), first[i]);
    EXPECT_EQ(textLayoutsMeasured() - before, 0u);
}

TEST_F(WidgetTest, AttributedTextRangesInUtf16) {
    // Ranges are counted in UTF-16 units. Here each CJK character and bracket is one unit, so the
    // second bracketed title starts at 18 and is 6 long, and the 24-unit string ends right after
    // it.
    AttributedString s("登录即代表您已阅读同意《用户协议》和《隐私政策》");
    TextRange r = s.rangeOf("《隐私政策》");
    EXPECT_EQ(r, (TextRange{18, 6}));
    EXPECT_EQ(s.rangeOf("nope").location, kNotFound);
    TextAttributes link;
    link.foregroundColor = Color::red_();
    s.addAttributes(link, r);
    EXPECT_EQ(s.attributesAt(18).foregroundColor, Color::red_());
    // Index 17 is the character just before the range, so adding attributes did not spill
    // backwards.
    EXPECT_FALSE(s.attributesAt(17).foregroundColor);
    TextAttributes plain;
    plain.underline = true;
    // setAttributes replaces rather than merges: units 20 and 21 lose the red colour and keep only
    // the underline, while 19, outside the range, stays red.
    s.setAttributes(plain, {20, 2});
    EXPECT_FALSE(s.attributesAt(20).foregroundColor);
    EXPECT_EQ(s.attributesAt(19).foregroundColor, Color::red_());
    // The emoji is a surrogate pair, so "a" plus the emoji is 1 + 2 = 3 UTF-16 units.
    EXPECT_EQ(utf16Length("a😀"), 3u);
    // UTF-16 offset 3 falls after "a" (1 byte) and the emoji (4 bytes in UTF-8), giving byte
    // offset 5.
    EXPECT_EQ(utf8OffsetForUtf16("a😀b", 3), 5u);
}

TEST_F(WidgetTest, LabelSizesFromItsText) {
    auto l = std::make_shared<Label>();
    l->setFont(Font::systemFont(14));
    l->setText("第三方账号登录");
    EXPECT_EQ(l->intrinsicContentSize(), measureText("第三方账号登录", Font::systemFont(14)));
    // Zero lines means no line limit, so a 40-point width wraps the seven characters onto more
    // than two lines.
    l->setNumberOfLines(0);
    Size narrow = l->sizeThatFits({40, 0});
    EXPECT_LE(narrow.width, 40);
    EXPECT_GT(narrow.height, l->font().lineHeight() * 2);
    // sizeToFit takes the intrinsic, unconstrained size even after the label was allowed to wrap.
    l->sizeToFit();
    EXPECT_EQ(l->bounds().size, l->intrinsicContentSize());
}

// Table source with three sections, 2 rows in sections 0 and 2 and 30 in section 1. It counts
// freshly made cells in `made` so reuse can be measured, and records selections in `selected`.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    long numberOfSectionsInTableView(TableView&) override { return 3; }
    // Only section 1 is long enough to need scrolling in a 400-point table.
    long numberOfRowsInSection(TableView&, long s) override { return s == 1 ? 30 : 2; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
        auto c = t.dequeueReusableCell("cell");
        if (!c) {
            c = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "cell");
            // Counted only when the reuse queue is empty, so a rise in `made` means a cell was
            // built rather than reused.
            ++made;
        }
        c->textLabel()->setText(std::to_string(p.section) + ":" + std::to_string(p.row));
        return c;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, long s) override {
        return std::string(1, char('A' + s));
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {"A", "B", "C"}; }
    // Section 0 rows are 60 high; nullopt leaves every other row at the table's default height.
    std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath p) override {
        return p.section == 0 ? std::optional<double>(60) : std::nullopt;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath p) override { selected.push_back(p); }
    int made = 0;
    std::vector<IndexPath> selected;
};

// Geometry below assumes 28-point headers and 44-point default rows: section 0 is 28 + 2 × 60, and
// section 1 starts at 28 + 120 + 28 = 176.
TEST_F(WidgetTest, TableViewSectionsReuseAndSelection) {
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<TableView>(Rect{0, 0, 375, 400}, TableViewStyle::Plain);
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->numberOfRowsInSection(1), 30);
    EXPECT_EQ(table->headerTitle(2), "C");
    EXPECT_EQ(table->sectionIndexTitles(), (std::vector<std::string>{"A", "B", "C"}));
    // Row 1 of section 0 sits below the header (28) and row 0 (60).
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), Rect(0, 28 + 60, 375, 60));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).y(), 28 + 120 + 28);
    // 84 for three headers, 120 for section 0, 1320 for section 1 and 88 for section 2, a total of
    // 1612.
    double total = 3 * 28 + 120 + 30 * 44 + 2 * 44;
    EXPECT_EQ(table->contentSize().height, total);
    auto cell = table->cellForRowAtIndexPath({1, 2});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "1:2");
    // Row {1, 20} starts at 176 + 20 × 44 = 1056, far below the 400-point viewport, so no cell
    // exists for it.
    EXPECT_FALSE(table->cellForRowAtIndexPath({1, 20}));
    int madeBefore = rows->made;
    // Scrolling reuses cells that left the screen.
    table->dragTo({0, 600});
    table->layoutSubviews();
    EXPECT_TRUE(table->cellForRowAtIndexPath({1, 15}));
    // After scrolling to 600, row {1, 15} at 836 is on screen. At most three new cells may be
    // made; the rest must come from cells that scrolled off.
    EXPECT_LE(rows->made - madeBefore, 3);
    // Tapping a cell selects its row.
    auto c15 = table->cellForRowAtIndexPath({1, 15});
    // The tap point is converted from the cell into window coordinates (nullptr) because
    // window->tap takes window points.
    window->tap(c15->convertPointToView({100, 10}, nullptr));
    ASSERT_EQ(rows->selected.size(), 1u);
    EXPECT_EQ(rows->selected[0], (IndexPath{1, 15}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{1, 15}));
    EXPECT_TRUE(c15->isSelected());
    // The section index scrolls to its section.
    table->tapSectionIndex(2);
    // Header 2 starts at 1496, past the largest offset 1612 − 400 = 1212, so the offset is clamped
    // to 1212.
    EXPECT_EQ(table->contentOffset().y, std::min(table->rectForHeaderInSection(2).y(), total - 400));
}

// Sections A-Z of five rows each, with a coloured header view and an index of their letters.
struct Letters : TableViewDataSource, TableViewDelegate {
    long numberOfSectionsInTableView(TableView&) override { return 26; }
    long numberOfRowsInSection(TableView&, long) override { return 5; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath) override {
        auto c = t.dequeueReusableCell("cell");
        return c ? c : std::make_shared<TableViewCell>(TableViewCellStyle::Default, "cell");
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override {
        std::vector<std::string> out;
        for (char c = 'A'; c <= 'Z'; ++c) out.emplace_back(1, c);
        return out;
    }
    std::shared_ptr<View> viewForHeaderInSection(TableView&, long) override {
        auto v = std::make_shared<View>();
        v->setBackgroundColor(Color::rgb255(243, 243, 243));
        return v;
    }
    std::optional<double> heightForHeaderInSection(TableView&, long) override { return 20; }
    void didSelectRowAtIndexPath(TableView&, IndexPath p) override { selected.push_back(p); }
    std::vector<IndexPath> selected;
};

// Puts a 26-section Letters table at y = 64, 500 points high, so each section is 20 + 5 × 44 = 240
// points and the content is 6240 high.
class SectionIndexTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        letters = std::make_shared<Letters>();
        // The non-zero y makes window and table coordinates differ, so checks using onWindow catch
        // frames taken in the wrong space.
        table = std::make_shared<TableView>(Rect{0, 64, 375, 500}, TableViewStyle::Plain);
        table->setDataSource(letters);
        table->setDelegate(letters);
        window->addSubview(table);
        table->reloadData();
        window->layoutIfNeeded();
    }
    // Where a section's header starts in the content: 20 + 5 rows of 44 per section.
    static double sectionTop(long s) { return double(s) * (20 + 5 * 44); }
    // The largest vertical offset: 6240 − 500 = 5740 for Letters.
    double maxOffset() const { return table->contentSize().height - 500; }
    // Converting to nullptr gives the view's bounds in window coordinates.
    Rect onWindow(const View& v) const { return v.convertRectToView(v.bounds(), nullptr); }

    std::shared_ptr<Letters> letters;
    std::shared_ptr<TableView> table;
};

TEST_F(SectionIndexTest, TheIndexShowsItsTitlesAtTheRightEdgeInItsColourAndStaysThereWhileScrolling) {
    const auto& labels = table->sectionIndexLabels();
    ASSERT_EQ(labels.size(), 26u);
    // Without a colour of its own the index takes the tint colour.
    EXPECT_EQ(labels[0]->textColor(), Color::systemBlue());
    const Color red = Color::rgb255(220, 20, 60);
    // Set after the labels exist, so the colour must reach labels that were already made.
    table->setSectionIndexColor(red);
    Rect first = onWindow(*labels[0]);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i]->text());
        EXPECT_EQ(labels[i]->text(), std::string(1, char('A' + i)));
        EXPECT_EQ(labels[i]->textColor(), red);
        Rect r = onWindow(*labels[i]);
        // Every title's right edge touches the table's right edge at 375, and no title is wider
        // than 30.
        EXPECT_DOUBLE_EQ(r.maxX(), 375);
        EXPECT_LE(r.width(), 30);
        if (i > 0) {
            EXPECT_GT(r.y(), onWindow(*labels[i - 1]).y());
        }
    }
    // The column is centred on the table's height.
    EXPECT_NEAR((first.minY() + onWindow(*labels.back()).maxY()) / 2, 64 + 250, 1);

    // Drawn: the title's colour shows inside the first title's box.
    auto image = renderView(*window);
    // The red (220, 20, 60) is about 0.86, 0.08 and 0.24 as fractions. The loose bounds allow
    // blending at glyph edges, so one matching half-point sample anywhere in the box is enough.
    ASSERT_TRUE(image);
    bool coloured = false;
    for (double y = first.minY(); y < first.maxY(); y += 0.5)
        for (double x = first.minX(); x < first.maxX(); x += 0.5)
            if (auto c = image->colorAtPoint(x, y); c.red > 0.6 && c.green < 0.4 && c.blue < 0.5) {
                coloured = true;
            }
    EXPECT_TRUE(coloured) << "no title drawn in the index colour";

    // Scrolled, the index keeps its place on the screen.
    table->setContentOffset({0, 900});
    window->layoutIfNeeded();
    // The index's frame on the window is unchanged after scrolling 900 points, so it is
    // repositioned with each scroll.
    EXPECT_EQ(onWindow(*labels[0]), first);
}

TEST_F(SectionIndexTest, APressOnATitleScrollsToItsSectionAndADragMovesAlongTheSections) {
    const auto& labels = table->sectionIndexLabels();
    ASSERT_EQ(labels.size(), 26u);
    struct Press {
        long title;
        double offset;
    };
    // Titles 12 and 3 land exactly on their sections (2880 and 720). Title 25 would start at 6000,
    // beyond 5740, so it stops at maxOffset. The presses run out of order so that each one moves
    // the table.
    for (const Press& p : {Press{12, sectionTop(12)}, Press{3, sectionTop(3)}, Press{25, maxOffset()}, Press{0, 0}}) {
        SCOPED_TRACE(labels[std::size_t(p.title)]->text());
        Rect r = onWindow(*labels[std::size_t(p.title)]);
        window->tap({r.midX(), r.midY()});
        EXPECT_DOUBLE_EQ(table->contentOffset().y, p.offset);
    }
    // The press was the index's, not the row's under it.
    EXPECT_TRUE(letters->selected.empty());
    // No row becomes selected, because the tap went to the index and was not passed to the row
    // beneath it.
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // A finger moved along the column goes through the sections in turn, and past either
    // end keeps to the first or last.
    Rect column = table->sectionIndexFrame();
    // Starts at −1 so that the first offset, 0, still counts as an increase.
    double lastOffset = -1;
    for (std::size_t i = 0; i < 8; ++i) {
        Rect r = labels[i]->convertRectToView(labels[i]->bounds(), table.get());
        // The x is 40 points left of the column's middle, so a drag that strays sideways still
        // follows only its y. Sections 0 to 7 end at 1680, below 5740, so none is clamped.
        table->touchSectionIndexAt({column.midX() - 40, r.midY()});
        EXPECT_DOUBLE_EQ(table->contentOffset().y, sectionTop(long(i)));
        EXPECT_GT(table->contentOffset().y, lastOffset);
        lastOffset = table->contentOffset().y;
    }
    // The column's frame is in the content, so it moves with every scroll.
    column = table->sectionIndexFrame();
    // 300 points past the column's bottom picks the last title, whose offset clamps to maxOffset.
    table->touchSectionIndexAt({column.midX(), column.maxY() + 300});
    EXPECT_DOUBLE_EQ(table->contentOffset().y, maxOffset());
    column = table->sectionIndexFrame();
    // Above the column's top picks the first title, offset 0.
    table->touchSectionIndexAt({column.midX(), column.minY() - 300});
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    column = table->sectionIndexFrame();
    // A point just left of the column is outside the index and yields no title.
    EXPECT_FALSE(table->sectionIndexAtPoint({column.minX() - 1, column.midY()}));
    // The column's vertical middle falls on title 13 of the 26.
    EXPECT_EQ(table->sectionIndexAtPoint({column.midX(), column.midY()}), 13);
}

// Sections A, C and E under an index of every letter A to E: a letter without a section
// goes to the next one that has rows.
struct SparseLetters : Letters {
    long numberOfSectionsInTableView(TableView&) override { return 3; }
    long numberOfRowsInSection(TableView&, long) override { return 12; }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {"A", "B", "C", "D", "E"}; }
    // Maps A→0, B→1, C→1, D→2, E→2 by integer division, so B goes to section C and D to section E.
    long sectionForSectionIndexTitle(TableView&, const std::string& title, long) override { return (title[0] - 'A' + 1) / 2; }
};

TEST_F(SectionIndexTest, ATitleGoesToTheSectionTheDataSourceNames) {
    auto sparse = std::make_shared<SparseLetters>();
    table->setDataSource(sparse);
    table->setDelegate(sparse);
    table->reloadData();
    window->layoutIfNeeded();
    const auto& labels = table->sectionIndexLabels();
    ASSERT_EQ(labels.size(), 5u);
    // Each sparse section is 20 + 12 × 44 = 548 high, for 1644 in all.
    auto top = [](long section) { return double(section) * (20 + 12 * 44); };
    // maxOffset is 1144, above top(2) = 1096, so no expected offset below is clamped.
    ASSERT_GT(table->contentSize().height - 500, top(2));
    struct Press {
        long title;
        long section;
    };
    // Each press moves the table, so a title that goes nowhere shows.
    for (const Press& p : {Press{4, 2}, Press{2, 1}, Press{0, 0}, Press{3, 2}, Press{1, 1}}) {
        // Consecutive presses go to sections 2, 1, 0, 2, 1, so each press must move the table to
        // pass.
        SCOPED_TRACE(labels[std::size_t(p.title)]->text());
        Rect r = onWindow(*labels[std::size_t(p.title)]);
        window->tap({r.midX(), r.midY()});
        EXPECT_DOUBLE_EQ(table->contentOffset().y, top(p.section));
    }
}

TEST_F(SectionIndexTest, PlainHeadersStayAtTheTopWhileTheirRowsScrollUnderThem) {
    const Color grey = Color::rgb255(243, 243, 243);
    struct Case {
        const char* name;
        double offset;
        long section;
        double headerY;  // in the content
    };
    // In "the end of D pushes it up", the offset is 952. D's header would stick at 952, but its
    // bottom would then pass E's start at 960, so it is pushed to 960 − 20 = 940.
    const Case cases[] = {
        {"at rest", 0, 0, 0},
        {"inside D", sectionTop(3) + 100, 3, sectionTop(3) + 100},
        {"the end of D pushes it up", sectionTop(4) - 8, 3, sectionTop(4) - 20},
        {"E takes over", sectionTop(4) + 1, 4, sectionTop(4) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table->setContentOffset({0, c.offset});
        window->layoutIfNeeded();
        // headerViewForSection returns the view the table placed; its frame is in content
        // coordinates, which is why headerY is compared with offsets.
        auto header = table->headerViewForSection(c.section);
        ASSERT_TRUE(header);
        EXPECT_DOUBLE_EQ(header->frame().y(), c.headerY);
        // The header shows over the rows beneath it.
        auto image = renderView(*window);
        Rect shown = onWindow(*header);
        // Two points above the header's bottom on screen the pixel must be the header's grey, so
        // the header is drawn over the rows scrolled under it.
        EXPECT_EQ(image->colorAtPoint(10, shown.maxY() - 2), grey);
    }
    // A header further down stays at its own place.
    EXPECT_DOUBLE_EQ(table->headerViewForSection(6)->frame().y(), sectionTop(6));
}

// The content is three pages of 375, so valid paged offsets are 0, 375 and 750.
TEST_F(WidgetTest, ScrollViewPagesAndTellsItsDelegate) {
    struct D : ScrollViewDelegate {
        int scrolls = 0, ends = 0;
        void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
        void scrollViewDidEndDecelerating(ScrollView&) override { ++ends; }
    };
    auto d = std::make_shared<D>();
    auto s = std::make_shared<ScrollView>(Rect{0, 0, 375, 667});
    s->setContentSize({375 * 3, 667});
    s->setPagingEnabled(true);
    s->setDelegate(d);
    // 500 lies nearest page 1, so paging snaps to 375 and deceleration ends once.
    s->dragTo({500, 0});
    EXPECT_EQ(s->contentOffset(), Point(375, 0));
    EXPECT_EQ(d->ends, 1);
    // A drag far past the end is clamped to the last page, 1125 − 375 = 750.
    s->dragTo({5000, 0});
    EXPECT_EQ(s->contentOffset(), Point(750, 0));
    // With scrolling disabled, dragTo leaves the offset at 750.
    s->setScrollEnabled(false);
    s->dragTo({0, 0});
    EXPECT_EQ(s->contentOffset(), Point(750, 0));
    EXPECT_GE(d->scrolls, 2);
}

TEST_F(WidgetTest, TextFieldEditing) {
    struct D : TextFieldDelegate {
        bool shouldChangeCharactersInRange(TextField& f, TextRange, const std::string& s) override {
            // Allows an edit only while the byte length after insertion stays within 6: "abc" (3)
            // passes, "defg" (3 + 4 = 7) is refused, and "d" (4) passes.
            return f.text().size() + s.size() <= 6;
        }
        bool textFieldShouldReturn(TextField& f) override {
            f.resignFirstResponder();
            return true;
        }
    };
    auto d = std::make_shared<D>();
    auto f = std::make_shared<TextField>();
    f->setFrame({0, 0, 200, 30});
    f->setDelegate(d);
    // Secure entry shows a bullet per character in displayedText while text() keeps the real
    // value.
    f->setSecureTextEntry(true);
    f->setPlaceholder("请输入密码");
    window->addSubview(f);
    std::vector<std::string> events;
    f->addTarget([&](Control&) { events.push_back("begin"); }, ControlEventEditingDidBegin);
    f->addTarget([&](Control& c) { events.push_back(static_cast<TextField&>(c).text()); }, ControlEventEditingChanged);
    f->addTarget([&](Control&) { events.push_back("end"); }, ControlEventEditingDidEnd);
    window->tap({10, 10});
    EXPECT_TRUE(f->isEditing());
    EXPECT_TRUE(f->isFirstResponder());
    f->insertText("abc");
    f->insertText("defg");  // refused: too long
    f->insertText("d");
    f->deleteBackward();
    EXPECT_EQ(f->text(), "abc");
    EXPECT_EQ(f->displayedText(), "•••");
    f->pressReturn();
    EXPECT_FALSE(f->isEditing());
    // The refused insert sends no change event. deleteBackward sends "abc" again, and the
    // delegate's resign on return ends editing and sends "end".
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "abc", "abcd", "abc", "end"}));
    f->setText("x");  // programmatic: no event
    EXPECT_EQ(events.size(), 5u);
    f->becomeFirstResponder();
    // endEditing on the window resigns the field it finds editing and reports true.
    EXPECT_TRUE(endEditing(*window));
    EXPECT_FALSE(f->isEditing());
}

TEST_F(WidgetTest, PickerComponentsRowsAndSelection) {
    struct P : PickerViewDataSource, PickerViewDelegate {
        long numberOfComponentsInPickerView(PickerView&) override { return 2; }
        long numberOfRowsInComponent(PickerView&, long c) override { return c == 0 ? 5 : 3; }
        std::optional<std::string> titleForRow(PickerView&, long r, long c) override {
            return std::to_string(c) + "-" + std::to_string(r);
        }
        void didSelectRow(PickerView&, long r, long c) override { picks.push_back({r, c}); }
        std::vector<std::pair<long, long>> picks;
    };
    auto p = std::make_shared<P>();
    auto picker = std::make_shared<PickerView>(Rect{0, 0, 375, 216});
    picker->setDataSource(p);
    picker->setDelegate(p);
    picker->reloadAllComponents();
    EXPECT_EQ(picker->numberOfComponents(), 2);
    EXPECT_EQ(picker->numberOfRowsInComponent(0), 5);
    // Before any selection each component starts at row 0.
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    // A programmatic selectRow does not call the delegate, so picks stays empty.
    picker->selectRow(4, 0, false);
    EXPECT_EQ(picker->selectedRowInComponent(0), 4);
    EXPECT_TRUE(p->picks.empty());
    picker->userSelectRow(9, 1);  // clamped
    EXPECT_EQ(picker->selectedRowInComponent(1), 2);
    ASSERT_EQ(p->picks.size(), 1u);
    // The pair is {row, component}: the clamped row 2 of component 1's three rows.
    EXPECT_EQ(p->picks[0], (std::pair<long, long>{2, 1}));
    auto shown = std::dynamic_pointer_cast<Label>(picker->viewForRow(2, 1));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), "1-2");
    // The selected row is centred in the 216-point wheel at 108, in picker coordinates.
    EXPECT_NEAR(shown->frame().midY(), 108, 1e-9);
}

TEST_F(WidgetTest, APickersRowsLieWhollyInsideItsWheel) {
    struct P : PickerViewDataSource, PickerViewDelegate {
        explicit P(double h) : height(h) {}
        long numberOfComponentsInPickerView(PickerView&) override { return 2; }
        long numberOfRowsInComponent(PickerView&, long) override { return 30; }
        std::optional<std::string> titleForRow(PickerView&, long r, long) override { return std::to_string(r); }
        std::optional<double> rowHeightForComponent(PickerView&, long) override { return height; }
        double height;
    };
    for (double rowHeight : {32.0, 44.0}) {
        for (long selected : {0L, 5L, 29L}) {
            SCOPED_TRACE(std::to_string(rowHeight) + " row " + std::to_string(selected));
            auto p = std::make_shared<P>(rowHeight);
            // The picker sits at y = 44, but row frames are checked in its own coordinates, from 0
            // to 216.
            auto picker = std::make_shared<PickerView>(Rect{0, 44, 375, 216});
            picker->setDataSource(p);
            picker->setDelegate(p);
            picker->reloadAllComponents();
            picker->selectRow(selected, 0, false);
            picker->layoutIfNeeded();
            int shown = 0;
            for (long r = 0; r < 30; ++r) {
                auto v = picker->viewForRow(r, 0);
                if (!v) continue;
                ++shown;
                // Rows 0 and 29 are the ends of the list, where a centred selection leaves the
                // wheel with rows on only one side.
                EXPECT_GE(v->frame().minY(), 0) << r;
                EXPECT_LE(v->frame().maxY(), 216) << r;
            }
            EXPECT_GE(shown, 2);
            ASSERT_TRUE(picker->viewForRow(selected, 0));
            // Whatever the row height, the selected row's middle stays at the wheel's centre, 108.
            EXPECT_NEAR(picker->viewForRow(selected, 0)->frame().midY(), 108, 1e-9);
        }
    }
}

TEST_F(WidgetTest, APickerInAWindowSettlesAfterOneLayout) {
    // Its rows were given their font and text again at every layout, which asked for the
    // next layout: a shown picker kept the main loop busy for ever.
    struct P : PickerViewDataSource, PickerViewDelegate {
        long numberOfComponentsInPickerView(PickerView&) override { return 1; }
        long numberOfRowsInComponent(PickerView&, long) override { return 9; }
        std::optional<std::string> titleForRow(PickerView&, long r, long) override { return std::to_string(r); }
    };
    auto p = std::make_shared<P>();
    auto picker = showPicker(p);
    // After one layout the window has no further layout queued and the picker no pending layout.
    EXPECT_FALSE(window->layoutScheduled_);
    EXPECT_FALSE(picker->needsLayout());
}

TEST_F(WidgetTest, APickerWithDelegateRowViewsSettlesAndAsksAgainOnReload) {
    // A delegate that hands a new view for every request: asking at every layout put new
    // views in, which asked for the next layout, for ever.
    struct P : PickerViewDataSource, PickerViewDelegate {
        long numberOfComponentsInPickerView(PickerView&) override { return 1; }
        long numberOfRowsInComponent(PickerView&, long) override { return 9; }
        std::shared_ptr<View> viewForRow(PickerView&, long r, long, std::shared_ptr<View>) override {
            ++asked;
            auto l = std::make_shared<Label>();
            l->setText(std::to_string(r));
            return l;
        }
        int asked = 0;
    };
    auto p = std::make_shared<P>();
    auto picker = showPicker(p);
    // The asks made while showing the picker are the baseline; none may follow without a change.
    int firstAsks = p->asked;
    EXPECT_GT(firstAsks, 0);
    int displays = 0;
    // The display handler counts redraws requested after the picker settled; it is cleared again
    // after the checks.
    setDisplayHandler([&] { ++displays; });
    advance(0);
    window->layoutIfNeeded();
    EXPECT_FALSE(window->layoutScheduled_);
    // Another turn of the loop and a layout must neither redraw nor ask the delegate again.
    EXPECT_EQ(displays, 0);
    EXPECT_EQ(p->asked, firstAsks);
    setDisplayHandler({});
    // Moving the selection asks only for the rows that come into view; a reload asks again.
    auto kept = picker->viewForRow(1, 0);
    picker->selectRow(2, 0, false);
    // Row 1 stays in view after moving to row 2, so its view is kept rather than asked for again.
    EXPECT_EQ(picker->viewForRow(1, 0), kept);
    picker->reloadComponent(0);
    // A reload discards kept views, so the delegate's new view replaces the old one.
    EXPECT_NE(picker->viewForRow(1, 0), kept);
}

TEST_F(WidgetTest, DatePickerClampsAndSendsValueChanged) {
    auto d = std::make_shared<DatePicker>();
    d->setDatePickerMode(DatePickerMode::Date);
    d->setMinimumDate(1000.0);
    d->setMaximumDate(2000.0);
    // 10 lies below the minimum date of 1000, so it is clamped up to 1000.
    d->setDate(10);
    EXPECT_EQ(d->date(), 1000);
    int changes = 0;
    d->addTarget([&](Control&) { ++changes; }, ControlEventValueChanged);
    // A user-set date is clamped to the 2000 maximum and sends one value-changed event.
    d->userSetDate(5000);
    EXPECT_EQ(d->date(), 2000);
    EXPECT_EQ(changes, 1);
}

TEST_F(WidgetTest, ActivityIndicatorSizesAndHiding) {
    ActivityIndicatorView large(ActivityIndicatorStyle::WhiteLarge);
    EXPECT_EQ(large.intrinsicContentSize(), Size(37, 37));
    // The indicator is hidden while stopped and shown only while animating.
    EXPECT_TRUE(large.isHidden());
    large.startAnimating();
    EXPECT_FALSE(large.isHidden());
    large.stopAnimating();
    EXPECT_TRUE(large.isHidden());
    // The gray style is 20 by 20, against 37 by 37 for the large white one.
    EXPECT_EQ(ActivityIndicatorView(ActivityIndicatorStyle::Gray).intrinsicContentSize(), Size(20, 20));
}

TEST_F(WidgetTest, AlertControllerActionsDismissThenRun) {
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    auto alert = AlertController::create(std::string("提示"), std::string("确定退出？"), AlertControllerStyle::Alert);
    std::vector<std::string> ran;
    alert->addAction(AlertAction::create("取消", AlertActionStyle::Cancel, [&](AlertAction& a) { ran.push_back(a.title()); }));
    alert->addAction(AlertAction::create("确定", AlertActionStyle::Default, [&](AlertAction& a) { ran.push_back(a.title()); }));
    // advance(1) lets the animated presentation finish before the checks.
    root->presentViewController(alert, true);
    advance(1);
    EXPECT_EQ(root->presentedViewController(), alert);
    EXPECT_EQ(root->view()->superview(), window.get());  // over the full screen: the root stays
    // Index 1 is the second action added, the default one.
    auto ok = alert->buttonForAction(1);
    ASSERT_TRUE(ok);
    window->tap(ok->convertPointToView({10, 10}, nullptr));
    EXPECT_TRUE(ran.empty());  // after the dismissal
    advance(1);
    EXPECT_EQ(ran, std::vector<std::string>{"确定"});
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // tapActionTitled reports false when no action has that title.
    EXPECT_FALSE(alert->tapActionTitled("nope"));
}

TEST_F(WidgetTest, ASheetWithoutTitleOrMessageStartsWithItsFirstButton) {
    struct Row {
        std::optional<std::string> title, message;
        bool header;
    };
    // Absent and empty titles and messages both count as no text. A message alone, even with an
    // empty title, gives a text area above the first button.
    const Row rows[] = {
        {std::nullopt, std::nullopt, false},
        {std::string(), std::string(), false},
        {std::string(), std::string("请选择上传方式"), true},
        {std::string("提示"), std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title.value_or("(none)") + "/" + row.message.value_or("(none)"));
        auto root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        auto sheet = AlertController::create(row.title, row.message, AlertControllerStyle::ActionSheet);
        sheet->addAction(AlertAction::create("取消", AlertActionStyle::Cancel, nullptr));
        sheet->addAction(AlertAction::create("保存图片", AlertActionStyle::Default, nullptr));
        root->presentViewController(sheet, false);
        advance(1);
        // The cancel action comes last in a sheet: the top button is the other one.
        auto first = sheet->buttonForAction(1);
        ASSERT_TRUE(first);
        // The button's superview is the card, whose height is checked when there is no text.
        auto* card = first->superview();
        ASSERT_TRUE(card);
        // The card's top edge is the first button's, or lies above it by the text rows.
        if (row.header) {
            // With text rows above it, the first button starts more than 20 points down the card.
            EXPECT_GT(first->frame().minY(), 20);
        } else {
            EXPECT_EQ(first->frame().minY(), 0);
            // With only the two actions and no text, the card is 88 points high and the first
            // button sits at its top.
            EXPECT_EQ(card->frame().height(), 88);
        }
        root->dismissViewController(false);
        advance(1);
    }
}

TEST_F(WidgetTest, TaggedAlertViewTellsItsDelegate) {
    struct D : TaggedAlertViewDelegate {
        void clickedButtonAtIndex(TaggedAlertView& a, long i) override { log.push_back({a.tag(), i}); }
        void didDismissWithButtonIndex(TaggedAlertView&, long i) override { dismissed = i; }
        std::vector<std::pair<int, long>> log;
        // Starts at −2, which is no button index, so the check shows the dismissal callback ran.
        long dismissed = -2;
    };
    auto d = std::make_shared<D>();
    auto a = std::make_shared<TaggedAlertView>(std::string("发现新版本"), std::string("是否更新"), d,
                                               std::string("取消"), std::vector<std::string>{"更新"});
    a->setTag(101);
    EXPECT_EQ(a->numberOfButtons(), 2);
    // The cancel button takes index 0 and the other titles follow from 1.
    EXPECT_EQ(a->cancelButtonIndex(), 0);
    EXPECT_EQ(a->firstOtherButtonIndex(), 1);
    EXPECT_EQ(a->buttonTitleAtIndex(1), "更新");
    a->show();
    EXPECT_TRUE(a->isVisible());
    ASSERT_EQ(TaggedAlertView::visibleAlertViews().size(), 1u);
    auto windows = Application::shared().windows();
    // Showing the alert puts it in a window at the alert level, last in the application's window
    // list.
    EXPECT_EQ(windows.back()->windowLevel(), kWindowLevelAlert);
    // Clicking index 1 reports the tag 101 with the index, then dismisses with the same index and
    // removes the alert from the visible list.
    a->clickButtonAtIndex(1);
    EXPECT_EQ(d->log, (std::vector<std::pair<int, long>>{{101, 1}}));
    EXPECT_EQ(d->dismissed, 1);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(TaggedAlertView::visibleAlertViews().empty());
}

}  // namespace

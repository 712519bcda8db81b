#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class TableView;

struct IndexPath {
    long section = 0;
    long row = 0;
    bool operator==(const IndexPath&) const = default;
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
    std::string className() const override { return "TableViewCell"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    TableViewCellAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(TableViewCellAccessoryType a) { accessory_ = a; }
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s, bool animated = false);
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    bool handleTap(Point p) override;

private:
    friend class TableView;
    std::string reuseIdentifier_;
    TableViewCellStyle style_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessory_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    bool selected_ = false;
    TableView* table_ = nullptr;
    IndexPath indexPath_;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(TableView&) { return 1; }
    virtual long numberOfRowsInSection(TableView&, long section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, long) { return std::nullopt; }
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    virtual long sectionForSectionIndexTitle(TableView&, const std::string&, long index) { return index; }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, long) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView&, long) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, long) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, long) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
};

// Sections of rows; cells are made for the rows in view and reused by identifier.
class TableView : public ScrollView {
public:
    explicit TableView(TableViewStyle style = TableViewStyle::Plain);
    TableView(const Rect& frame, TableViewStyle style);
    std::string className() const override { return "TableView"; }

    TableViewStyle style() const { return style_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> d) {
        dataSource_ = std::move(d);
        setNeedsLayout();  // laid out again with the rows it gives
    }
    void setDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h) { headerHeight_ = h; }
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h) { footerHeight_ = h; }
    void setEstimatedRowHeight(double) {}
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    std::optional<Color> separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<Color> c) { separatorColor_ = c; }
    bool showsSeparators() const { return separators_; }
    void setShowsSeparators(bool s) { separators_ = s; }
    // The colour of the section index's titles; none: the tint colour.
    std::optional<Color> sectionIndexColor() const { return indexColor_; }
    void setSectionIndexColor(std::optional<Color> c);
    const std::shared_ptr<View>& tableHeaderView() const { return headerView_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableFooterView() const { return footerView_; }
    void setTableFooterView(std::shared_ptr<View> v);

    // Cells for reuse: a factory registered for an identifier makes new ones.
    void registerCell(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> factory);
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);

    void reloadData();
    long numberOfSections() const { return long(sections_.size()); }
    long numberOfRowsInSection(long s) const;
    const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
    // The title the data source gave for a section header.
    std::optional<std::string> headerTitle(long section) const;
    Rect rectForRowAtIndexPath(IndexPath p) const;
    Rect rectForHeaderInSection(long s) const;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath p) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::shared_ptr<View> headerViewForSection(long s) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath(std::optional<IndexPath> p, bool animated, TableViewScrollPosition pos);
    void deselectRowAtIndexPath(IndexPath p, bool animated);
    void scrollToRowAtIndexPath(IndexPath p, TableViewScrollPosition pos, bool animated);
    // A tap on the section index at `index` scrolls to that title's section.
    void tapSectionIndex(long index);

    // The section index: the data source's titles in a column at the right edge, centred
    // on the visible height, staying in place while the content scrolls. Its frame is in
    // the table's own coordinates (empty without titles); its labels show the titles.
    Rect sectionIndexFrame() const;
    const std::vector<std::shared_ptr<Label>>& sectionIndexLabels() const { return indexLabels_; }
    // The index title under a point of the table's own coordinates; none off the index.
    std::optional<long> sectionIndexAtPoint(Point p) const;
    // A press, or a finger dragged along the index, at a point of the table's own
    // coordinates: scrolls to the section of the title at that height (the first or last
    // title past either end).
    void touchSectionIndexAt(Point p);
    // A user tap on a row (what a tap on its cell does).
    void userSelectRow(IndexPath p);

    void layoutSubviews() override;

private:
    struct Section {
        double headerY = 0, headerH = 0;
        double footerH = 0;
        std::vector<double> rowY, rowH;
        std::optional<std::string> title;
        std::shared_ptr<View> headerView;
    };
    void computeGeometry();
    void rebuildIndex();
    void layoutIndex();
    void pinHeaders();
    void recycle(const std::shared_ptr<TableViewCell>& cell);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    double rowHeight_ = 44;
    double headerHeight_ = -1;
    double footerHeight_ = -1;
    bool allowsSelection_ = true;
    bool separators_ = true;
    std::optional<Color> separatorColor_;
    std::optional<Color> indexColor_;
    std::shared_ptr<View> headerView_, footerView_;
    std::vector<Section> sections_;
    std::vector<std::string> indexTitles_;
    std::shared_ptr<View> indexView_;
    std::vector<std::shared_ptr<Label>> indexLabels_;
    double indexWidth_ = 0;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>()>> factories_;
    std::optional<IndexPath> selected_;
    bool loaded_ = false;
};

}  // namespace ui

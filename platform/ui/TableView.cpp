/*
 * Lays out a table as a scroll view. computeGeometry asks the data source and delegate once for
 * every header, row and footer height, storing y positions in sections_; later lookups and hit
 * tests read only those arrays. layoutSubviews recycles cells that left the bounds into
 * per-identifier pools, asks the data source for cells newly in view, pins plain-style headers and
 * keeps the section index column on top. Selection is one optional index path, kept apart from
 * cells and pushed onto each cell as it appears. No geometry exists until reloadData runs or a
 * layout finds a data source.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

namespace ui {

// ---- TableViewCell -----------------------------------------------------------------

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)), style_(style) {
    setBackgroundColor(Color::white());
    contentView_ = std::make_shared<View>();
    addSubview(contentView_);
    imageView_ = std::make_shared<ImageView>();
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::systemFont(17));
    detailTextLabel_ = std::make_shared<Label>();
    // Subtitle cells get a smaller detail font; Value1 cells get a grey detail colour, other
    // styles black.
    detailTextLabel_->setFont(Font::systemFont(style == TableViewCellStyle::Subtitle ? 12 : 17));
    detailTextLabel_->setTextColor(style == TableViewCellStyle::Value1 ? Color::grey(0.56) : Color::black());
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    contentView_->addSubview(detailTextLabel_);
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
}

// Only the flag is stored; the animated argument has no effect.
void TableViewCell::setSelected(bool s, bool) { selected_ = s; }

void TableViewCell::layoutSubviews() {
    // Frame changes made while laying out a cell are never animated.
    View::performWithoutAnimation([&] {
        Rect b = bounds();
        double right = b.width();
        if (accessoryView_) {
            Rect f = accessoryView_->frame();
            accessoryView_->setFrame({b.width() - 15 - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()});
            // The content view ends where the accessory view begins; the accessory sits 15 points
            // inside the cell's right edge, centred vertically.
            right = accessoryView_->frame().x();
        } else if (accessory_ != TableViewCellAccessoryType::None) {
            // A standard accessory with no view reserves 33 points at the right.
            right = b.width() - 33;
        }
        contentView_->setFrame({0, 0, right, b.height()});
        double x = 15;
        if (auto img = imageView_->image()) {
            Size s = img->size();
            imageView_->setFrame({15, (b.height() - s.height) / 2, s.width, s.height});
            // Example: a 30-point-wide image puts the text at x = 60.
            x = 15 + s.width + 15;
        } else {
            imageView_->setFrame({});
        }
        Size t = textLabel_->intrinsicContentSize();
        // An empty detail text counts as zero size, which sends the cell to the plain branch
        // below.
        Size d = detailTextLabel_->text().empty() ? Size{0, 0} : detailTextLabel_->intrinsicContentSize();
        double w = std::max(0.0, right - x - 15);
        if (style_ == TableViewCellStyle::Subtitle && d.height > 0) {
            // The title and detail are centred as a pair. Example: a cell 44 high with a title 20
            // high and a detail 14 high gives top = 5.
            double top = (b.height() - t.height - d.height) / 2;
            textLabel_->setFrame({x, top, w, t.height});
            detailTextLabel_->setFrame({x, top + t.height, w, d.height});
        } else if (style_ == TableViewCellStyle::Value1 && d.width > 0) {
            // The detail is right-aligned 15 points from the content's right edge, and the title
            // is narrowed so the two do not overlap.
            detailTextLabel_->setFrame({right - 15 - d.width, (b.height() - d.height) / 2, d.width, d.height});
            textLabel_->setFrame({x, (b.height() - t.height) / 2, std::max(0.0, right - 30 - d.width - x - 15), t.height});
        } else {
            // Plain layout: the title fills the content height, and the detail label gets an empty
            // frame.
            textLabel_->setFrame({x, 0, w, b.height()});
            detailTextLabel_->setFrame({});
        }
    });
}

bool TableViewCell::handleTap(Point) {
    // A cell not currently shown by a table does not take the tap.
    if (!table_) return false;
    table_->userSelectRow(indexPath_);
    return true;
}

// ---- section index -------------------------------------------------------------------

namespace {

// The index's look: small bold titles, rows of at most this height.
constexpr double kIndexFontSize = 11;
constexpr double kIndexRowHeight = 14;
constexpr double kIndexMinWidth = 20;
// Room above and below the titles that still takes presses.
constexpr double kIndexPadding = 6;

// The column of index titles; a press on it, or a finger moved along it, picks a title.
class SectionIndexView : public View {
public:
    std::string className() const override { return "TableViewIndex"; }
    void handleTouchDown(Point p) override {
        // Only a press inside a TableView superview does anything; the point is converted to table
        // coordinates, where the index frame is kept.
        if (auto* table = dynamic_cast<TableView*>(superview())) table->touchSectionIndexAt(convertPointToView(p, table));
    }
    // The press was the index's, never a row's below it.
    bool handleTap(Point) override { return true; }
};

}  // namespace

// ---- TableView ---------------------------------------------------------------------

TableView::TableView(TableViewStyle style) : style_(style) { setBackgroundColor(Color::white()); }

TableView::TableView(const Rect& frame, TableViewStyle style) : TableView(style) { setFrame(frame); }

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    tableDelegate_ = d;
    // The same object serves as table delegate and scroll delegate, so it also gets scroll events;
    // a delegate already freed gives the scroll view an empty pointer.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(v);
    if (headerView_) addSubview(headerView_);
    // Before the first load there is no geometry to shift, so it waits for reloadData or layout.
    if (loaded_) computeGeometry();
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(v);
    if (footerView_) addSubview(footerView_);
    if (loaded_) computeGeometry();
    setNeedsLayout();
}

void TableView::registerCell(const std::string& id, std::function<std::shared_ptr<TableViewCell>()> factory) {
    factories_[id] = std::move(factory);
}

// A pooled cell is reused after prepareForReuse. Otherwise a registered factory builds one and
// stamps the identifier on it. An unknown identifier with an empty pool returns null.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id) {
    auto& pool = pool_[id];
    if (!pool.empty()) {
        auto c = pool.back();
        pool.pop_back();
        c->prepareForReuse();
        return c;
    }
    auto f = factories_.find(id);
    if (f != factories_.end() && f->second) {
        auto c = f->second();
        if (c) c->reuseIdentifier_ = id;
        return c;
    }
    return nullptr;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    cell->table_ = nullptr;
    // Cells without an identifier are dropped instead of pooled.
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

long TableView::numberOfRowsInSection(long s) const {
    // Counts from the stored geometry, not the data source, so it reflects the last
    // computeGeometry.
    return s >= 0 && s < long(sections_.size()) ? long(sections_[std::size_t(s)].rowY.size()) : 0;
}

// Rebuilds all section geometry from scratch. Custom header views are detached first and re-added
// with new frames, so headers from the previous load do not linger.
void TableView::computeGeometry() {
    auto ds = dataSource_.lock();
    auto dl = tableDelegate_.lock();
    for (auto& s : sections_) {
        if (s.headerView) s.headerView->removeFromSuperview();
    }
    sections_.clear();
    // Content starts below the table header view, which keeps its own height.
    double y = headerView_ ? headerView_->frame().height() : 0;
    long n = ds ? ds->numberOfSectionsInTableView(*this) : 0;
    for (long s = 0; s < n; ++s) {
        Section sec;
        sec.title = ds->titleForHeaderInSection(*this, s);
        sec.headerView = dl ? dl->viewForHeaderInSection(*this, s) : nullptr;
        std::optional<double> hh = dl ? dl->heightForHeaderInSection(*this, s) : std::nullopt;
        double defHeader = headerHeight_ >= 0 ? headerHeight_ : (style_ == TableViewStyle::Grouped ? 18 : 28);
        // Header height comes from the delegate, else headerHeight_ when it is 0 or more, else 28
        // plain or 18 grouped if there is a title or view. An untitled plain section gets no
        // header, a grouped one 18.
        sec.headerH = hh ? *hh : ((sec.title || sec.headerView) ? defHeader : (style_ == TableViewStyle::Grouped ? 18 : 0));
        sec.headerY = y;
        y += sec.headerH;
        long rows = ds->numberOfRowsInSection(*this, s);
        for (long r = 0; r < rows; ++r) {
            // Each row's height comes from the delegate, else rowHeight_. Example: rows of 44
            // after a 28-point header at y 0 start at 28, 72 and 116.
            std::optional<double> h = dl ? dl->heightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
            sec.rowY.push_back(y);
            sec.rowH.push_back(h ? *h : rowHeight_);
            y += sec.rowH.back();
        }
        std::optional<double> fh = dl ? dl->heightForFooterInSection(*this, s) : std::nullopt;
        sec.footerH = fh ? *fh : (footerHeight_ >= 0 ? footerHeight_ : (style_ == TableViewStyle::Grouped ? 18 : 0));
        y += sec.footerH;
        if (sec.headerView) {
            // The header view is placed at its unpinned position; pinHeaders moves it during
            // layout.
            sec.headerView->setFrame({0, sec.headerY, bounds().width(), sec.headerH});
            addSubview(sec.headerView);
        }
        sections_.push_back(std::move(sec));
    }
    if (footerView_) {
        Rect f = footerView_->frame();
        // The footer view goes after the last section, and its height adds to the content size.
        footerView_->setFrame({0, y, bounds().width(), f.height()});
        y += f.height();
    }
    if (headerView_) {
        Rect f = headerView_->frame();
        headerView_->setFrame({0, 0, bounds().width(), f.height()});
    }
    auto titles = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    // The index is rebuilt only when the titles change or no index view exists yet.
    if (titles != indexTitles_ || !indexView_) {
        indexTitles_ = std::move(titles);
        rebuildIndex();
    }
    // Content width equals the bounds width, so with no side insets there is no horizontal scroll
    // range.
    setContentSize({bounds().width(), y});
}

void TableView::setSectionIndexColor(std::optional<Color> c) {
    indexColor_ = c;
    // Without an explicit colour the labels take tintColor as it is at this moment.
    Color colour = c ? *c : tintColor();
    for (auto& l : indexLabels_) l->setTextColor(colour);
}

void TableView::rebuildIndex() {
    if (!indexView_) {
        indexView_ = std::make_shared<SectionIndexView>();
        addSubview(indexView_);
    }
    for (auto& l : indexLabels_) l->removeFromSuperview();
    indexLabels_.clear();
    Color colour = indexColor_ ? *indexColor_ : tintColor();
    for (const auto& t : indexTitles_) {
        auto label = std::make_shared<Label>();
        label->setText(t);
        label->setFont(Font::boldSystemFont(kIndexFontSize));
        label->setTextColor(colour);
        label->setTextAlignment(TextAlignment::Center);
        label->setUserInteractionEnabled(false);
        indexView_->addSubview(label);
        indexLabels_.push_back(std::move(label));
    }
    // Measured once per set of titles, not on every scroll.
    indexWidth_ = kIndexMinWidth;
    // Widest title plus 6 points, but never narrower than 20.
    for (auto& l : indexLabels_) indexWidth_ = std::max(indexWidth_, l->intrinsicContentSize().width + 6);
    // With no titles the column is hidden, and sectionIndexFrame reports an empty rect.
    indexView_->setHidden(indexTitles_.empty());
    layoutIndex();
}

Rect TableView::sectionIndexFrame() const {
    if (!indexView_ || indexTitles_.empty()) return {};
    return indexView_->frame();
}

void TableView::layoutIndex() {
    if (!indexView_ || indexTitles_.empty()) return;
    Rect b = bounds();
    EdgeInsets in = contentInset();
    // The column centres in the part of the bounds not covered by insets.
    double visible = std::max(0.0, b.height() - in.top - in.bottom);
    double n = double(indexTitles_.size());
    // Rows shrink below 14 points when the titles don't fit, but never below 1. Example: 500
    // visible and 26 titles give (500 − 12) / 26 ≈ 18.8, so rows stay 14 and the column is 26 × 14
    // + 12 = 376 high.
    double row = std::min(kIndexRowHeight, std::max(1.0, (visible - 2 * kIndexPadding) / n));
    double width = indexWidth_;
    double height = row * n + 2 * kIndexPadding;
    // b.y() is the scroll offset, so this content-coordinate frame keeps the column fixed on
    // screen while rows scroll.
    Rect frame{b.maxX() - width, b.y() + in.top + (visible - height) / 2, width, height};
    View::performWithoutAnimation([&] {
        // Frames are set only when they change, because this runs on every layout pass.
        if (indexView_->frame() != frame) indexView_->setFrame(frame);
        for (std::size_t i = 0; i < indexLabels_.size(); ++i) {
            Rect r{0, kIndexPadding + row * double(i), width, row};
            if (indexLabels_[i]->frame() != r) indexLabels_[i]->setFrame(r);
        }
    });
    // Over the rows and the headers that come and go below it.
    if (subviews().back() != indexView_) bringSubviewToFront(indexView_.get());
}

std::optional<long> TableView::sectionIndexAtPoint(Point p) const {
    Rect f = sectionIndexFrame();
    if (f.isEmpty() || !f.contains(p)) return std::nullopt;
    // The row height is recovered from the frame by the same formula layoutIndex used.
    double row = (f.height() - 2 * kIndexPadding) / double(indexTitles_.size());
    long i = long(std::floor((p.y - f.y() - kIndexPadding) / row));
    // Points in the padding fall outside 0 to count − 1 and clamp to the first or last title.
    return std::clamp(i, 0L, long(indexTitles_.size()) - 1);
}

void TableView::touchSectionIndexAt(Point p) {
    Rect f = sectionIndexFrame();
    if (f.isEmpty()) return;
    // Past the ends the finger keeps to the first or last title.
    p.x = f.midX();
    // 0.001 below maxY keeps the point inside the frame, so the last title is picked at the bottom
    // edge.
    p.y = std::clamp(p.y, f.minY(), f.maxY() - 0.001);
    if (auto i = sectionIndexAtPoint(p)) tapSectionIndex(*i);
}

// Plain tables keep each section's header at the top while its rows scroll under it,
// until the section's end pushes it up.
void TableView::pinHeaders() {
    // Top of the visible area in content coordinates, below any top inset.
    double top = bounds().y() + contentInset().top;
    View::performWithoutAnimation([&] {
        for (const auto& sec : sections_) {
            if (!sec.headerView) continue;
            double y = sec.headerY;
            if (style_ == TableViewStyle::Plain) {
                double end = sec.rowY.empty() ? sec.headerY + sec.headerH : sec.rowY.back() + sec.rowH.back();
                // Example: a 28-point header at 100, section end at 300 and top 200 give y =
                // max(100, min(200, 272)) = 200. At top 290 it is 272, pushed up by the section's
                // end.
                y = std::max(sec.headerY, std::min(top, end - sec.headerH));
            }
            Rect r{0, y, bounds().width(), sec.headerH};
            if (sec.headerView->frame() != r) sec.headerView->setFrame(r);
        }
    });
}

void TableView::reloadData() {
    loaded_ = true;
    // Every visible cell is recycled before the geometry is rebuilt, so each row is asked for
    // again by the layout below.
    auto cells = visible_;
    visible_.clear();
    for (auto& [p, c] : cells) recycle(c);
    computeGeometry();
    // A selection past the new data is dropped; one still in range is kept as is.
    if (selected_ && (selected_->section >= numberOfSections() || selected_->row >= numberOfRowsInSection(selected_->section))) {
        selected_.reset();
    }
    // Lays out at once, so cells exist when reloadData returns.
    layoutSubviews();
}

std::optional<std::string> TableView::headerTitle(long s) const {
    return s >= 0 && s < long(sections_.size()) ? sections_[std::size_t(s)].title : std::nullopt;
}

Rect TableView::rectForRowAtIndexPath(IndexPath p) const {
    if (p.section < 0 || p.section >= long(sections_.size())) return {};
    const auto& s = sections_[std::size_t(p.section)];
    if (p.row < 0 || p.row >= long(s.rowY.size())) return {};
    // The y is in content coordinates and the width is the bounds width; scrolling does not change
    // the rect.
    return {0, s.rowY[std::size_t(p.row)], bounds().width(), s.rowH[std::size_t(p.row)]};
}

Rect TableView::rectForHeaderInSection(long s) const {
    if (s < 0 || s >= long(sections_.size())) return {};
    return {0, sections_[std::size_t(s)].headerY, bounds().width(), sections_[std::size_t(s)].headerH};
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath p) const {
    auto it = visible_.find(p);
    // Only rows currently in view have cells; any other path returns null.
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [p, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

std::shared_ptr<View> TableView::headerViewForSection(long s) const {
    return s >= 0 && s < long(sections_.size()) ? sections_[std::size_t(s)].headerView : nullptr;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        for (std::size_t r = 0; r < sections_[s].rowY.size(); ++r) {
            double y = sections_[s].rowY[r];
            // A linear scan over every row. A point on a row's bottom edge belongs to the next
            // row, and points on headers, footers or past the content give nullopt.
            if (p.y >= y && p.y < y + sections_[s].rowH[r]) return IndexPath{long(s), long(r)};
        }
    }
    return std::nullopt;
}

void TableView::layoutSubviews() {
    if (!loaded_) {
        // Without a data source layout does nothing and loaded_ stays false, so a later layout
        // tries again.
        if (!dataSource_.lock()) return;
        loaded_ = true;
        computeGeometry();
    }
    auto ds = dataSource_.lock();
    auto dl = tableDelegate_.lock();
    Rect visible = bounds();
    // Rows out of view go back to the pool.
    for (auto it = visible_.begin(); it != visible_.end();) {
        Rect r = rectForRowAtIndexPath(it->first);
        // A cell whose row no longer exists gets an empty rect and is recycled too.
        if (r.isEmpty() || !r.intersects(visible)) {
            auto c = it->second;
            it = visible_.erase(it);
            recycle(c);
        } else {
            ++it;
        }
    }
    // Headers and the index are placed before any cells and even when there is no data source.
    pinHeaders();
    layoutIndex();
    if (!ds) return;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& sec = sections_[s];
        for (std::size_t r = 0; r < sec.rowY.size(); ++r) {
            Rect rr{0, sec.rowY[r], visible.width(), sec.rowH[r]};
            if (!rr.intersects(visible) && !(visible.height() <= 0)) continue;
            // Together with the line above, this skips rows outside the bounds, and every row when
            // the bounds have no height.
            if (visible.height() <= 0) continue;
            IndexPath p{long(s), long(r)};
            auto it = visible_.find(p);
            std::shared_ptr<TableViewCell> cell = it == visible_.end() ? nullptr : it->second;
            if (!cell) {
                cell = ds->cellForRowAtIndexPath(*this, p);
                // A null cell from the data source leaves that row empty; the next layout asks for
                // it again.
                if (!cell) continue;
                visible_[p] = cell;
                cell->table_ = this;
                cell->indexPath_ = p;
                // A new or reused cell takes its selection state from selected_.
                cell->setSelected(selected_ && *selected_ == p);
                // Inserted at the back, so headers, header and footer views and the index column
                // draw over the rows.
                insertSubview(cell, 0);
                if (dl) dl->willDisplayCell(*this, *cell, p);
            }
            View::performWithoutAnimation([&] { cell->setFrame(rr); });
            // Laid out directly on each pass, so the cell's content follows its frame at once.
            cell->layoutSubviews();
        }
    }
}

void TableView::selectRowAtIndexPath(std::optional<IndexPath> p, bool animated, TableViewScrollPosition pos) {
    if (selected_) {
        // The old row's cell loses its highlight before the selection moves.
        if (auto c = cellForRowAtIndexPath(*selected_)) c->setSelected(false, animated);
    }
    selected_ = p;
    // A null path only clears the selection.
    if (!p) return;
    if (auto c = cellForRowAtIndexPath(*p)) c->setSelected(true, animated);
    // Scrolls only when asked; here None means no scrolling, unlike in scrollToRowAtIndexPath.
    if (pos != TableViewScrollPosition::None) scrollToRowAtIndexPath(*p, pos, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath p, bool animated) {
    if (selected_ && *selected_ == p) selected_.reset();
    // The cell is cleared even when p was not the selection.
    if (auto c = cellForRowAtIndexPath(p)) c->setSelected(false, animated);
}

void TableView::scrollToRowAtIndexPath(IndexPath p, TableViewScrollPosition pos, bool animated) {
    Rect r = rectForRowAtIndexPath(p);
    if (r.isEmpty()) return;
    Rect b = bounds();
    double y = b.y();
    switch (pos) {
        case TableViewScrollPosition::Top: y = r.y(); break;
        case TableViewScrollPosition::Middle: y = r.midY() - b.height() / 2; break;
        case TableViewScrollPosition::Bottom: y = r.maxY() - b.height(); break;
        // None scrolls just enough to bring the row into view, and leaves the offset alone if it
        // is already visible.
        case TableViewScrollPosition::None:
            if (r.y() < b.y()) y = r.y();
            if (r.maxY() > b.maxY()) y = r.maxY() - b.height();
            break;
    }
    // Example: bounds 400 high, content 1000 and no insets: a row at y 980 scrolled to Top gives y
    // = 980, clamped to 600.
    y = std::clamp(y, -contentInset().top, std::max(-contentInset().top, maximumContentOffset().y));
    setContentOffset({b.x(), y}, animated);
    // Lays out at once, so the target row's cell exists right after the call.
    layoutSubviews();
}

void TableView::tapSectionIndex(long index) {
    auto ds = dataSource_.lock();
    if (!ds || index < 0 || index >= long(indexTitles_.size())) return;
    // The data source maps the touched title to a section; an answer out of range is ignored.
    long s = ds->sectionForSectionIndexTitle(*this, indexTitles_[std::size_t(index)], index);
    if (s < 0 || s >= numberOfSections()) return;
    Rect h = rectForHeaderInSection(s);
    // The section's header is brought to the top, clamped from 0 rather than from minus the top
    // inset.
    double y = std::clamp(h.y(), 0.0, std::max(0.0, maximumContentOffset().y));
    setContentOffset({bounds().x(), y});
    layoutSubviews();
}

void TableView::userSelectRow(IndexPath p) {
    if (!allowsSelection_) return;
    // keep holds the table alive while the delegate callbacks run.
    auto keep = weak_from_this().lock();
    auto dl = tableDelegate_.lock();
    // Tapping the selected row again skips the deselection and only reports didSelect again.
    if (selected_ && *selected_ != p) {
        auto old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (dl) dl->didDeselectRowAtIndexPath(*this, old);
    }
    selectRowAtIndexPath(p, false, TableViewScrollPosition::None);
    if (dl) dl->didSelectRowAtIndexPath(*this, p);
}

}  // namespace ui

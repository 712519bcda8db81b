/*
 * Implements the concrete controls: a single-line text field, a scroll view, table cells and a
 * table view, a wheel picker, a date picker and a spinning activity indicator. Each view holds its
 * data source and delegate weakly and reads them when it lays out or rebuilds. Text fields share
 * one process-wide first-responder slot, and only one field at a time holds it. The table view has
 * two steps: computeGeometry turns data-source counts and delegate heights into per-section row
 * positions; layoutSubviews then asks for cells only for rows that cross the bounds and pools the
 * rest by reuse identifier. The picker needs reloadAllComponents to size rows_, selected_ and
 * shown_ before its layout does anything.
 */
#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

// ---- TextField ---------------------------------------------------------------------

namespace {
// Held weakly, so a destroyed field stops being first responder without any call. Only
// becomeFirstResponder stores into it, and resignFirstResponder clears it.
std::weak_ptr<View> gFirstResponder;
}

TextField::TextField() { setBackgroundColor(std::nullopt); }

// Assigns directly: no delegate veto and no editing-changed event, unlike replace.
void TextField::setText(const std::string& t) {
    text_ = t;
}

void TextField::setPlaceholder(const std::string& p) { placeholder_ = AttributedString(p); }

// The previous left view leaves the hierarchy first, so passing null just removes it.
void TextField::setLeftView(std::shared_ptr<View> v) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    if (leftView_) addSubview(leftView_);
}

// The slot is only ever filled by becomeFirstResponder with a TextField, which is what lets the
// downcast hold.
TextField* TextField::currentFirstResponder() {
    auto v = gFirstResponder.lock();
    return v ? static_cast<TextField*>(v.get()) : nullptr;
}

bool TextField::isFirstResponder() const { return currentFirstResponder() == this; }

// Order matters. A field already editing succeeds without asking the delegate again. The
// delegate's veto comes before the previous field resigns. That previous field resigns before this
// one takes the slot, so its end-editing callbacks fire before this field's begin-editing
// callbacks.
bool TextField::becomeFirstResponder() {
    if (editing_) return true;
    if (!isEnabled()) return false;
    auto d = delegate_.lock();
    if (d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (auto* other = currentFirstResponder(); other && other != this) other->resignFirstResponder();
    gFirstResponder = weak_from_this();
    editing_ = true;
    if (d) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

// Resigning cannot be refused, and a field not editing returns true at once. The slot is cleared
// only if it still points here.
bool TextField::resignFirstResponder() {
    if (!editing_) return true;
    editing_ = false;
    if (isFirstResponder()) gFirstResponder.reset();
    if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

// The range is in UTF-16 units and is converted to byte offsets in the UTF-8 text. For example,
// with text "aé" (é is two bytes but one unit), range {1,1} covers bytes 1 to 3. A delegate veto
// returns false and leaves the text unchanged.
bool TextField::replace(TextRange range, const std::string& s) {
    if (auto d = delegate_.lock(); d && !d->shouldChangeCharactersInRange(*this, range, s)) return false;
    std::size_t b0 = utf8OffsetForUtf16(text_, range.location);
    std::size_t b1 = utf8OffsetForUtf16(text_, range.end());
    text_.replace(b0, b1 - b0, s);
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

// Typing always appends at the end. It begins editing first, and does nothing if that is refused.
void TextField::insertText(const std::string& s) {
    if (!editing_ && !becomeFirstResponder()) return;
    replace({utf16Length(text_), 0}, s);
}

// Removes the last code point, however many UTF-16 units it takes.
void TextField::deleteBackward() {
    if (!editing_ && !becomeFirstResponder()) return;
    std::size_t n = utf16Length(text_);
    if (n == 0) return;
    // One character back (a surrogate pair counts as one).
    std::size_t last = utf16IndexForUtf8(text_, [&] {
        // Walks back from the end past UTF-8 continuation bytes (10xxxxxx) to the lead byte of the
        // last code point. For example, "a😀" is 5 bytes: i stops at byte 1, which is UTF-16 index
        // 1, and with n = 3 the range {1,2} is deleted.
        std::size_t i = text_.size();
        do {
            --i;
        } while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80);
        return i;
    }());
    replace({last, n - last}, "");
}

// The delegate's answer is not consulted: the exit event is always sent, and the field stays first
// responder.
void TextField::pressReturn() {
    auto d = delegate_.lock();
    if (d) d->textFieldShouldReturn(*this);
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
}

// The tap is consumed even when the field is disabled, so it does not fall through to views
// behind.
bool TextField::handleTap(Point) {
    if (!isEnabled()) return true;
    becomeFirstResponder();
    return true;
}

// The width is measured from the shown text, or from the placeholder when the text is empty. The
// height is the font's line height, so an empty field still has one line's height.
Size TextField::intrinsicContentSize() const {
    double h = font_.lineHeight();
    Size t = measureText(text_.empty() ? placeholder_.string() : displayedText(), font_);
    return {t.width, h};
}

// Secure mode shows one bullet per UTF-16 unit, so a character outside the basic plane shows as
// two bullets.
std::string TextField::displayedText() const {
    if (!secure_) return text_;
    std::string out;
    for (std::size_t i = 0, n = utf16Length(text_); i < n; ++i) out += "•";
    return out;
}

// The rounded and line borders reserve 7 points on each side. A left view visible in the current
// mode takes its width off the text rect. The placeholder is drawn in light grey only while the
// text is empty.
void TextField::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    Rect r = bounds;
    if (border_ == TextBorderStyle::RoundedRect || border_ == TextBorderStyle::Line) {
        canvas.strokeRoundedRect(bounds, border_ == TextBorderStyle::RoundedRect ? 5 : 0, 0.5, Color::grey(0.8));
        r = r.insetBy(7, 0);
    }
    if (leftView_ && (leftMode_ == TextFieldViewMode::Always || (leftMode_ == TextFieldViewMode::WhileEditing && editing_) ||
                      (leftMode_ == TextFieldViewMode::UnlessEditing && !editing_))) {
        double w = leftView_->frame().width();
        r = {r.x() + w, r.y(), r.width() - w, r.height()};
    }
    TextStyle st;
    st.font = font_;
    st.alignment = alignment_;
    st.numberOfLines = 1;
    st.lineBreakMode = LineBreakMode::Clipping;
    if (text_.empty()) {
        st.color = Color::grey(0.7);
        drawText(canvas, placeholder_, st, r, true);
    } else {
        st.color = textColor_;
        drawText(canvas, AttributedString(displayedText()), st, r, true);
    }
}

// Ends editing only for a first responder inside the given tree, and otherwise reports success.
bool endEditing(View& root) {
    TextField* f = TextField::currentFirstResponder();
    if (f && f->isDescendantOf(&root)) return f->resignFirstResponder();
    return true;
}

// ---- ScrollView --------------------------------------------------------------------

ScrollView::ScrollView() { setClipsToBounds(true); }
ScrollView::ScrollView(const Rect& frame) : ScrollView() { setFrame(frame); }

// The content offset is the bounds origin. An unchanged offset returns early, so no scroll
// callbacks fire. The didScroll hook and relayout run before the delegate hears of the scroll.
void ScrollView::setContentOffset(Point p) {
    if (p == contentOffset()) return;
    Rect b = bounds();
    setBounds({p, b.size});
    didScroll();
    setNeedsLayout();
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

// The offset is applied at once. The animated flag only delays the end-of-animation callback by
// 0.3 s, and the weak capture skips that callback if the view is gone by then.
void ScrollView::setContentOffset(Point p, bool animated) {
    setContentOffset(p);
    if (animated) {
        std::weak_ptr<View> weak = weak_from_this();
        foundation::after(0.3, [weak] {
            if (auto v = weak.lock()) {
                auto* s = static_cast<ScrollView*>(v.get());
                if (auto d = s->delegate_.lock()) d->scrollViewDidEndScrollingAnimation(*s);
            }
        });
    }
}

// The offset that shows the content's far edge plus its inset, floored at the negative leading
// inset. For example, content height 500, bottom inset 20 and bounds height 300 give 220. With
// content height 100 and top inset 10, the result is max(-10, -180) = -10.
Point ScrollView::maximumContentOffset() const {
    Size b = bounds().size;
    return {std::max(-inset_.left, contentSize_.width + inset_.right - b.width),
            std::max(-inset_.top, contentSize_.height + inset_.bottom - b.height)};
}

void ScrollView::dragTo(Point offset) {
    if (!scrollEnabled_) return;
    // Holds the view alive while delegate callbacks run, in case one of them drops the last owner.
    auto keep = weak_from_this().lock();
    auto d = delegate_.lock();
    if (d) d->scrollViewWillBeginDragging(*this);
    Point mx = maximumContentOffset();
    Point p{std::clamp(offset.x, -inset_.left, mx.x), std::clamp(offset.y, -inset_.top, mx.y)};
    setContentOffset(p);
    if (d) d->scrollViewDidEndDragging(*this, paging_);
    // Paging snaps to the nearest whole page of bounds size, then keeps the result within 0 and
    // the maximum offset. For example, width 320 and x 500 round to page 2, giving 640 before the
    // clamp.
    if (paging_) {
        Size page = bounds().size;
        Point snapped{page.width > 0 ? std::round(p.x / page.width) * page.width : p.x,
                      page.height > 0 ? std::round(p.y / page.height) * page.height : p.y};
        snapped.x = std::clamp(snapped.x, 0.0, std::max(0.0, mx.x));
        snapped.y = std::clamp(snapped.y, 0.0, std::max(0.0, mx.y));
        setContentOffset(snapped);
        if (d) d->scrollViewDidEndDecelerating(*this);
    }
}

// Scrolls as little as needed. If the rect is taller or wider than the bounds, both checks fire
// and the far-edge alignment, assigned second, wins. The result is clamped to the scrollable
// range.
void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Rect b = bounds();
    Point o = b.origin;
    if (r.minY() < b.minY()) o.y = r.minY();
    if (r.maxY() > b.maxY()) o.y = r.maxY() - b.height();
    if (r.minX() < b.minX()) o.x = r.minX();
    if (r.maxX() > b.maxX()) o.x = r.maxX() - b.width();
    Point mx = maximumContentOffset();
    o.x = std::clamp(o.x, -inset_.left, mx.x);
    o.y = std::clamp(o.y, -inset_.top, mx.y);
    setContentOffset(o, animated);
}

// ---- TableViewCell -----------------------------------------------------------------

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)), style_(style) {
    // The image and both labels live in contentView_, so accessories sit beside them and not on
    // top. The detail label uses 12 pt in Subtitle style and grey in Value1 style.
    setBackgroundColor(Color::white());
    contentView_ = std::make_shared<View>();
    addSubview(contentView_);
    imageView_ = std::make_shared<ImageView>();
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::systemFont(17));
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setFont(Font::systemFont(style == TableViewCellStyle::Subtitle ? 12 : 17));
    detailTextLabel_->setTextColor(style == TableViewCellStyle::Value1 ? Color::grey(0.56) : Color::black());
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    contentView_->addSubview(detailTextLabel_);
}

// The old accessory leaves the hierarchy first; null just removes it.
void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
}

void TableViewCell::setSelected(bool s, bool) { selected_ = s; }

// Frames change without animation. The content area stops at the accessory view's left edge, or 33
// points short of the right edge for a built-in accessory type. Text starts 15 points from the
// edge, or 15 past the image. In Value1 with bounds width 320, no accessory or image and a
// 50-point detail, the detail sits at x = 255 and the text is 210 wide.
void TableViewCell::layoutSubviews() {
    View::performWithoutAnimation([&] {
        Rect b = bounds();
        double right = b.width();
        if (accessoryView_) {
            Rect f = accessoryView_->frame();
            accessoryView_->setFrame({b.width() - 15 - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()});
            right = accessoryView_->frame().x();
        } else if (accessory_ != TableViewCellAccessoryType::None) {
            right = b.width() - 33;
        }
        contentView_->setFrame({0, 0, right, b.height()});
        double x = 15;
        if (auto img = imageView_->image()) {
            Size s = img->size();
            imageView_->setFrame({15, (b.height() - s.height) / 2, s.width, s.height});
            x = 15 + s.width + 15;
        } else {
            imageView_->setFrame({});
        }
        Size t = textLabel_->intrinsicContentSize();
        Size d = detailTextLabel_->text().empty() ? Size{0, 0} : detailTextLabel_->intrinsicContentSize();
        double w = std::max(0.0, right - x - 15);
        if (style_ == TableViewCellStyle::Subtitle && d.height > 0) {
            double top = (b.height() - t.height - d.height) / 2;
            textLabel_->setFrame({x, top, w, t.height});
            detailTextLabel_->setFrame({x, top + t.height, w, d.height});
        } else if (style_ == TableViewCellStyle::Value1 && d.width > 0) {
            detailTextLabel_->setFrame({right - 15 - d.width, (b.height() - d.height) / 2, d.width, d.height});
            textLabel_->setFrame({x, (b.height() - t.height) / 2, std::max(0.0, right - 30 - d.width - x - 15), t.height});
        } else {
            textLabel_->setFrame({x, 0, w, b.height()});
            detailTextLabel_->setFrame({});
        }
    });
}

// Forwards the tap to the owning table. It returns false for a detached cell, whose table_ recycle
// clears.
bool TableViewCell::handleTap(Point) {
    if (!table_) return false;
    table_->userSelectRow(indexPath_);
    return true;
}

// ---- TableView ---------------------------------------------------------------------

TableView::TableView(TableViewStyle style) : style_(style) { setBackgroundColor(Color::white()); }

TableView::TableView(const Rect& frame, TableViewStyle style) : TableView(style) { setFrame(frame); }

// One object serves as both table and scroll delegate. The scroll side gets a weak pointer made
// from a lock, so a delegate already gone gives an empty one.
void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    tableDelegate_ = d;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

// Row positions start below this view's height, so geometry is recomputed only once the table has
// loaded.
void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(v);
    if (headerView_) addSubview(headerView_);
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

// Registering an existing identifier replaces its factory.
void TableView::registerCell(const std::string& id, std::function<std::shared_ptr<TableViewCell>()> factory) {
    factories_[id] = std::move(factory);
}

// Pooled cells come first and are prepared for reuse. Otherwise the factory builds one and stamps
// the identifier on it. An unknown identifier yields null.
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

// Clearing table_ stops a pooled cell's taps from selecting rows. Cells with an empty identifier
// are not pooled and are dropped here.
void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    cell->table_ = nullptr;
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

// Counts come from the last computeGeometry, not from the data source.
long TableView::numberOfRowsInSection(long s) const {
    return s >= 0 && s < long(sections_.size()) ? long(sections_[std::size_t(s)].rowY.size()) : 0;
}

// Lays every row out in content coordinates. Old section header views come out first so they are
// not added twice.
void TableView::computeGeometry() {
    auto ds = dataSource_.lock();
    auto dl = tableDelegate_.lock();
    for (auto& s : sections_) {
        if (s.headerView) s.headerView->removeFromSuperview();
    }
    sections_.clear();
    // The y position runs through the table header, then for each section its header, rows and
    // footer, then the table footer. In a plain table with no delegate, no table header,
    // rowHeight_ 44 and one titled section of two rows: the header is 28 high, rows start at 28
    // and 72, and the content height is 116.
    double y = headerView_ ? headerView_->frame().height() : 0;
    long n = ds ? ds->numberOfSectionsInTableView(*this) : 0;
    for (long s = 0; s < n; ++s) {
        Section sec;
        sec.title = ds->titleForHeaderInSection(*this, s);
        sec.headerView = dl ? dl->viewForHeaderInSection(*this, s) : nullptr;
        std::optional<double> hh = dl ? dl->heightForHeaderInSection(*this, s) : std::nullopt;
        double defHeader = headerHeight_ >= 0 ? headerHeight_ : (style_ == TableViewStyle::Grouped ? 18 : 28);
        // Header height uses the delegate's value first. Without it, a section with a title or
        // view gets headerHeight_ when set (non-negative), or else 18 for grouped and 28 for
        // plain. An untitled section gets 18 for grouped and 0 for plain.
        sec.headerH = hh ? *hh : ((sec.title || sec.headerView) ? defHeader : (style_ == TableViewStyle::Grouped ? 18 : 0));
        sec.headerY = y;
        y += sec.headerH;
        long rows = ds->numberOfRowsInSection(*this, s);
        for (long r = 0; r < rows; ++r) {
            std::optional<double> h = dl ? dl->heightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
            sec.rowY.push_back(y);
            sec.rowH.push_back(h ? *h : rowHeight_);
            y += sec.rowH.back();
        }
        std::optional<double> fh = dl ? dl->heightForFooterInSection(*this, s) : std::nullopt;
        sec.footerH = fh ? *fh : (footerHeight_ >= 0 ? footerHeight_ : (style_ == TableViewStyle::Grouped ? 18 : 0));
        y += sec.footerH;
        if (sec.headerView) {
            sec.headerView->setFrame({0, sec.headerY, bounds().width(), sec.headerH});
            addSubview(sec.headerView);
        }
        sections_.push_back(std::move(sec));
    }
    if (footerView_) {
        Rect f = footerView_->frame();
        footerView_->setFrame({0, y, bounds().width(), f.height()});
        y += f.height();
    }
    if (headerView_) {
        Rect f = headerView_->frame();
        headerView_->setFrame({0, 0, bounds().width(), f.height()});
    }
    indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    setContentSize({bounds().width(), y});
}

// The visible cells are copied and the map cleared before recycling, so every cell returns to its
// pool and the data source is asked again. A selection beyond the new counts is dropped. Laying
// out at once puts fresh cells in place before returning.
void TableView::reloadData() {
    loaded_ = true;
    auto cells = visible_;
    visible_.clear();
    for (auto& [p, c] : cells) recycle(c);
    computeGeometry();
    if (selected_ && (selected_->section >= numberOfSections() || selected_->row >= numberOfRowsInSection(selected_->section))) {
        selected_.reset();
    }
    layoutSubviews();
}

std::optional<std::string> TableView::headerTitle(long s) const {
    return s >= 0 && s < long(sections_.size()) ? sections_[std::size_t(s)].title : std::nullopt;
}

// Out-of-range paths give an empty rect, which callers use as the "no such row" test.
Rect TableView::rectForRowAtIndexPath(IndexPath p) const {
    if (p.section < 0 || p.section >= long(sections_.size())) return {};
    const auto& s = sections_[std::size_t(p.section)];
    if (p.row < 0 || p.row >= long(s.rowY.size())) return {};
    return {0, s.rowY[std::size_t(p.row)], bounds().width(), s.rowH[std::size_t(p.row)]};
}

Rect TableView::rectForHeaderInSection(long s) const {
    if (s < 0 || s >= long(sections_.size())) return {};
    return {0, sections_[std::size_t(s)].headerY, bounds().width(), sections_[std::size_t(s)].headerH};
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath p) const {
    auto it = visible_.find(p);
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

// A linear scan over all rows. The point is in content coordinates, the same space as the bounds.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        for (std::size_t r = 0; r < sections_[s].rowY.size(); ++r) {
            double y = sections_[s].rowY[r];
            if (p.y >= y && p.y < y + sections_[s].rowH[r]) return IndexPath{long(s), long(r)};
        }
    }
    return std::nullopt;
}

// The first layout with a data source loads the geometry lazily; without one, nothing happens.
void TableView::layoutSubviews() {
    if (!loaded_) {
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
        if (r.isEmpty() || !r.intersects(visible)) {
            auto c = it->second;
            it = visible_.erase(it);
            recycle(c);
        } else {
            ++it;
        }
    }
    if (!ds) return;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& sec = sections_[s];
        for (std::size_t r = 0; r < sec.rowY.size(); ++r) {
            Rect rr{0, sec.rowY[r], visible.width(), sec.rowH[r]};
            if (!rr.intersects(visible) && !(visible.height() <= 0)) continue;
            if (visible.height() <= 0) continue;
            IndexPath p{long(s), long(r)};
            auto it = visible_.find(p);
            std::shared_ptr<TableViewCell> cell = it == visible_.end() ? nullptr : it->second;
            if (!cell) {
                cell = ds->cellForRowAtIndexPath(*this, p);
                if (!cell) continue;
                visible_[p] = cell;
                cell->table_ = this;
                cell->indexPath_ = p;
                cell->setSelected(selected_ && *selected_ == p);
                // Index 0 puts cells beneath header and footer views added earlier. Each new cell
                // shows the stored selection as it appears.
                insertSubview(cell, 0);
                if (dl) dl->willDisplayCell(*this, *cell, p);
            }
            View::performWithoutAnimation([&] { cell->setFrame(rr); });
            cell->layoutSubviews();
        }
    }
}

// The old selection's visible cell is unhighlighted first. The new path is stored even when its
// row is off screen, so layoutSubviews highlights it on creation. Passing nullopt clears the
// selection.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> p, bool animated, TableViewScrollPosition pos) {
    if (selected_) {
        if (auto c = cellForRowAtIndexPath(*selected_)) c->setSelected(false, animated);
    }
    selected_ = p;
    if (!p) return;
    if (auto c = cellForRowAtIndexPath(*p)) c->setSelected(true, animated);
    if (pos != TableViewScrollPosition::None) scrollToRowAtIndexPath(*p, pos, animated);
}

// Clears the stored selection only when it matches the path.
void TableView::deselectRowAtIndexPath(IndexPath p, bool animated) {
    if (selected_ && *selected_ == p) selected_.reset();
    if (auto c = cellForRowAtIndexPath(p)) c->setSelected(false, animated);
}

// Computes the target top edge. For example, with a 400-point-high bounds, Middle for a row at y
// 1000, 44 high, gives 1022 - 200 = 822. None scrolls only if the row is partly hidden. The result
// is clamped to the inset range, and layout runs at once so cells exist for the new view.
void TableView::scrollToRowAtIndexPath(IndexPath p, TableViewScrollPosition pos, bool animated) {
    Rect r = rectForRowAtIndexPath(p);
    if (r.isEmpty()) return;
    Rect b = bounds();
    double y = b.y();
    switch (pos) {
        case TableViewScrollPosition::Top: y = r.y(); break;
        case TableViewScrollPosition::Middle: y = r.midY() - b.height() / 2; break;
        case TableViewScrollPosition::Bottom: y = r.maxY() - b.height(); break;
        case TableViewScrollPosition::None:
            if (r.y() < b.y()) y = r.y();
            if (r.maxY() > b.maxY()) y = r.maxY() - b.height();
            break;
    }
    y = std::clamp(y, -contentInset().top, std::max(-contentInset().top, maximumContentOffset().y));
    setContentOffset({b.x(), y}, animated);
    layoutSubviews();
}

// The data source maps the index entry to a section. The offset then moves to that header, clamped
// to 0 and up, without the inset bounds used by scrollToRowAtIndexPath.
void TableView::tapSectionIndex(long index) {
    auto ds = dataSource_.lock();
    if (!ds || index < 0 || index >= long(indexTitles_.size())) return;
    long s = ds->sectionForSectionIndexTitle(*this, indexTitles_[std::size_t(index)], index);
    if (s < 0 || s >= numberOfSections()) return;
    Rect h = rectForHeaderInSection(s);
    double y = std::clamp(h.y(), 0.0, std::max(0.0, maximumContentOffset().y));
    setContentOffset({bounds().x(), y});
    layoutSubviews();
}

// A different old row is deselected and reported first. Tapping the selected row again re-sends
// didSelect with no didDeselect.
void TableView::userSelectRow(IndexPath p) {
    if (!allowsSelection_) return;
    auto keep = weak_from_this().lock();
    auto dl = tableDelegate_.lock();
    if (selected_ && *selected_ != p) {
        auto old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (dl) dl->didDeselectRowAtIndexPath(*this, old);
    }
    selectRowAtIndexPath(p, false, TableViewScrollPosition::None);
    if (dl) dl->didSelectRowAtIndexPath(*this, p);
}

// ---- PickerView --------------------------------------------------------------------

PickerView::PickerView() { setBackgroundColor(std::nullopt); }
PickerView::PickerView(const Rect& frame) : PickerView() { setFrame(frame); }

long PickerView::numberOfRowsInComponent(long c) const {
    return c >= 0 && c < long(rows_.size()) ? rows_[std::size_t(c)] : 0;
}

// Every component restarts at zero rows. resize keeps existing selected indexes, and rebuild later
// clamps them. Matching shown_ to rows_ is what lets layoutSubviews run.
void PickerView::reloadAllComponents() {
    auto ds = dataSource_.lock();
    long n = ds ? ds->numberOfComponentsInPickerView(*this) : 0;
    rows_.assign(std::size_t(std::max(0L, n)), 0);
    selected_.resize(rows_.size(), 0);
    for (auto& list : shown_) {
        for (auto& [r, v] : list) v->removeFromSuperview();
    }
    shown_.assign(rows_.size(), {});
    for (long c = 0; c < n; ++c) rebuild(c);
}

void PickerView::reloadComponent(long c) {
    if (c < 0 || c >= long(rows_.size())) return;
    rebuild(c);
}

// A selection past the new row count moves to the last row, or to 0 when the component is empty.
void PickerView::rebuild(long c) {
    auto ds = dataSource_.lock();
    auto& rows = rows_[std::size_t(c)];
    rows = ds ? std::max(0L, ds->numberOfRowsInComponent(*this, c)) : 0;
    auto& sel = selected_[std::size_t(c)];
    if (sel >= rows) sel = std::max(0L, rows - 1);
    layoutSubviews();
}

// Defaults to 32 points. The casts are needed because the delegate methods take non-const
// arguments.
double PickerView::rowHeight(long c) const {
    auto d = delegate_.lock();
    if (d) {
        if (auto h = const_cast<PickerViewDelegate&>(*d).rowHeightForComponent(const_cast<PickerView&>(*this), c)) {
            return *h;
        }
    }
    return 32;
}

// Bad components or rows are ignored without notice.
void PickerView::selectRow(long row, long component, bool) {
    if (component < 0 || component >= long(rows_.size())) return;
    if (row < 0 || row >= rows_[std::size_t(component)]) return;
    selected_[std::size_t(component)] = row;
    layoutSubviews();
}

// Returns -1 for an invalid or empty component.
long PickerView::selectedRowInComponent(long c) const {
    if (c < 0 || c >= long(selected_.size()) || rows_[std::size_t(c)] == 0) return -1;
    return selected_[std::size_t(c)];
}

// Unlike selectRow, a row out of range is clamped to the component's ends, and the delegate is
// told afterwards.
void PickerView::userSelectRow(long row, long component) {
    if (component < 0 || component >= long(rows_.size())) return;
    row = std::clamp(row, 0L, std::max(0L, rows_[std::size_t(component)] - 1));
    selectRow(row, component, true);
    if (auto d = delegate_.lock()) d->didSelectRow(*this, row, component);
}

// An attributed title takes precedence over the plain one.
std::optional<std::string> PickerView::titleForRow(long row, long component) const {
    auto d = delegate_.lock();
    if (!d) return std::nullopt;
    auto& self = const_cast<PickerView&>(*this);
    if (auto a = d->attributedTitleForRow(self, row, component)) return a->string();
    return d->titleForRow(self, row, component);
}

std::shared_ptr<View> PickerView::viewForRow(long row, long component) const {
    if (component < 0 || component >= long(shown_.size())) return nullptr;
    for (auto& [r, v] : shown_[std::size_t(component)]) {
        if (r == row) return v;
    }
    return nullptr;
}

// Does nothing until reloadAllComponents has sized shown_. Components share the width equally
// unless the delegate gives widths, and the whole block is centered horizontally.
void PickerView::layoutSubviews() {
    if (shown_.size() != rows_.size()) return;
    auto d = delegate_.lock();
    Rect b = bounds();
    long n = long(rows_.size());
    std::vector<double> widths(std::size_t(n), n ? b.width() / double(n) : 0);
    if (d) {
        for (long c = 0; c < n; ++c) {
            if (auto w = d->widthForComponent(*this, c)) widths[std::size_t(c)] = *w;
        }
    }
    double total = 0;
    for (double w : widths) total += w;
    double x = (b.width() - total) / 2;
    for (long c = 0; c < n; ++c) {
        auto& list = shown_[std::size_t(c)];
        std::vector<std::pair<long, std::shared_ptr<View>>> old;
        old.swap(list);
        double h = rowHeight(c);
        long sel = selected_[std::size_t(c)];
        // Builds only the selected row plus or minus visibleRows. For example, height 216 and row
        // height 32 give 216/32 = 6, then 6/2 + 1 = 4, so rows sel-4 to sel+4.
        long visibleRows = std::max(1L, long(b.height() / h) / 2 + 1);
        for (long r = std::max(0L, sel - visibleRows); r < std::min(rows_[std::size_t(c)], sel + visibleRows + 1); ++r) {
            std::shared_ptr<View> reuse;
            for (auto& [orow, ov] : old) {
                if (orow == r) reuse = ov;
            }
            // The view shown before for the same row is offered back to the delegate. Without a
            // delegate view, a label is made or reused, with "?" when there is no title.
            std::shared_ptr<View> v = d ? d->viewForRow(*this, r, c, reuse) : nullptr;
            if (!v) {
                auto label = reuse ? std::dynamic_pointer_cast<Label>(reuse) : nullptr;
                if (!label) label = std::make_shared<Label>();
                label->setFont(Font::systemFont(21));
                label->setTextAlignment(TextAlignment::Center);
                if (d) {
                    if (auto a = d->attributedTitleForRow(*this, r, c)) {
                        label->setAttributedText(*a);
                    } else {
                        label->setText(d->titleForRow(*this, r, c).value_or("?"));
                    }
                }
                v = label;
            }
            // Centers the selected row vertically; other rows stack above and below it by their
            // distance.
            double y = b.height() / 2 - h / 2 + double(r - sel) * h;
            View::performWithoutAnimation([&] { v->setFrame({x, y, widths[std::size_t(c)], h}); });
            if (v->superview() != this) addSubview(v);
            list.push_back({r, v});
        }
        // Old views not carried into the new list leave the hierarchy.
        for (auto& [orow, ov] : old) {
            bool kept = false;
            for (auto& [nrow, nv] : list) kept = kept || nv == ov;
            if (!kept) ov->removeFromSuperview();
        }
        x += widths[std::size_t(c)];
    }
}

// Draws the selection band's edges using component 0's row height.
void PickerView::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    double h = rowHeight(0);
    double y = bounds.midY() - h / 2;
    canvas.fillRect({bounds.x(), y, bounds.width(), 0.5}, Color::grey(0.8));
    canvas.fillRect({bounds.x(), y + h, bounds.width(), 0.5}, Color::grey(0.8));
}

// ---- DatePicker --------------------------------------------------------------------

DatePicker::DatePicker() : date_(foundation::MainLoop::shared().wallTime()) {}

// The minimum is applied before the maximum, so if the limits cross, the maximum wins.
double DatePicker::clamp(double d) const {
    if (min_ && d < *min_) d = *min_;
    if (max_ && d > *max_) d = *max_;
    return d;
}

// Programmatic changes send no value-changed event, unlike userSetDate.
void DatePicker::setDate(double d, bool) { date_ = clamp(d); }
void DatePicker::setMinimumDate(std::optional<double> d) {
    min_ = d;
    date_ = clamp(date_);
}
void DatePicker::setMaximumDate(std::optional<double> d) {
    max_ = d;
    date_ = clamp(date_);
}

void DatePicker::userSetDate(double d) {
    date_ = clamp(d);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void DatePicker::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    // Adding the zone offset and then formatting as UTC shows the wall time at that offset. The
    // format depends on the mode.
    std::time_t t = std::time_t(date_ + tzOffset_);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    const char* fmt = mode_ == DatePickerMode::Time ? "%H:%M" : mode_ == DatePickerMode::Date ? "%Y年%m月%d日" : "%Y-%m-%d %H:%M";
    std::strftime(buf, sizeof buf, fmt, &tm);
    TextStyle st;
    st.font = Font::systemFont(21);
    st.alignment = TextAlignment::Center;
    drawText(canvas, AttributedString(buf), st, bounds, true);
}

// ---- ActivityIndicatorView ---------------------------------------------------------

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
    // Starts non-interactive, sized to its style and hidden until animation starts.
    color_ = (style == ActivityIndicatorStyle::Gray || style == ActivityIndicatorStyle::Medium ||
              style == ActivityIndicatorStyle::Large)
                 ? Color::grey(0.5)
                 : Color::white();
    setUserInteractionEnabled(false);
    Size s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
    setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s) {
    style_ = s;
    View::Internal::invalidateLayout(*this);
}

// The new setting takes effect at once only while stopped; a running indicator stays visible.
void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    if (!animating_) setHidden(h);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    // Recording the start time makes the spin phase begin at spoke 0.
    startTime_ = animationNow();
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    bool large = style_ == ActivityIndicatorStyle::WhiteLarge || style_ == ActivityIndicatorStyle::Large;
    return large ? Size{37, 37} : Size{20, 20};
}

// Twelve spokes, 30° apart, run from 45% to 95% of the radius, and the lead advances 12 spokes per
// second. Brightness grows with each spoke's distance past the lead. For example, at 0.5 s the
// lead is 6: spoke 6 gets alpha factor 0.3 and spoke 5 gets 1.0.
void ActivityIndicatorView::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    double r = std::min(bounds.width(), bounds.height()) / 2;
    Point c = bounds.center();
    int lead = animating_ ? int((animationNow() - startTime_) * 12) % 12 : 0;
    for (int i = 0; i < 12; ++i) {
        double a = i * M_PI / 6;
        double k = 0.3 + 0.7 * double((i - lead + 12) % 12) / 11.0;
        Point p0{c.x + std::cos(a) * r * 0.45, c.y + std::sin(a) * r * 0.45};
        Point p1{c.x + std::cos(a) * r * 0.95, c.y + std::sin(a) * r * 0.95};
        canvas.strokeLine(p0, p1, std::max(1.5, r * 0.16), color_.withAlpha(color_.alpha * k));
    }
}

}  // namespace ui

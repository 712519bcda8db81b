/*
 * Implements a wheel picker, a date picker and a spinning activity indicator. PickerView keeps
 * three per-component vectors in step: row counts from the data source, selected rows, and the row
 * views now on the wheel. Reloads refill the counts and drop the views. layoutSubviews then places
 * only the rows that fit around each selection and reuses the views it already holds. DatePicker
 * clamps its date to optional limits and draws it as text, and the indicator draws twelve spokes
 * whose brightness turns with time.
 */
#include "platform/ui/PickerView.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

// ---- PickerView --------------------------------------------------------------------

PickerView::PickerView() { setBackgroundColor(std::nullopt); }
PickerView::PickerView(const Rect& frame) : PickerView() { setFrame(frame); }

long PickerView::numberOfRowsInComponent(long c) const {
    return c >= 0 && c < long(rows_.size()) ? rows_[std::size_t(c)] : 0;
}

void PickerView::reloadAllComponents() {
    auto ds = dataSource_.lock();
    // An expired data source gives zero components, and a negative count is treated as zero.
    // resize keeps existing selections and gives new components row 0; rebuild then clamps them.
    long n = ds ? ds->numberOfComponentsInPickerView(*this) : 0;
    rows_.assign(std::size_t(std::max(0L, n)), 0);
    selected_.resize(rows_.size(), 0);
    // Views are detached before shown_ is reassigned, so none stays on screen untracked.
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

// Callers check that c is in range. The selection is clamped to the new count: with selection 7,
// shrinking to 5 rows moves it to 4, and zero rows gives 0.
void PickerView::rebuild(long c) {
    auto ds = dataSource_.lock();
    auto& rows = rows_[std::size_t(c)];
    rows = ds ? std::max(0L, ds->numberOfRowsInComponent(*this, c)) : 0;
    auto& sel = selected_[std::size_t(c)];
    if (sel >= rows) sel = std::max(0L, rows - 1);
    // A reload asks for every row again.
    for (auto& [r, v] : shown_[std::size_t(c)]) v->removeFromSuperview();
    shown_[std::size_t(c)].clear();
    // shown_ is now empty for this component, so the layout asks the delegate for every visible
    // row.
    layoutSubviews();
}

double PickerView::rowHeight(long c) const {
    auto d = delegate_.lock();
    if (d) {
        // The delegate takes non-const references, so the const accessor casts them away.
        if (auto h = const_cast<PickerViewDelegate&>(*d).rowHeightForComponent(const_cast<PickerView&>(*this), c)) {
            return *h;
        }
    }
    return 32;
}

void PickerView::selectRow(long row, long component, bool) {
    if (component < 0 || component >= long(rows_.size())) return;
    // Out-of-range requests are ignored, and the delegate is not told; userSelectRow does that.
    if (row < 0 || row >= rows_[std::size_t(component)]) return;
    selected_[std::size_t(component)] = row;
    layoutSubviews();
}

long PickerView::selectedRowInComponent(long c) const {
    // Returns -1 for an unknown component or one with no rows.
    if (c < 0 || c >= long(selected_.size()) || rows_[std::size_t(c)] == 0) return -1;
    return selected_[std::size_t(c)];
}

void PickerView::userSelectRow(long row, long component) {
    if (component < 0 || component >= long(rows_.size())) return;
    // The row is forced into range: with 5 rows, 12 becomes 4 and -3 becomes 0.
    row = std::clamp(row, 0L, std::max(0L, rows_[std::size_t(component)] - 1));
    selectRow(row, component, true);
    if (auto d = delegate_.lock()) d->didSelectRow(*this, row, component);
}

std::optional<std::string> PickerView::titleForRow(long row, long component) const {
    auto d = delegate_.lock();
    if (!d) return std::nullopt;
    auto& self = const_cast<PickerView&>(*this);
    // An attributed title wins over a plain one, the same order layoutSubviews uses.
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

void PickerView::layoutSubviews() {
    // shown_ and rows_ must be the same size before any per-component indexing.
    if (shown_.size() != rows_.size()) return;
    auto d = delegate_.lock();
    Rect b = bounds();
    long n = long(rows_.size());
    // Each component gets an equal share unless the delegate gives a width: 300 points for 3
    // components is 100 each.
    std::vector<double> widths(std::size_t(n), n ? b.width() / double(n) : 0);
    if (d) {
        for (long c = 0; c < n; ++c) {
            if (auto w = d->widthForComponent(*this, c)) widths[std::size_t(c)] = *w;
        }
    }
    double total = 0;
    for (double w : widths) total += w;
    // The columns are centred: widths 80 and 80 in a 300-point wheel start at x = 70.
    double x = (b.width() - total) / 2;
    for (long c = 0; c < n; ++c) {
        auto& list = shown_[std::size_t(c)];
        std::vector<std::pair<long, std::shared_ptr<View>>> old;
        // list is rebuilt from scratch, and old keeps the previous views for reuse or removal.
        old.swap(list);
        double h = rowHeight(c);
        long sel = selected_[std::size_t(c)];
        // Rows lie wholly inside the wheel: a row cut by its edge would be cut by whatever
        // the wheel stands on (the screen's edge, a tool bar).
        long visibleRows = std::max(0L, long(std::floor((b.height() / 2 - h / 2) / h + 1e-9)));
        // With a height of 216 and rows of 32, (108 - 16) / 32 = 2.875 floors to 2, so rows sel-2
        // through sel+2 show. The 1e-9 keeps an exact fit, such as height 224, from flooring to
        // one row less.
        for (long r = std::max(0L, sel - visibleRows); r < std::min(rows_[std::size_t(c)], sel + visibleRows + 1); ++r) {
            // A row already on the wheel keeps its view: the delegate is asked for the
            // rows that come into view and, after a reload, for all of them. Asking at
            // every layout would hand in new views, which ask for the next layout.
            std::shared_ptr<View> v;
            for (auto& [orow, ov] : old) {
                if (orow == r) v = ov;
            }
            if (!v && d) v = d->viewForRow(*this, r, c, nullptr);
            if (!v) {
                auto label = std::make_shared<Label>();
                label->setFont(Font::systemFont(21));
                label->setTextAlignment(TextAlignment::Center);
                if (d) {
                    if (auto a = d->attributedTitleForRow(*this, r, c)) {
                        label->setAttributedText(*a);
                    } else {
                        // Falls back to "?" when the delegate has no title; with no delegate the
                        // label stays empty.
                        label->setText(d->titleForRow(*this, r, c).value_or("?"));
                    }
                }
                v = label;
            }
            // The selected row is centred vertically: with a height of 216 and h = 32 it sits at y
            // = 92, and the next row at 124.
            double y = b.height() / 2 - h / 2 + double(r - sel) * h;
            // Repositioning happens without animation, so rows jump to their new place.
            View::performWithoutAnimation([&] { v->setFrame({x, y, widths[std::size_t(c)], h}); });
            if (v->superview() != this) addSubview(v);
            list.push_back({r, v});
        }
        // Views in old that are no longer listed belong to rows that left the window, and they are
        // detached.
        for (auto& [orow, ov] : old) {
            bool kept = false;
            for (auto& [nrow, nv] : list) kept = kept || nv == ov;
            if (!kept) ov->removeFromSuperview();
        }
        x += widths[std::size_t(c)];
    }
}

// Two hairlines bracket the centre row, using component 0's row height for every column.
void PickerView::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    double h = rowHeight(0);
    double y = bounds.midY() - h / 2;
    canvas.fillRect({bounds.x(), y, bounds.width(), 0.5}, Color::grey(0.8));
    canvas.fillRect({bounds.x(), y + h, bounds.width(), 0.5}, Color::grey(0.8));
}

// ---- DatePicker --------------------------------------------------------------------

DatePicker::DatePicker() : date_(foundation::MainLoop::shared().wallTime()) {}

// The minimum is applied first, so if the minimum exceeds the maximum the maximum wins: min 100,
// max 50 and d 10 give 50.
double DatePicker::clamp(double d) const {
    if (min_ && d < *min_) d = *min_;
    if (max_ && d > *max_) d = *max_;
    return d;
}

void DatePicker::setDate(double d, bool) {
    date_ = clamp(d);
    setNeedsDisplay();
}
// The current date is re-clamped so it stays inside the new limits.
void DatePicker::setMinimumDate(std::optional<double> d) {
    min_ = d;
    date_ = clamp(date_);
}
void DatePicker::setMaximumDate(std::optional<double> d) {
    max_ = d;
    date_ = clamp(date_);
}

// Unlike setDate, this sends value-changed to the control's targets.
void DatePicker::userSetDate(double d) {
    date_ = clamp(d);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged);
}

void DatePicker::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    // The offset is added before gmtime_r, so the UTC breakdown reads as time in that zone: with
    // the default 8 * 3600, date 0 shows 08:00.
    std::time_t t = std::time_t(date_ + tzOffset_);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    // Time and Date get their own formats, and every other mode uses the date-and-time format.
    const char* fmt = mode_ == DatePickerMode::Time ? "%H:%M" : mode_ == DatePickerMode::Date ? "%Y年%m月%d日" : "%Y-%m-%d %H:%M";
    std::strftime(buf, sizeof buf, fmt, &tm);
    TextStyle st;
    st.font = Font::systemFont(21);
    st.alignment = TextAlignment::Center;
    drawText(canvas, AttributedString(buf), st, bounds, true);
}

// ---- ActivityIndicatorView ---------------------------------------------------------

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
    // Gray, Medium and Large are grey; White and WhiteLarge are white.
    color_ = (style == ActivityIndicatorStyle::Gray || style == ActivityIndicatorStyle::Medium ||
              style == ActivityIndicatorStyle::Large)
                 ? Color::grey(0.5)
                 : Color::white();
    setUserInteractionEnabled(false);
    // The frame starts at the intrinsic size, and the view stays hidden until startAnimating.
    Size s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
    setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s) {
    style_ = s;
    // The intrinsic size depends on the style, so layout is invalidated.
    View::Internal::invalidateLayout(*this);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // While animating, the view stays visible whatever the flag says.
    if (!animating_) setHidden(h);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    // The start time anchors the spin phase used by draw.
    startTime_ = animationNow();
    setNeedsDisplay();
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    setNeedsDisplay();
    if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    bool large = style_ == ActivityIndicatorStyle::WhiteLarge || style_ == ActivityIndicatorStyle::Large;
    return large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::draw(graphics::Canvas& canvas, const Rect& bounds) const {
    double r = std::min(bounds.width(), bounds.height()) / 2;
    Point c = bounds.center();
    // Twelve steps per second: 0.5 s after the start, lead is 6.
    int lead = animating_ ? int((animationNow() - startTime_) * 12) % 12 : 0;
    for (int i = 0; i < 12; ++i) {
        double a = i * M_PI / 6;
        // The spoke at lead is dimmest (0.3), and the one just before it, at lead - 1, is
        // brightest (1.0).
        double k = 0.3 + 0.7 * double((i - lead + 12) % 12) / 11.0;
        Point p0{c.x + std::cos(a) * r * 0.45, c.y + std::sin(a) * r * 0.45};
        Point p1{c.x + std::cos(a) * r * 0.95, c.y + std::sin(a) * r * 0.95};
        // Spokes are at least 1.5 wide, otherwise 16% of the radius.
        canvas.strokeLine(p0, p1, std::max(1.5, r * 0.16), color_.withAlpha(color_.alpha * k));
    }
}

}  // namespace ui

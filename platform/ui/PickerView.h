#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual long numberOfComponentsInPickerView(PickerView&) = 0;
    virtual long numberOfRowsInComponent(PickerView&, long component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> titleForRow(PickerView&, long, long) { return std::nullopt; }
    virtual std::optional<AttributedString> attributedTitleForRow(PickerView&, long, long) { return std::nullopt; }
    // A custom row view, asked for when the row comes into view and after a reload; the
    // wheel keeps it while the row stays in view. `reusing` is always null here.
    virtual std::shared_ptr<View> viewForRow(PickerView&, long, long, std::shared_ptr<View>) { return nullptr; }
    virtual std::optional<double> rowHeightForComponent(PickerView&, long) { return std::nullopt; }
    virtual std::optional<double> widthForComponent(PickerView&, long) { return std::nullopt; }
    virtual void didSelectRow(PickerView&, long, long) {}
};

// Wheels of rows, one per component; each wheel shows rows around its selection.
class PickerView : public View {
public:
    PickerView();
    explicit PickerView(const Rect& frame);
    std::string className() const override { return "PickerView"; }

    void setDataSource(std::weak_ptr<PickerViewDataSource> d) {
        dataSource_ = std::move(d);
        setNeedsLayout();  // laid out again with the rows it gives
    }
    void setDelegate(std::weak_ptr<PickerViewDelegate> d) { delegate_ = std::move(d); }

    long numberOfComponents() const { return long(rows_.size()); }
    long numberOfRowsInComponent(long c) const;
    void reloadAllComponents();
    void reloadComponent(long c);
    void selectRow(long row, long component, bool animated);
    long selectedRowInComponent(long c) const;
    // A user spin that stops on `row` (tells the delegate).
    void userSelectRow(long row, long component);
    // The title (from the delegate) of a row.
    std::optional<std::string> titleForRow(long row, long component) const;
    // The view shown for a row now (rows near the selection), or null.
    std::shared_ptr<View> viewForRow(long row, long component) const;
    double rowHeight(long component) const;

    Size intrinsicContentSize() const override { return {kNoIntrinsicMetric, 216}; }
    void layoutSubviews() override;
    void draw(graphics::Canvas& canvas, const Rect& bounds) const override;

private:
    void rebuild(long component);
    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    std::vector<long> rows_;
    std::vector<long> selected_;
    std::vector<std::vector<std::pair<long, std::shared_ptr<View>>>> shown_;
};

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

// A date wheel; dates are seconds since 1970 (UTC), shown in the given time zone.
class DatePicker : public Control {
public:
    DatePicker();
    std::string className() const override { return "DatePicker"; }

    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode m) { mode_ = m; }
    double date() const { return date_; }
    void setDate(double d, bool animated = false);
    std::optional<double> minimumDate() const { return min_; }
    void setMinimumDate(std::optional<double> d);
    std::optional<double> maximumDate() const { return max_; }
    void setMaximumDate(std::optional<double> d);
    const std::string& locale() const { return locale_; }
    void setLocale(const std::string& l) { locale_ = l; }
    int timeZoneOffsetSeconds() const { return tzOffset_; }
    void setTimeZoneOffsetSeconds(int s) { tzOffset_ = s; }
    // A user spin to `d` (clamped to the limits); sends value-changed.
    void userSetDate(double d);

    Size intrinsicContentSize() const override { return {kNoIntrinsicMetric, 216}; }
    void draw(graphics::Canvas& canvas, const Rect& bounds) const override;

private:
    double clamp(double d) const;
    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    double date_ = 0;
    std::optional<double> min_, max_;
    std::string locale_ = "zh_CN";
    int tzOffset_ = 8 * 3600;
};

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray, Medium, Large };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    std::string className() const override { return "ActivityIndicatorView"; }

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle s);
    Color color() const { return color_; }
    void setColor(const Color& c) {
        color_ = c;
        setNeedsDisplay();
    }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hasAnimatedContent() const override { return animating_; }

    Size intrinsicContentSize() const override;
    void draw(graphics::Canvas& canvas, const Rect& bounds) const override;

private:
    ActivityIndicatorStyle style_;
    Color color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    double startTime_ = 0;
};

}  // namespace ui

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "login/picker/MOFSPickerSheet.h"
#include "platform/ui/PickerView.h"

// A date wheel in the kit's sheet. It hands the confirmed date (seconds since 1970, never
// formatted) to the commit callback and remembers, per tag, the last date confirmed under
// it, for the life of the picker; the next showing of the tag starts there. Create it with
// `create()` (empty frame: the default 216-point wheel) or `initWithFrame`; it starts in
// date mode. Mode and limits are the date picker's own settings. Main thread only.
class MOFSDatePicker : public ui::DatePicker, public MOFSSheetPicker<MOFSDatePicker> {
public:
    using CommitBlock = std::function<void(double date)>;
    using CancelBlock = std::function<void()>;

    static std::shared_ptr<MOFSDatePicker> create();
    static std::shared_ptr<MOFSDatePicker> initWithFrame(const ui::Rect& frame);
    // Use create() or initWithFrame(); the picker must be held by a shared_ptr.
    explicit MOFSDatePicker(const ui::Rect& frame);
    std::string className() const override { return "MOFSDatePicker"; }

    // Remembered dates: key = tag in decimal; value = a one-entry map, the same key to the
    // date last confirmed under the tag.
    const std::map<std::string, std::map<std::string, double>>& recordDic() const { return recordDic_; }
    void setRecordDic(std::map<std::string, std::map<std::string, double>> d) { recordDic_ = std::move(d); }

    // Sets the wheel to the date remembered under `tag`, else `firstDate`, else now, and
    // slides the sheet in. Commit remembers the wheel's date under the tag, slides out and
    // hands the date to `commitBlock` when given; cancel slides out and calls `cancelBlock`
    // when given; a tap on the dim layer slides out, remembering and calling nothing.
    void showMOFSDatePickerViewWithTag(long tag, std::optional<double> firstDate, CommitBlock commitBlock,
                                       CancelBlock cancelBlock);

private:
    std::map<std::string, std::map<std::string, double>> recordDic_;
};

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "login/picker/MOFSPickerSheet.h"
#include "platform/ui/PickerView.h"

// A one-column wheel sheet over a list of texts. It hands the chosen text to the commit
// callback and remembers, per `showTag`, the row last committed, for the life of the
// picker; the next showing with that tag starts there. Create it with `create()` (empty
// frame: the default 216-point wheel) or `initWithFrame`. Main thread only.
class MOFSPickerView : public ui::PickerView,
                       public ui::PickerViewDataSource,
                       public ui::PickerViewDelegate,
                       public MOFSSheetPicker<MOFSPickerView> {
public:
    using CommitBlock = std::function<void(const std::string& element)>;
    using CancelBlock = std::function<void()>;

    static std::shared_ptr<MOFSPickerView> create();
    static std::shared_ptr<MOFSPickerView> initWithFrame(const ui::Rect& frame);
    // Use create() or initWithFrame(); the picker must be held by a shared_ptr.
    explicit MOFSPickerView(const ui::Rect& frame);
    std::string className() const override { return "MOFSPickerView"; }

    // Committed rows: key = tag in decimal, value = row in decimal.
    const std::map<std::string, std::string>& recordDic() const { return recordDic_; }
    void setRecordDic(std::map<std::string, std::string> d) { recordDic_ = std::move(d); }
    const std::vector<std::string>& dataArr() const { return dataArr_; }
    void setDataArr(std::vector<std::string> d) { dataArr_ = std::move(d); }
    long selectedRow() const { return selectedRow_; }
    void setSelectedRow(long r) { selectedRow_ = r; }
    long showTag() const { return showTag_; }
    void setShowTag(long t) { showTag_ = t; }

    // Lists `dataArray`, starts on the row remembered under `showTag` (row 0 when none,
    // or when the list is now too short for it), slides the sheet in. Commit slides it out,
    // then, with a commit callback and a non-empty list, remembers the row under the tag of
    // this showing and hands over its element. Cancel slides it out, then calls
    // `cancelBlock` when given. A tap on the dim layer slides it out and calls nothing.
    void showMOFSPickerViewWithDataArray(std::vector<std::string> dataArray, CommitBlock commitBlock,
                                         CancelBlock cancelBlock);

    // Wheel data source and delegate (the wheel's own questions stay reachable).
    using ui::PickerView::numberOfRowsInComponent;
    using ui::PickerView::titleForRow;
    using ui::PickerView::viewForRow;
    long numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    long numberOfRowsInComponent(ui::PickerView&, long) override { return long(dataArr_.size()); }
    std::optional<double> rowHeightForComponent(ui::PickerView&, long) override { return 44; }
    std::optional<std::string> titleForRow(ui::PickerView&, long row, long component) override;
    std::shared_ptr<ui::View> viewForRow(ui::PickerView&, long row, long component,
                                         std::shared_ptr<ui::View> reusing) override;
    void didSelectRow(ui::PickerView&, long row, long) override { selectedRow_ = row; }

private:
    std::map<std::string, std::string> recordDic_;
    std::vector<std::string> dataArr_;
    long selectedRow_ = 0;
    long showTag_ = 0;
};

/*
 * Implements the list picker, which is its own data source and delegate. It reads rows from
 * dataArr_, follows the wheel's selection in selectedRow_ through didSelectRow, and on commit
 * records that row under the showing's tag in recordDic_ before passing the element on.
 */
#include "login/picker/MOFSPickerView.h"

#include <cstdlib>

std::shared_ptr<MOFSPickerView> MOFSPickerView::create() { return initWithFrame({}); }

// Data source, delegate and the tap action are wired after make_shared, since weakSelf relies on
// shared_from_this, which needs an owning shared_ptr.
std::shared_ptr<MOFSPickerView> MOFSPickerView::initWithFrame(const ui::Rect& frame) {
    auto p = std::make_shared<MOFSPickerView>(frame);
    p->setDataSource(p);
    p->setDelegate(p);
    p->initContainerView();
    return p;
}

MOFSPickerView::MOFSPickerView(const ui::Rect& frame) : ui::PickerView(MOFSPickerSheet::wheelFrame(frame)) {
    // The bar is made before initBgView, which reads its height.
    initToolBar();
    setBackgroundColor(ui::Color::white());
    initBgView();
}

void MOFSPickerView::showMOFSPickerViewWithDataArray(std::vector<std::string> dataArray, CommitBlock commitBlock,
                                                    CancelBlock cancelBlock) {
    dataArr_ = std::move(dataArray);
    reloadAllComponents();
    selectedRow_ = 0;
    std::string key = std::to_string(showTag_);
    if (auto it = recordDic_.find(key); it != recordDic_.end()) {
        // With tag 7, a record of 3 and a five-element list, the wheel starts on row 3; with a
        // two-element list it starts on row 0.
        long remembered = std::strtol(it->second.c_str(), nullptr, 10);
        // A row the current list no longer has starts the wheel at its first row.
        if (remembered >= 0 && remembered < long(dataArr_.size())) selectedRow_ = remembered;
    }
    selectRow(selectedRow_, 0, false);
    showWithAnimation();
    // A cancel always takes the sheet away, with or without the caller's callback.
    putCancelBlock(std::move(cancelBlock));
    auto weak = weakSelf();
    // `key` is the tag of this showing, captured now, so a setShowTag before the commit does not
    // move the record.
    toolBar()->setCommitBlock([weak, key, commitBlock = std::move(commitBlock)] {
        auto self = weak.lock();
        if (!self) return;
        self->hiddenWithAnimation();
        if (!commitBlock) return;
        long row = self->selectedRow_;
        // An empty list has no element to hand over, so nothing is committed.
        if (row < 0 || row >= long(self->dataArr_.size())) return;
        self->recordDic_[key] = std::to_string(row);
        commitBlock(self->dataArr_[std::size_t(row)]);
    });
}

std::optional<std::string> MOFSPickerView::titleForRow(ui::PickerView&, long row, long) {
    if (row < 0 || row >= long(dataArr_.size())) return std::nullopt;
    return dataArr_[std::size_t(row)];
}

std::shared_ptr<ui::View> MOFSPickerView::viewForRow(ui::PickerView& picker, long row, long component,
                                                     std::shared_ptr<ui::View>) {
    return MOFSPickerSheet::rowLabel(titleForRow(picker, row, component).value_or(""));
}

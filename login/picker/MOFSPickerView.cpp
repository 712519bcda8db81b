#include "login/picker/MOFSPickerView.h"

#include <cstdlib>


std::shared_ptr<MOFSPickerView> MOFSPickerView::create() { return initWithFrame({}); }

std::shared_ptr<MOFSPickerView> MOFSPickerView::initWithFrame(const ui::Rect& frame) {
    auto p = std::make_shared<MOFSPickerView>(frame);
    p->setDataSource(p);
    p->setDelegate(p);
    p->initContainerView();
    return p;
}

MOFSPickerView::MOFSPickerView(const ui::Rect& frame) : ui::PickerView(MOFSPickerSheet::wheelFrame(frame)) {
    initToolBar();
    setBackgroundColor(ui::Color::white());
    initBgView();
}

void MOFSPickerView::initToolBar() { sheet_.initToolBar(); }

void MOFSPickerView::initContainerView() {
    sheet_.initContainerView(
        [weak = std::weak_ptr<MOFSPickerView>(std::static_pointer_cast<MOFSPickerView>(shared_from_this()))] {
            if (auto self = weak.lock()) self->hiddenWithAnimation();
        });
}

void MOFSPickerView::initBgView() { sheet_.initBgView(frame().height()); }

void MOFSPickerView::showWithAnimation() { sheet_.showWithAnimation(shared_from_this()); }
void MOFSPickerView::hiddenWithAnimation() { sheet_.hiddenWithAnimation(shared_from_this()); }
void MOFSPickerView::addViews() { sheet_.addViews(shared_from_this()); }
void MOFSPickerView::hiddenViews() { sheet_.hiddenViews(*this); }

void MOFSPickerView::showMOFSPickerViewWithDataArray(std::vector<std::string> dataArray, CommitBlock commitBlock,
                                                    CancelBlock cancelBlock) {
    dataArr_ = std::move(dataArray);
    reloadAllComponents();
    selectedRow_ = 0;
    std::string key = std::to_string(showTag_);
    if (auto it = recordDic_.find(key); it != recordDic_.end()) {
        long remembered = std::strtol(it->second.c_str(), nullptr, 10);
        // A row the current list no longer has starts the wheel at its first row.
        if (remembered >= 0 && remembered < long(dataArr_.size())) selectedRow_ = remembered;
    }
    selectRow(selectedRow_, 0, false);
    showWithAnimation();
    auto weak = std::weak_ptr<MOFSPickerView>(std::static_pointer_cast<MOFSPickerView>(shared_from_this()));
    // A cancel always takes the sheet away, with or without the caller's callback.
    toolBar()->setCancelBlock([weak, cancelBlock = std::move(cancelBlock)] {
        if (auto self = weak.lock()) self->hiddenWithAnimation();
        if (cancelBlock) cancelBlock();
    });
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

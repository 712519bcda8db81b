/*
 * Builds the date sheet in date mode. On each showing it starts the wheel at the date recorded for
 * the tag, else the given first date, else the main loop's wall time. The commit callback it
 * installs writes the wheel's date back under the tag before hiding the sheet and calling out.
 */
#include "login/picker/MOFSDatePicker.h"

#include "platform/foundation/RunLoop.h"

std::shared_ptr<MOFSDatePicker> MOFSDatePicker::create() { return initWithFrame({}); }

std::shared_ptr<MOFSDatePicker> MOFSDatePicker::initWithFrame(const ui::Rect& frame) {
    auto p = std::make_shared<MOFSDatePicker>(frame);
    p->initContainerView();
    return p;
}

MOFSDatePicker::MOFSDatePicker(const ui::Rect& frame) {
    initToolBar();
    setFrame(MOFSPickerSheet::wheelFrame(frame));
    setBackgroundColor(ui::Color::white());
    setDatePickerMode(ui::DatePickerMode::Date);
    initBgView();
}

void MOFSDatePicker::showMOFSDatePickerViewWithTag(long tag, std::optional<double> firstDate,
                                                   CommitBlock commitBlock, CancelBlock cancelBlock) {
    // The tag in decimal, e.g. 7 gives "7", is both the outer and the inner key.
    std::string key = std::to_string(tag);
    double start = firstDate.value_or(foundation::MainLoop::shared().wallTime());
    if (auto it = recordDic_.find(key); it != recordDic_.end()) {
        // The inner map is looked up by the same key, so a record set through setRecordDic without
        // that inner key falls back to `firstDate` or now.
        if (auto inner = it->second.find(key); inner != it->second.end()) start = inner->second;
    }
    setDate(start);
    showWithAnimation();
    putCancelBlock(std::move(cancelBlock));
    auto weak = weakSelf();
    // The key is captured here, so a commit records under the tag of the showing that installed
    // this callback.
    toolBar()->setCommitBlock([weak, key, commitBlock = std::move(commitBlock)] {
        auto self = weak.lock();
        if (!self) return;
        double chosen = self->date();
        // This replaces the whole inner map with a single entry.
        self->recordDic_[key] = {{key, chosen}};
        // The date is recorded before the sheet hides and the caller's callback runs, so a
        // callback that shows the same tag again starts at this date.
        self->hiddenWithAnimation();
        if (commitBlock) commitBlock(chosen);
    });
}

#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Button.h"

// A retry view made from its nib ("ErrorView"); the nib connects the retry button.
class ErrorView : public ui::View {
public:
    ErrorView();
    // The top-level objects of the "ErrorView" nib.
    static std::vector<std::shared_ptr<ui::View>> makeNib();
    std::shared_ptr<ui::Button> refreshBtn() const { return refreshBtn_.lock(); }
    void setRefreshBtn(const std::shared_ptr<ui::Button>& b) { refreshBtn_ = b; }

private:
    std::weak_ptr<ui::Button> refreshBtn_;
};

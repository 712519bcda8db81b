#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Label.h"

// The bar across the top of a picker sheet: a cancel label on the left, a title in the
// middle, a commit label on the right, hairlines along the top and bottom. Taps on the
// side labels call the callbacks the owning picker put in.
class MOFSToolView : public ui::View {
public:
    explicit MOFSToolView(const ui::Rect& frame);

    const std::shared_ptr<ui::Label>& cancelBar() const { return cancelBar_; }
    void setCancelBar(std::shared_ptr<ui::Label> l) { cancelBar_ = std::move(l); }
    const std::shared_ptr<ui::Label>& commitBar() const { return commitBar_; }
    void setCommitBar(std::shared_ptr<ui::Label> l) { commitBar_ = std::move(l); }
    const std::shared_ptr<ui::Label>& titleBar() const { return titleBar_; }
    void setTitleBar(std::shared_ptr<ui::Label> l) { titleBar_ = std::move(l); }

    const std::optional<std::string>& cancelBarTitle() const { return cancelBarTitle_; }
    void setCancelBarTitle(std::optional<std::string> t);
    const std::optional<ui::Color>& cancelBarTintColor() const { return cancelBarTintColor_; }
    void setCancelBarTintColor(std::optional<ui::Color> c);
    const std::optional<std::string>& commitBarTitle() const { return commitBarTitle_; }
    void setCommitBarTitle(std::optional<std::string> t);
    const std::optional<ui::Color>& commitBarTintColor() const { return commitBarTintColor_; }
    void setCommitBarTintColor(std::optional<ui::Color> c);
    const std::optional<std::string>& titleBarTitle() const { return titleBarTitle_; }
    void setTitleBarTitle(std::optional<std::string> t);
    const std::optional<ui::Color>& titleBarTextColor() const { return titleBarTextColor_; }
    void setTitleBarTextColor(std::optional<ui::Color> c);

    const std::function<void()>& cancelBlock() const { return cancelBlock_; }
    void setCancelBlock(std::function<void()> b) { cancelBlock_ = std::move(b); }
    const std::function<void()>& commitBlock() const { return commitBlock_; }
    void setCommitBlock(std::function<void()> b) { commitBlock_ = std::move(b); }

    void cancelAction();
    void commitAction();

private:
    std::shared_ptr<ui::Label> cancelBar_, commitBar_, titleBar_;
    std::optional<std::string> cancelBarTitle_, commitBarTitle_, titleBarTitle_;
    std::optional<ui::Color> cancelBarTintColor_, commitBarTintColor_, titleBarTextColor_;
    std::function<void()> cancelBlock_, commitBlock_;
};

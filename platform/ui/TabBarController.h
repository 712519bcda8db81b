#pragma once

#include "platform/ui/ViewController.h"

namespace ui {

// Tabs of controllers; the selected one is shown.
class TabBarController : public ViewController {
public:
    std::string className() const override { return "TabBarController"; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    std::size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(std::size_t i);
    std::shared_ptr<ViewController> selectedViewController() const;
    std::vector<ViewController*> appearanceChildren() const override;
    void viewDidLoad() override;

private:
    void show();
    std::size_t selected_ = 0;
};

// Master and detail side by side; the last child is the detail.
class SplitViewController : public ViewController {
public:
    std::string className() const override { return "SplitViewController"; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
};

}  // namespace ui

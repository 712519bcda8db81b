#pragma once

#include <optional>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

// A small result screen for a scanned code: a web address, or a bar-code text shown in
// two labels.
class ScanSuccessJumpVC : public ui::ViewController {
public:
    std::string className() const override { return "ScanSuccessJumpVC"; }
    void viewDidLoad() override;

    // 0: back pops one screen; 1: back pops to the navigation root.
    unsigned long comeFromVC = 0;
    std::optional<std::string> jump_URL;
    std::optional<std::string> jump_bar_code;

    void left_BarButtonItemAction();
    void right_BarButtonItemAction() {}

private:
    void setupNavigationItem();
    void setupLabel();
};

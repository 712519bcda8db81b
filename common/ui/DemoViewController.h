#pragma once

#include "platform/ui/ViewController.h"

// A bare screen that builds no view of its own.
class DemoViewController : public ui::ViewController {
public:
    DemoViewController();
    void viewDidLoad() override;
};

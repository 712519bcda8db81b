#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

// The three-page first-run guide, laid over the window at the first start. Its skip and
// start buttons fade it out in 0.3 s, remove it and record "launched". It keeps itself
// alive from loading its view until it is left.
class UserGuideViewController : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    static constexpr const char* kLaunchedKey = "launched";
    static constexpr double kFadeDuration = 0.3;

    // YES while "launched" reads NO.
    static bool shouldShowWelcomeViewController();
    // Guides whose view was loaded and which were not left yet.
    static std::size_t liveGuideCount();

    std::string className() const override { return "UserGuideViewController"; }
    void viewDidLoad() override;

    // The paging scroll view of the three pages (made with the view).
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::Button>& startButton() const { return startButton_; }
    const std::shared_ptr<ui::Button>& skipButton() const { return skipButton_; }

private:
    void leave();
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::Button> startButton_;
    std::shared_ptr<ui::Button> skipButton_;
    bool leaving_ = false;
};

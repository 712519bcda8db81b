#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/ui/ErrorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace portal {

// The base screen: a light blue background, white navigation titles and a back item
// unless the screen is the root of a navigation stack that nobody presents.
class BaseViewController : public ui::ViewController {
public:
    std::string className() const override { return "BaseViewController"; }

    void viewDidLoad() override;

    void confitNavTitle();
    void setupBackItem();
    // Pops without animation when the navigation stack holds two or more controllers,
    // otherwise dismisses, animated.
    virtual void back();

    // A button (dressed by resetButton) as the left or right bar item; the action runs on
    // touch-up-inside.
    std::shared_ptr<ui::Button> setButtonWithImgName(const std::string& imgName, const std::string& overlayImgName,
                                                     const std::optional<std::string>& title,
                                                     std::function<void()> action, bool isLeft);
    // Frame 0, 0, 40, 40; the title; grey highlighted title; the image; system font 16; the
    // highlighted image when one of that name exists. The overlay name is not used.
    std::shared_ptr<ui::Button> resetButton(const std::shared_ptr<ui::Button>& button, const std::string& img,
                                            const std::string& highlightImg, const std::string& overlayImgName,
                                            const std::optional<std::string>& title);

    // The retry view, made from its nib on first use.
    const std::shared_ptr<ErrorView>& errorView() const { return errorView_; }
    void setErrorView(std::shared_ptr<ErrorView> v) { errorView_ = std::move(v); }
    // Lays the retry view, screen-sized, over the controller's view.
    void showErrorView();
    void hideErrorView();
    virtual void errorViewButtonDidPress();

private:
    std::shared_ptr<ErrorView> errorView_;
};

}  // namespace portal

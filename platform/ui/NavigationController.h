#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace ui {

// Look of a navigation bar (the standard and scroll-edge appearances).
struct NavigationBarAppearance {
    std::optional<Color> backgroundColor;
    TextAttributes titleTextAttributes;
    std::optional<Color> shadowColor;
};

// The bar across the top of a navigation controller: back button, title (or title
// view), left and right items. Its height is 44 below the status-bar area.
class NavigationBar : public View {
public:
    NavigationBar();
    std::string className() const override { return "NavigationBar"; }

    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c; reload(); }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; }
    const TextAttributes& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(const TextAttributes& a) { titleAttributes_ = a; reload(); }
    const std::optional<NavigationBarAppearance>& standardAppearance() const { return standard_; }
    void setStandardAppearance(std::optional<NavigationBarAppearance> a) { standard_ = std::move(a); reload(); }
    const std::optional<NavigationBarAppearance>& scrollEdgeAppearance() const { return scrollEdge_; }
    void setScrollEdgeAppearance(std::optional<NavigationBarAppearance> a) { scrollEdge_ = std::move(a); reload(); }
    std::shared_ptr<Image> backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(std::shared_ptr<Image> i) { backgroundImage_ = std::move(i); reload(); }
    std::shared_ptr<Image> shadowImage() const { return shadowImage_; }
    void setShadowImage(std::shared_ptr<Image> i) { shadowImage_ = std::move(i); }

    // What the bar shows now.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    std::shared_ptr<View> titleView() const { return titleView_; }
    std::shared_ptr<View> leftView() const { return leftView_; }
    std::shared_ptr<View> rightView() const { return rightView_; }
    const std::shared_ptr<Button>& backButton() const { return backButton_; }
    double contentTop() const { return contentTop_; }

    void layoutSubviews() override;

    struct Internal;

private:
    friend class NavigationController;
    void reload();
    std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item, bool left);

    NavigationController* owner_ = nullptr;
    std::optional<Color> barTint_;
    bool translucent_ = true;
    TextAttributes titleAttributes_;
    std::optional<NavigationBarAppearance> standard_, scrollEdge_;
    std::shared_ptr<Image> backgroundImage_, shadowImage_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    std::shared_ptr<View> titleView_, leftView_, rightView_;
    // The width the title view came with: a bar with little room narrows the view, and
    // gives it back when it has room again.
    std::weak_ptr<View> sizedTitleView_;
    double titleViewWidth_ = 0;
    std::vector<std::shared_ptr<View>> extraRight_;
    double contentTop_ = 0;
};

// A stack of controllers under a navigation bar.
class NavigationController : public ViewController {
public:
    NavigationController();
    explicit NavigationController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;
    std::string className() const override { return "NavigationController"; }

    void loadView() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* vc, bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isTransitioning() const { return transitionTimer_ != 0; }

    std::vector<ViewController*> appearanceChildren() const override;
    StatusBarStyle preferredStatusBarStyle() const override;
    unsigned supportedInterfaceOrientations() const override;
    void viewDidLayoutSubviews() override;

    // Lays the top view under (or below) the bar.
    void layoutContent();

    // Told before a controller becomes the shown top (a push, a pop, a new stack, and the
    // root when the view loads), as the navigation delegate would be.
    std::function<void(NavigationController&, ViewController&, bool animated)> willShowViewController;

private:
    void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                    std::vector<std::shared_ptr<ViewController>> removed, bool animated);
    void finishTransition();

    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> container_;
    bool barHidden_ = false;
    std::uint64_t transitionTimer_ = 0;
    std::function<void()> pendingFinish_;
};

}  // namespace ui

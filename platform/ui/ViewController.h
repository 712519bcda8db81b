#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace ui {

class NavigationController;
class TabBarController;
class NavigationBar;
class Button;
class ViewController;

enum class BarButtonItemStyle { Plain, Done };

// An item of a navigation bar: a title, an image or a custom view, with an action.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem&)>;

    BarButtonItem() = default;
    static std::shared_ptr<BarButtonItem> withTitle(const std::string& title, BarButtonItemStyle style, Action action);
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<Image> image, BarButtonItemStyle style,
                                                    Action action);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> i) { image_ = std::move(i); }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle s) { style_ = s; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v) { customView_ = std::move(v); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c) { tint_ = c; }
    void setTitleTextAttributes(const TextAttributes& a, unsigned state);
    std::optional<TextAttributes> titleTextAttributes(unsigned state) const;
    void setAction(Action a) { action_ = std::move(a); }
    bool hasAction() const { return static_cast<bool>(action_); }
    // Runs the action as a tap on the item would.
    void trigger();

    // The view the bar shows for this item (the custom view, or a button it made).
    std::shared_ptr<View> view() const { return view_.lock(); }
    void setShownView(const std::shared_ptr<View>& v) { view_ = v; }

private:
    std::string title_;
    std::shared_ptr<Image> image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::shared_ptr<View> customView_;
    bool enabled_ = true;
    std::optional<Color> tint_;
    std::vector<std::pair<unsigned, TextAttributes>> attributes_;
    Action action_;
    std::weak_ptr<View> view_;
};

// What a controller shows in the navigation bar while it is on top.
class NavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; changed(); }
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v) { titleView_ = std::move(v); changed(); }
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> i) { left_ = std::move(i); changed(); }
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> i) { right_ = std::move(i); changed(); }
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return rights_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> i) { back_ = std::move(i); changed(); }
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h) { hidesBack_ = h; changed(); }

    // The bar that shows this item re-reads it on change.
    std::function<void()> onChange;

private:
    void changed() {
        if (onChange) onChange();
    }
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<BarButtonItem> left_, right_, back_;
    std::vector<std::shared_ptr<BarButtonItem>> rights_;
    bool hidesBack_ = false;
};

enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, OverFullScreen, OverCurrentContext, Custom, Automatic };

// What a size change of the screen (a turn) tells the controllers: the screen turns at
// once here, with no animation to follow.
struct ViewControllerTransitionCoordinator {
    double transitionDuration() const { return 0; }
    bool isAnimated() const { return false; }
};

// A screen: owns a view made on first use, follows the appearance life cycle, may be
// a child of a container, and presents or is presented modally.
//
// Life cycle order: loadView, viewDidLoad (on first access of view()); then for each
// transition viewWillAppear -> (layout) -> viewDidAppear and viewWillDisappear ->
// viewDidDisappear. A push calls the old top's viewWillDisappear before the new one's
// viewWillAppear; the did-calls follow the end of the transition, old before new.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    virtual std::string className() const;

    std::shared_ptr<View> view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    void setView(std::shared_ptr<View> v);
    void loadViewIfNeeded() { view(); }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // The window is about to take a new size (the screen turns). The base passes it on
    // to the children and to the presented controller.
    virtual void viewWillTransitionToSize(Size size, const ViewControllerTransitionCoordinator& coordinator);

    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& t);
    NavigationItem& navigationItem() { return navigationItem_; }

    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    // The nearest navigation controller up the parent chain (or the one presenting us
    // inside its stack).
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // Modal presentation. The presenting controller is the root of this controller's
    // container chain; presenting while it already presents is refused (no completion).
    void presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, or this controller when it is presented.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    const std::shared_ptr<ViewController>& presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { modalStyle_ = s; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual unsigned supportedInterfaceOrientations() const { return OrientationMaskPortrait; }
    virtual bool shouldAutorotate() const { return true; }
    void setNeedsStatusBarAppearanceUpdate();

    // Appearance bookkeeping (containers forward it to the children they show).
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    bool isVisible() const { return appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Children that appear and disappear with this controller.
    virtual std::vector<ViewController*> appearanceChildren() const;

    // The animated transitions' length on the main loop's clock.
    static double transitionDuration();
    static void setTransitionDuration(double seconds);

    struct Internal;

protected:
    // Containers: the frame a presented controller's view takes in the window.
    Rect presentationFrame(const Rect& windowBounds) const;

private:
    friend class NavigationController;
    friend class TabBarController;
    friend class Window;
    std::shared_ptr<View> view_;
    std::string title_;
    NavigationItem navigationItem_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::Automatic;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool loading_ = false;
    bool appearanceAnimated_ = false;
    bool presenterViewRemoved_ = false;
};

}  // namespace ui

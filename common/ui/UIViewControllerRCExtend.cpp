/*
 * These helpers find the controller the user sees, starting from the key window's root and
 * descending through containers. They also build navigation-bar items whose taps run a TapBlock.
 * findBestViewController recurses, and a container with no child to show is itself the result.
 * Image items are made by buttonWithImgName and text items by titleItem. A text item's font size
 * is taken from barItemTitleFontSize when the item is created, so a later change of window width
 * leaves existing items as they were.
 */
#include "common/ui/UIViewControllerRCExtend.h"

#include "common/ui/DemoViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

std::shared_ptr<ui::ViewController> findBestViewController(const std::shared_ptr<ui::ViewController>& vc) {
    if (!vc) return nullptr;
    // Presentation is checked before container type, so a controller presented over a tab bar is
    // followed before the selected tab.
    if (vc->presentedViewController()) return findBestViewController(vc->presentedViewController());
    if (auto* split = dynamic_cast<ui::SplitViewController*>(vc.get())) {
        const auto& c = split->viewControllers();
        // The descent takes the last child in the split's list; a split with no children is
        // returned itself.
        return c.empty() ? vc : findBestViewController(c.back());
    }
    if (auto* nav = dynamic_cast<ui::NavigationController*>(vc.get())) {
        auto top = nav->topViewController();
        return top ? findBestViewController(top) : vc;
    }
    if (auto* tab = dynamic_cast<ui::TabBarController*>(vc.get())) {
        auto sel = tab->selectedViewController();
        return sel ? findBestViewController(sel) : vc;
    }
    return vc;
}

std::shared_ptr<ui::ViewController> currentViewController() {
    auto w = ui::Application::shared().keyWindow();
    if (!w) return nullptr;
    return findBestViewController(w->rootViewController());
}

void setStatusBarColor(ui::ViewController&, const ui::Color& color) {
    // The colour goes to the application's shared status bar, whichever controller is passed, and
    // it stays until it is set again.
    ui::Application::shared().statusBar()->setBackgroundColor(color);
}

std::vector<std::string> allVCName() {
    // A class is listed whether or not an instance was ever made.
    static const bool listed = (ui::registerClassName("DemoViewController"), true);
    (void)listed;
    std::vector<std::string> out;
    // The application's own classes: the platform's base classes are not listed.
    for (auto& n : ui::registeredClassNames()) {
        // This is a plain substring test, so "DemoViewController" passes, and so does any name
        // with "ViewController" anywhere in it; order follows the registry.
        if (n.find("ViewController") != std::string::npos) out.push_back(n);
    }
    return out;
}

double barItemTitleFontSize() {
    double w = ui::Application::shared().keyWindowWidth();
    // The middle size needs exactly 375, so 374.5 gives 14, 375 gives 16 and 375.5 gives 18.
    return w < 375 ? 14 : (w == 375 ? 16 : 18);
}

std::shared_ptr<ui::Button> buttonWithImgName(ui::ViewController&, const std::string& imageName, TapBlock block) {
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setImage(ui::Image::named(imageName), ui::ControlStateNormal);
    b->setFrame({0, 0, 40, 50});
    // The block is copied into the tap closure; an empty TapBlock makes taps do nothing.
    b->addTarget(
        [block](ui::Control&) {
            if (block) block();
        },
        ui::ControlEventTouchUpInside);
    return b;
}

void setLeftItemWithImage(ui::ViewController& vc, const std::string& imageName, TapBlock block) {
    auto b = buttonWithImgName(vc, imageName, std::move(block));
    // This shifts the image 20 points toward the bar's left edge inside the 40-point-wide button;
    // the right item below mirrors it.
    b->setImageEdgeInsets({0, -20, 0, 0});
    vc.navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(b));
}

void setRightItemWithImage(ui::ViewController& vc, const std::string& imageName, TapBlock block) {
    auto b = buttonWithImgName(vc, imageName, std::move(block));
    b->setImageEdgeInsets({0, 0, 0, -20});
    vc.navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(b));
}

namespace {

std::shared_ptr<ui::BarButtonItem> titleItem(const std::string& title, const ui::Color& color, TapBlock block) {
    auto item = ui::BarButtonItem::withTitle(title + " ", ui::BarButtonItemStyle::Done, [block](ui::BarButtonItem&) {
        if (block) block();
    });
    ui::TextAttributes attrs;
    attrs.font = ui::Font::systemFont(barItemTitleFontSize());
    attrs.foregroundColor = color;
    // The same attributes go on normal and highlighted, so pressing the item changes neither its
    // font nor its colour.
    item->setTitleTextAttributes(attrs, ui::ControlStateNormal);
    item->setTitleTextAttributes(attrs, ui::ControlStateHighlighted);
    return item;
}

}  // namespace

void setLeftItemWithTitle(ui::ViewController& vc, const std::string& title, TapBlock block) {
    vc.navigationItem().setLeftBarButtonItem(titleItem(title, ui::Color::black(), std::move(block)));
}

void setRightItemWithTitle(ui::ViewController& vc, const std::string& title, TapBlock block) {
    vc.navigationItem().setRightBarButtonItem(titleItem(title, ui::Color::black(), std::move(block)));
}

void setRightItemWithTitle(ui::ViewController& vc, const std::string& title, const ui::Color& color, TapBlock block) {
    vc.navigationItem().setRightBarButtonItem(titleItem(title, color, std::move(block)));
}

DemoViewController::DemoViewController() = default;

void DemoViewController::viewDidLoad() { ui::ViewController::viewDidLoad(); }

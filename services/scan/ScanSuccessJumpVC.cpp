/*
 * Builds a plain result screen: a white view, a navigation bar with a back button and a refresh
 * item, and two centred labels showing the code under a caption, but only when a bar code was set
 * before loading. Back pops according to comeFromVC, and the refresh item calls an action whose
 * body is empty.
 */
#include "services/scan/ScanSuccessJumpVC.h"

#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

void ScanSuccessJumpVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::white());
    setupNavigationItem();
    if (jump_bar_code) setupLabel();
}

void ScanSuccessJumpVC::setupNavigationItem() {
    auto back = ui::Button::create(ui::ButtonType::Custom);
    back->setTitle("back", ui::ControlStateNormal);
    back->setTitleColor(ui::Color::rgb255(21, 126, 251), ui::ControlStateNormal);
    back->sizeToFit();
    // Both bar-button callbacks hold this controller weakly, so a tap after the controller is gone
    // does nothing.
    std::weak_ptr<ScanSuccessJumpVC> weak = std::static_pointer_cast<ScanSuccessJumpVC>(shared_from_this());
    back->addTarget(
        [weak](ui::Control&) {
            if (auto vc = weak.lock()) vc->left_BarButtonItemAction();
        },
        ui::ControlEventTouchUpInside);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(back));
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle("刷新", ui::BarButtonItemStyle::Plain,
                                                                        [weak](ui::BarButtonItem&) {
                                                                            if (auto vc = weak.lock())
                                                                                vc->right_BarButtonItemAction();
                                                                        }));
}

void ScanSuccessJumpVC::setupLabel() {
    // The width is read once here, and the labels sit in fixed rows at y 200 and 230.
    const double w = view()->bounds().size.width;
    auto title = std::make_shared<ui::Label>();
    title->setFrame({0, 200, w, 30});
    title->setText("您扫描的条形码结果如下： ");
    title->setTextColor(ui::Color::rgba(1, 0, 0));
    title->setTextAlignment(ui::TextAlignment::Center);
    view()->addSubview(title);

    auto result = std::make_shared<ui::Label>();
    result->setFrame({0, 230, w, 30});
    result->setText(jump_bar_code.value_or(""));
    result->setTextAlignment(ui::TextAlignment::Center);
    view()->addSubview(result);
}

void ScanSuccessJumpVC::left_BarButtonItemAction() {
    auto nav = navigationController();
    if (!nav) return;
    // Only 0 pops a single screen; every other value pops to the root. Without a navigation
    // controller the tap does nothing.
    if (comeFromVC == 0)
        nav->popViewController(true);
    else
        nav->popToRootViewController(true);
}

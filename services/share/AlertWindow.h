#pragma once

#include <memory>
#include <variant>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

// A process-wide overlay window at alert level that shows one view or one view
// controller above the app, sliding in from the screen edge, and hands the key window
// back to the application's first window when it hides.
class AlertWindow : public ui::Window {
public:
    using Content = std::variant<std::monostate, std::shared_ptr<ui::View>, std::shared_ptr<ui::ViewController>>;

    static const std::shared_ptr<AlertWindow>& sharedInstance();
    AlertWindow();
    std::string className() const override { return "AlertWindow"; }

    void showWithView(std::shared_ptr<ui::View> view, bool animated);
    void showWithViewController(std::shared_ptr<ui::ViewController> vc, bool animated);
    void showCommonHandleWithContent(const Content& content, bool animated);
    void hideAnimated(bool animated);
    void hideCommonHandle();
    void resetFrameForWindowHide();
    bool isVisible() const { return visible_; }

private:
    bool visible_ = false;
    // Counts shows and hides: an animation's completion acts only while nothing newer began.
    unsigned long long generation_ = 0;
};

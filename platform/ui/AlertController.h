#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {

enum class AlertActionStyle { Default, Cancel, Destructive };
enum class AlertControllerStyle { ActionSheet, Alert };

class AlertAction {
public:
    using Handler = std::function<void(AlertAction&)>;
    static std::shared_ptr<AlertAction> create(const std::string& title, AlertActionStyle style, Handler handler = {});
    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    const Handler& handler() const { return handler_; }

private:
    std::string title_;
    AlertActionStyle style_ = AlertActionStyle::Default;
    bool enabled_ = true;
    Handler handler_;
};

// An alert or action sheet, presented like any controller (over the full screen).
// A tap on an action dismisses it and then runs the action's handler.
class AlertController : public ViewController {
public:
    static std::shared_ptr<AlertController> create(std::optional<std::string> title, std::optional<std::string> message,
                                                   AlertControllerStyle style);
    std::string className() const override { return "AlertController"; }

    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> m) { message_ = std::move(m); }
    std::optional<std::string> alertTitle() const { return alertTitle_; }
    AlertControllerStyle preferredStyle() const { return style_; }
    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    void addTextField(std::function<void(TextField&)> configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // A user tap on an action (by index or title); false when there is none or it is off.
    bool tapAction(std::size_t index);
    bool tapActionTitled(const std::string& title);
    // The button shown for an action.
    std::shared_ptr<Button> buttonForAction(std::size_t index) const;

    void loadView() override;

private:
    std::optional<std::string> alertTitle_, message_;
    AlertControllerStyle style_ = AlertControllerStyle::Alert;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> textFields_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

class TaggedAlertView;

class TaggedAlertViewDelegate {
public:
    virtual ~TaggedAlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(TaggedAlertView&, long) {}
    virtual void didDismissWithButtonIndex(TaggedAlertView&, long) {}
};

// The older alert view: a tag, a delegate told which button was tapped, buttons
// indexed cancel first, then the others in order. Shown in a window at alert level.
class TaggedAlertView : public View {
public:
    TaggedAlertView(std::optional<std::string> title, std::optional<std::string> message,
                    std::weak_ptr<TaggedAlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
                    std::vector<std::string> otherButtonTitles);
    std::string className() const override { return "TaggedAlertView"; }

    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    long numberOfButtons() const { return long(buttons_.size()); }
    long cancelButtonIndex() const { return cancelIndex_; }
    long firstOtherButtonIndex() const;
    std::string buttonTitleAtIndex(long i) const;
    long addButtonWithTitle(const std::string& title);
    void setDelegate(std::weak_ptr<TaggedAlertViewDelegate> d) { delegate_ = std::move(d); }

    void show();
    bool isVisible() const;
    // A user tap on a button: the delegate hears of it, then the alert goes away.
    void clickButtonAtIndex(long i);
    virtual void dismissWithClickedButtonIndex(long i, bool animated);
    // Alerts on screen now, oldest first.
    static std::vector<std::shared_ptr<TaggedAlertView>> visibleAlertViews();

private:
    void build();
    std::optional<std::string> title_, message_;
    std::weak_ptr<TaggedAlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    std::shared_ptr<Window> window_;
};

}  // namespace ui

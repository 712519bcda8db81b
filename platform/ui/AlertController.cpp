/*
 * Lays out two kinds of alert as a white card. AlertController is a view controller: it holds
 * AlertAction objects and text fields and builds its card when its view is loaded. TaggedAlertView
 * is a view shown in its own alert-level window; it reports taps by button index to a weakly held
 * delegate. Both use buildCard, which stacks labels, fields and 44-point buttons from the top down
 * and then places the card. Button targets hold their owner weakly, and tap methods hold a strong
 * reference while handlers run. Shown TaggedAlertViews are listed as weak pointers in one static
 * vector.
 */
#include "platform/ui/AlertController.h"

#include <algorithm>

#include "platform/ui/Window.h"

namespace ui {

namespace {

std::shared_ptr<Label> makeLabel(const std::string& text, const Font& font, const Color& color) {
    auto l = std::make_shared<Label>();
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(TextAlignment::Center);
    // Zero lines means no line limit, so the label's height comes entirely from the frame measured
    // for it.
    l->setNumberOfLines(0);
    return l;
}

// Lays title, message, fields and buttons in a white card, centred (alert) or at the
// bottom (sheet). Returns the buttons.
std::vector<std::shared_ptr<Button>> buildCard(View& root, const std::optional<std::string>& title,
                                               const std::optional<std::string>& message,
                                               const std::vector<std::shared_ptr<TextField>>& fields,
                                               const std::vector<std::pair<std::string, AlertActionStyle>>& actions,
                                               bool sheet) {
    Rect b = root.bounds();
    // A sheet leaves an 8-point margin on each side (x is 8 below); an alert is a fixed 270 wide.
    double width = sheet ? b.width() - 16 : 270;
    auto card = std::make_shared<View>();
    card->setBackgroundColor(Color::white());
    card->layer().setCornerRadius(13);
    card->setClipsToBounds(true);
    // A card without title, message or fields starts with its first button: no empty row.
    const bool header = (title && !title->empty()) || (message && !message->empty()) || !fields.empty();
    double y = header ? 20 : 0;
    double inner = width - 32;
    if (title && !title->empty()) {
        auto l = makeLabel(*title, Font::boldSystemFont(17), Color::black());
        // Text is measured at the inner width, the card width less 16 on each side, so the frame
        // fits its wrapped lines.
        Size s = measureText(*title, l->font(), inner);
        l->setFrame({16, y, inner, s.height});
        card->addSubview(l);
        // The title gets 4 points of space below it before the message.
        y += s.height + 4;
    }
    if (message && !message->empty()) {
        auto l = makeLabel(*message, Font::systemFont(13), Color::black());
        Size s = measureText(*message, l->font(), inner);
        l->setFrame({16, y, inner, s.height});
        card->addSubview(l);
        y += s.height;
    }
    for (auto& f : fields) {
        // Each field has 8 points above it and is 25 tall.
        y += 8;
        f->setFrame({16, y, inner, 25});
        f->setBorderStyle(TextBorderStyle::Line);
        card->addSubview(f);
        y += 25;
    }
    // With a header there are 20 points of margin above the header and 20 below it. For example, a
    // 21-point title gives 20 + 21 + 4 + 20 = 65 for the top of the first button.
    if (header) y += 20;
    std::vector<std::shared_ptr<Button>> buttons;
    // Exactly two actions in an alert sit side by side; a sheet always stacks them.
    bool sideBySide = !sheet && actions.size() == 2;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        auto btn = std::make_shared<Button>(ButtonType::System);
        btn->setTitle(actions[i].first, ControlStateNormal);
        const auto style = actions[i].second;
        btn->titleLabel()->setFont(style == AlertActionStyle::Cancel ? Font::boldSystemFont(17) : Font::systemFont(17));
        btn->setTitleColor(style == AlertActionStyle::Destructive ? Color::rgba(1, 0.23, 0.19) : Color::systemBlue(),
                           ControlStateNormal);
        auto line = std::make_shared<View>();
        line->setBackgroundColor(Color::grey(0.8));
        if (sideBySide) {
            // The two halves share one y, so y is not advanced here; the row height is added once
            // after the loop.
            btn->setFrame({i == 0 ? 0 : width / 2, y, width / 2, 44});
            // Each button has a 0.5-point hairline along its top edge.
            line->setFrame({0, y, width, 0.5});
            if (i == 1) {
                // A vertical hairline between the two halves is added once, with the second
                // button.
                auto v = std::make_shared<View>(Rect{width / 2, y, 0.5, 44});
                v->setBackgroundColor(Color::grey(0.8));
                card->addSubview(v);
            }
        } else {
            btn->setFrame({0, y, width, 44});
            line->setFrame({0, y, width, 0.5});
            y += 44;
        }
        card->addSubview(line);
        card->addSubview(btn);
        buttons.push_back(btn);
    }
    if (sideBySide) y += 44;
    if (sheet) {
        // A sheet sits 8 points above the bottom safe-area inset; an alert is centred both ways.
        // In the example, two side-by-side buttons end the card at 65 + 44 = 109.
        card->setFrame({8, b.height() - y - 8 - root.safeAreaInsets().bottom, width, y});
    } else {
        card->setFrame({(b.width() - width) / 2, (b.height() - y) / 2, width, y});
    }
    root.addSubview(card);
    return buttons;
}

}  // namespace

std::shared_ptr<AlertAction> AlertAction::create(const std::string& title, AlertActionStyle style, Handler handler) {
    auto a = std::make_shared<AlertAction>();
    a->title_ = title;
    a->style_ = style;
    a->handler_ = std::move(handler);
    return a;
}

std::shared_ptr<AlertController> AlertController::create(std::optional<std::string> title,
                                                         std::optional<std::string> message,
                                                         AlertControllerStyle style) {
    auto a = std::make_shared<AlertController>();
    a->alertTitle_ = std::move(title);
    a->message_ = std::move(message);
    a->style_ = style;
    a->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    if (a->alertTitle_) a->setTitle(*a->alertTitle_);
    return a;
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    // Null actions are dropped, so an action's index counts only the non-null ones added before
    // it.
    if (action) actions_.push_back(std::move(action));
}

void AlertController::addTextField(std::function<void(TextField&)> configure) {
    auto f = std::make_shared<TextField>();
    f->setFont(Font::systemFont(13));
    if (configure) configure(*f);
    textFields_.push_back(f);
}

void AlertController::loadView() {
    const auto& p = mainScreenProfile();
    auto root = std::make_shared<View>(Rect{0, 0, p.width, p.height});
    // The root covers the whole screen with 40% black behind the card.
    root->setBackgroundColor(Color::black(0.4));
    // Cancel goes last in a sheet, as the platform shows it.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < actions_.size(); ++i) order.push_back(i);
    if (style_ == AlertControllerStyle::ActionSheet) {
        // stable_partition keeps the original order within each group: [Cancel, Delete, Share]
        // shows as [Delete, Share, Cancel].
        std::stable_partition(order.begin(), order.end(),
                              [&](std::size_t i) { return actions_[i]->style() != AlertActionStyle::Cancel; });
    }
    std::vector<std::pair<std::string, AlertActionStyle>> shown;
    for (std::size_t i : order) shown.push_back({actions_[i]->title(), actions_[i]->style()});
    auto built = buildCard(*root, alertTitle_, message_, textFields_, shown, style_ == AlertControllerStyle::ActionSheet);
    // buttons_ is indexed by action, not by display position; built[k] belongs to action order[k].
    buttons_.assign(actions_.size(), nullptr);
    for (std::size_t k = 0; k < order.size(); ++k) {
        std::size_t index = order[k];
        buttons_[index] = built[k];
        // Held weakly so that the target closure, owned through the view and its button, does not
        // keep the controller alive.
        std::weak_ptr<ViewController> weak = weak_from_this();
        // The enabled state is copied once, at load; tapAction checks isEnabled again on each tap.
        built[k]->setEnabled(actions_[index]->isEnabled());
        built[k]->addTarget(
            [weak, index](Control&) {
                if (auto self = weak.lock()) static_cast<AlertController*>(self.get())->tapAction(index);
            },
            ControlEventTouchUpInside);
    }
    setView(root);
}

std::shared_ptr<Button> AlertController::buttonForAction(std::size_t index) const {
    // Gives null before loadView has run and for indexes that are out of range.
    return index < buttons_.size() ? buttons_[index] : nullptr;
}

bool AlertController::tapAction(std::size_t index) {
    // A disabled or unknown action runs no handler and reports false.
    if (index >= actions_.size() || !actions_[index]->isEnabled()) return false;
    auto action = actions_[index];
    // keep holds the controller until this returns, in case dismissal drops its last other
    // reference.
    auto keep = shared_from_this();
    auto run = [action] {
        if (action->handler()) action->handler()(*action);
    };
    // When presented, the handler runs as the completion of the dismissal; otherwise it runs at
    // once.
    if (presentingViewController()) {
        dismissViewController(true, run);
    } else {
        run();
    }
    return true;
}

bool AlertController::tapActionTitled(const std::string& title) {
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        // When titles repeat, the first matching action is the one tapped.
        if (actions_[i]->title() == title) return tapAction(i);
    }
    return false;
}

// ---- TaggedAlertView ---------------------------------------------------------------

namespace {
std::vector<std::weak_ptr<TaggedAlertView>>& shownAlerts() {
    // Weak entries, so this list never keeps an alert alive.
    static std::vector<std::weak_ptr<TaggedAlertView>> list;
    return list;
}
}  // namespace

TaggedAlertView::TaggedAlertView(std::optional<std::string> title, std::optional<std::string> message,
                                 std::weak_ptr<TaggedAlertViewDelegate> delegate,
                                 std::optional<std::string> cancelButtonTitle, std::vector<std::string> others)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
    // With a cancel title it takes index 0 and the other titles start at 1; without one, they
    // start at 0.
    if (cancelButtonTitle) {
        buttons_.push_back(*cancelButtonTitle);
        cancelIndex_ = 0;
    }
    for (auto& o : others) buttons_.push_back(o);
    setBackgroundColor(Color::black(0.4));
}

long TaggedAlertView::firstOtherButtonIndex() const {
    // With a cancel and two others the answer is 1. With only a cancel it is -1, since index 1
    // does not exist.
    long first = cancelIndex_ == 0 ? 1 : 0;
    return first < long(buttons_.size()) ? first : -1;
}

std::string TaggedAlertView::buttonTitleAtIndex(long i) const {
    // Any index out of range, negative included, gives an empty title.
    return i >= 0 && i < long(buttons_.size()) ? buttons_[std::size_t(i)] : std::string();
}

long TaggedAlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    // The new button appears only when build runs again; show calls build once.
    return long(buttons_.size()) - 1;
}

void TaggedAlertView::build() {
    // The subviews are copied first because removing them changes the view's list. A rebuild
    // replaces any earlier card.
    auto subs = subviews();
    for (auto& s : subs) s->removeFromSuperview();
    std::vector<std::pair<std::string, AlertActionStyle>> shown;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // The cancel button gets the Cancel style, which buildCard sets in bold.
        shown.push_back({buttons_[i], long(i) == cancelIndex_ ? AlertActionStyle::Cancel : AlertActionStyle::Default});
    }
    auto built = buildCard(*this, title_, message_, {}, shown, false);
    for (std::size_t i = 0; i < built.size(); ++i) {
        std::weak_ptr<View> weak = weak_from_this();
        // Nothing reorders the buttons here, so the display position is also the index in
        // buttons_.
        long index = long(i);
        built[i]->addTarget(
            [weak, index](Control&) {
                if (auto self = weak.lock()) static_cast<TaggedAlertView*>(self.get())->clickButtonAtIndex(index);
            },
            ControlEventTouchUpInside);
    }
}

void TaggedAlertView::show() {
    // A second show while visible does nothing.
    if (window_) return;
    window_ = Window::create();
    window_->setWindowLevel(kWindowLevelAlert);
    setFrame(window_->bounds());
    build();
    window_->addSubview(shared_from_this());
    window_->setHidden(false);
    // The view owns a strong reference through the window; the list keeps only a weak one.
    shownAlerts().push_back(std::static_pointer_cast<TaggedAlertView>(shared_from_this()));
}

bool TaggedAlertView::isVisible() const { return window_ != nullptr; }

void TaggedAlertView::clickButtonAtIndex(long i) {
    auto keep = shared_from_this();
    // The delegate hears of the click before the dismissal. keep holds this view alive if the
    // delegate drops its last reference.
    if (auto d = delegate_.lock()) d->clickedButtonAtIndex(*this, i);
    dismissWithClickedButtonIndex(i, true);
}

void TaggedAlertView::dismissWithClickedButtonIndex(long i, bool) {
    // An alert that is not shown does nothing and sends no delegate call.
    if (!window_) return;
    auto keep = std::static_pointer_cast<TaggedAlertView>(shared_from_this());
    removeFromSuperview();
    window_.reset();
    auto& list = shownAlerts();
    // The pass removes this alert and any expired entries.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](auto& w) {
                                  auto s = w.lock();
                                  return !s || s == keep;
                              }),
               list.end());
    // The window is already gone when this call is made, so isVisible reports false inside it.
    if (auto d = delegate_.lock()) d->didDismissWithButtonIndex(*this, i);
}

std::vector<std::shared_ptr<TaggedAlertView>> TaggedAlertView::visibleAlertViews() {
    std::vector<std::shared_ptr<TaggedAlertView>> out;
    for (auto& w : shownAlerts()) {
        // Only alerts still alive are returned.
        if (auto s = w.lock()) out.push_back(s);
    }
    return out;
}

}  // namespace ui

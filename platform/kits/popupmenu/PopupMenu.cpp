/*
 * Shows a list of tappable rows under an anchor view, inside a clear overlay that covers the
 * anchor's window. showRelyOnView builds the rows, places the menu under the anchor and adds it,
 * inside the overlay, to the window. A tap on a row goes to selectRowAtIndex, and a tap on the
 * overlay dismisses the menu when the configuration allows. The menu points to the overlay only
 * weakly, and dismiss removes the overlay, taking the menu with it.
 */
#include "platform/kits/popupmenu/PopupMenu.h"

#include <algorithm>

#include "platform/ui/Window.h"

namespace popupmenu {

namespace {

// Covers the window; a touch that reaches it is outside the menu.
class Overlay : public ui::View {
public:
    explicit Overlay(const ui::Rect& frame) : ui::View(frame) {}
    std::string className() const override { return "PopupMenuOverlay"; }
    bool handleTap(ui::Point) override {
        if (onTouchOutside) onTouchOutside();
        return true;
    }
    std::function<void()> onTouchOutside;
};

}  // namespace

PopupMenu::PopupMenu(std::vector<PopupMenuAction> actions, PopupMenuConfiguration configuration)
    : actions_(std::move(actions)), configuration_(std::move(configuration)) {}

std::shared_ptr<PopupMenu> PopupMenu::showRelyOnView(const std::shared_ptr<ui::View>& anchor,
                                                     std::vector<PopupMenuAction> actions,
                                                     PopupMenuConfiguration configuration) {
    auto menu = std::make_shared<PopupMenu>(std::move(actions), std::move(configuration));
    ui::Window* window = anchor ? anchor->window() : nullptr;
    // Without an anchor in a window, the menu comes back unbuilt and unshown.
    if (!window) return menu;
    // Rows capture shared_from_this, so building waits until the shared pointer exists.
    menu->build();

    auto overlay = std::make_shared<Overlay>(window->bounds());
    overlay->setBackgroundColor(ui::Color::clear());
    // Weak, so the overlay's handler does not keep the menu alive.
    std::weak_ptr<PopupMenu> weak = menu;
    overlay->onTouchOutside = [weak] {
        auto m = weak.lock();
        if (m && m->configuration_.dismissOnTouchOutside) m->dismiss();
    };

    const auto& c = menu->configuration_;
    ui::Rect a = anchor->convertRectToView(anchor->bounds(), nullptr);
    std::size_t shown = std::min<std::size_t>(menu->actions_.size(), static_cast<std::size_t>(std::max(0, c.maxVisibleRows)));
    double height = static_cast<double>(shown) * c.rowHeight;
    double x = a.midX() - c.menuWidth / 2;
    // Centered under the anchor, then kept inside the window: anchor midX 300 and width 200 in a
    // 320-wide window give 200, clamped to 120; a menu wider than the window starts at 0.
    x = std::max(0.0, std::min(x, window->bounds().width() - c.menuWidth));
    menu->setFrame(ui::Rect(x, a.maxY() + c.offset, c.menuWidth, height));
    overlay->addSubview(menu);
    window->addSubview(overlay);
    menu->overlay_ = overlay;
    return menu;
}

void PopupMenu::build() {
    const auto& c = configuration_;
    setBackgroundColor(c.menuColor);
    setClipsToBounds(true);
    layer().setCornerRadius(4);
    // A negative maxVisibleRows shows no rows, and actions past the limit get no row.
    std::size_t shown = std::min<std::size_t>(actions_.size(), static_cast<std::size_t>(std::max(0, c.maxVisibleRows)));
    for (std::size_t i = 0; i < shown; ++i) {
        auto row = ui::Button::create();
        row->setFrame(ui::Rect(0, static_cast<double>(i) * c.rowHeight, c.menuWidth, c.rowHeight));
        row->setTitle(actions_[i].title, ui::ControlStateNormal);
        row->setTitleColor(c.textColor, ui::ControlStateNormal);
        row->titleLabel()->setFont(c.textFont);
        if (actions_[i].image) row->setImage(actions_[i].image, ui::ControlStateNormal);
        std::weak_ptr<PopupMenu> weak = std::static_pointer_cast<PopupMenu>(shared_from_this());
        row->addTarget(
            [weak, i](ui::Control&) {
                if (auto m = weak.lock()) m->selectRowAtIndex(i);
            },
            ui::ControlEventTouchUpInside);
        addSubview(row);
        rows_.push_back(row);
        if (i + 1 < shown) {
            auto line = std::make_shared<ui::View>(
                ui::Rect(0, static_cast<double>(i + 1) * c.rowHeight - 0.5, c.menuWidth, 0.5));
            line->setBackgroundColor(c.separatorColor);
            addSubview(line);
        }
    }
}

bool PopupMenu::isShowing() const { return !overlay_.expired() && superview() != nullptr; }

void PopupMenu::dismiss() {
    auto overlay = overlay_.lock();
    // Cleared first so that isShowing turns false and a second dismiss does nothing.
    overlay_.reset();
    if (overlay) overlay->removeFromSuperview();
}

void PopupMenu::selectRowAtIndex(std::size_t index) {
    if (index >= actions_.size()) return;
    // Keeps the menu (and the handler's captures) alive while the handler runs.
    auto self = shared_from_this();
    auto handler = actions_[index].handler;
    if (configuration_.dismissOnSelected) dismiss();
    if (handler) handler();
}

}  // namespace popupmenu

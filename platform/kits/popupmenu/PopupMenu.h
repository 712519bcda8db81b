#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace popupmenu {

// One row of a menu.
struct PopupMenuAction {
    std::string title;
    std::shared_ptr<ui::Image> image;
    std::function<void()> handler;
};

struct PopupMenuConfiguration {
    double menuWidth = 120;
    ui::Color menuColor = ui::Color::white();
    ui::Color separatorColor = ui::Color::lightGray();
    ui::Color textColor = ui::Color::darkGray();
    ui::Font textFont = ui::Font::systemFont(14);
    double rowHeight = 44;
    // Rows beyond this are not shown.
    int maxVisibleRows = 5;
    // Gap between the anchor's bottom edge and the menu.
    double offset = 0;
    bool dismissOnSelected = true;
    bool dismissOnTouchOutside = true;
};

// A menu of rows laid over the anchor's window, under the anchor (centred on it, kept
// inside the window). An invisible layer over the window catches touches outside the
// menu. The menu holds its actions (and what their handlers hold) until it is gone.
class PopupMenu : public ui::View {
public:
    static std::shared_ptr<PopupMenu> showRelyOnView(const std::shared_ptr<ui::View>& anchor,
                                                     std::vector<PopupMenuAction> actions,
                                                     PopupMenuConfiguration configuration = {});
    PopupMenu(std::vector<PopupMenuAction> actions, PopupMenuConfiguration configuration);
    std::string className() const override { return "PopupMenu"; }

    void dismiss();
    bool isShowing() const;
    const PopupMenuConfiguration& configuration() const { return configuration_; }
    const std::vector<PopupMenuAction>& actions() const { return actions_; }
    // The row buttons, top to bottom (only the shown ones).
    const std::vector<std::shared_ptr<ui::Button>>& rowButtons() const { return rows_; }
    // What a tap on a row does.
    void selectRowAtIndex(std::size_t index);

private:
    void build();
    std::vector<PopupMenuAction> actions_;
    PopupMenuConfiguration configuration_;
    std::vector<std::shared_ptr<ui::Button>> rows_;
    std::weak_ptr<ui::View> overlay_;
};

}  // namespace popupmenu

/*
 * Drives a text field with a drop-down table of school records. setItems replaces the rows and
 * either opens or collapses the table. tblView makes that table lazily, with the menu itself as
 * data source and delegate. The table lies on the menu's superview, not inside the menu, so the
 * menu needs shared ownership before the table is made and a superview before the list can show. A
 * row tap writes the row's full_name into the field, copies the matching id into the view's tag,
 * collapses the list and reports the index to the weakly held delegate.
 */
#include "login/DropMenu.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "login/SchoolModel.h"
#include "session/LoginRecords.h"

DropMenu::DropMenu() { setUp(); }

DropMenu::DropMenu(const ui::Rect& frame) : ui::View(frame) { setUp(); }

// Shared by both constructors. The field is sized from the given frame, 20 in from each side (a
// 300-wide frame gives a 260-wide field); layoutSubviews sizes it again from the bounds.
void DropMenu::setUp() {
    selectedIndex_ = -1;
    itemTextAlignment_ = ui::TextAlignment::Left;
    if (!textField_) {
        textField_ = std::make_shared<ui::TextField>();
        textField_->setFrame(ui::Rect(20, 0, frame().width() - 40, frame().height()));
        textField_->setTextAlignment(ui::TextAlignment::Left);
        addSubview(textField_);
    }
}

void DropMenu::setItemHeight(double h) {
    // Zero is ignored, so the open list's height (itemHeight times rows) never becomes zero
    // through this setter.
    if (h != 0) itemHeight_ = h;
}

void DropMenu::setItemBackground(std::optional<ui::Color> c) {
    if (c) itemBackground_ = *c;
}

void DropMenu::setItemTextColor(std::optional<ui::Color> c) {
    if (c) itemTextColor_ = *c;
}

void DropMenu::setItemsFont(std::optional<ui::Font> f) {
    if (f) itemsFont_ = *f;
}

void DropMenu::setItems(std::vector<nlohmann::json> items) {
    items_ = std::move(items);
    // Collapsing also removes the superview's overlay and calls didHide, even when the list was
    // never shown.
    if (!items_.empty()) showTableView();
    else collapseTableView();
    // Reloads on both paths; on the collapse path this clears rows left over from the previous
    // items.
    tblView()->reloadData();
}

const std::shared_ptr<ui::TableView>& DropMenu::tblView() {
    if (!tblView_) {
        tblView_ = std::make_shared<ui::TableView>(frame(), ui::TableViewStyle::Plain);
        tblView_->registerCell("cell", [] { return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default); });
        // Aliasing pointers: the data source and delegate share ownership of the whole menu while
        // pointing at the base the table expects.
        auto self = std::static_pointer_cast<DropMenu>(shared_from_this());
        tblView_->setDataSource(std::shared_ptr<ui::TableViewDataSource>(self, static_cast<ui::TableViewDataSource*>(this)));
        tblView_->setDelegate(std::shared_ptr<ui::TableViewDelegate>(self, static_cast<ui::TableViewDelegate*>(this)));
    }
    return tblView_;
}

bool DropMenu::becomeFirstResponder() { return textField_->becomeFirstResponder(); }

void DropMenu::layoutSubviews() {
    ui::View::layoutSubviews();
    textField_->setFrame(ui::Rect(20, 0, bounds().width() - 40, bounds().height()));
    // The placeholder and font are applied on every layout pass, so a placeholder set later shows
    // at the next layout.
    if (placeholder_) textField_->setPlaceholder(*placeholder_);
    textField_->setFont(ui::Font::systemFont(13));
    // This also makes the table on the first layout pass if setItems has not made it yet.
    auto& table = tblView();
    table->setBackgroundColor(itemBackground_);
    table->layer().setBorderWidth(0.5);
    table->layer().setBorderColor(ui::Color::rgb255(221, 221, 221));
    table->layer().setCornerRadius(3);
}

void DropMenu::showTableView() {
    auto& table = tblView();
    // Capped at five rows. Example: 8 items at height 44 give 220 points, and 3 items give 132.
    const double rows = double(std::min<std::size_t>(items_.size(), 5));
    const double height = itemHeight_ * rows;
    // Removing and re-adding the table puts it on top even when it is already there. Without a
    // superview, the table stays detached but still gets its frame.
    table->removeFromSuperview();
    if (auto* parent = superview()) {
        // Added last, so the list lies above the field's siblings.
        parent->addSubview(table);
    }
    table->reloadData();
    const ui::Rect f = frame();
    // Opening downward, the list starts 5 below the field's bottom; opening upward, its bottom
    // ends 5 above the field's top. Example: a field at y 100 and 40 high with a 132-high list
    // gives y 145 downward and y -37 upward.
    table->setFrame(ui::Rect(f.x(), directionDown_ ? f.maxY() + 5 : f.y() - 5 - height, f.width(), height));
    // Reloaded again after the frame changes, so the rows drawn match the new height.
    table->reloadData();
    if (auto d = delegate_.lock()) d->didShow(*this);
}

void DropMenu::collapseTableView() {
    const ui::Rect f = frame();
    // Collapsed upward, the zero-high list sits at the field's top edge rather than 5 above it.
    tblView()->setFrame(ui::Rect(f.x(), directionDown_ ? f.maxY() + 5 : f.y(), f.width(), 0));
    if (auto* parent = superview()) {
        // The overlay is removed only when it is a direct child of the superview.
        if (auto overlay = parent->viewWithTag(kOverlayTag); overlay && overlay->superview() == parent)
            overlay->removeFromSuperview();
    }
    if (auto d = delegate_.lock()) d->didHide(*this);
}

long DropMenu::numberOfRowsInSection(ui::TableView&, long) { return long(items_.size()); }

std::shared_ptr<ui::TableViewCell> DropMenu::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath p) {
    auto cell = table.dequeueReusableCell("cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    std::optional<std::string> name;
    // A row that is not an object, or lacks full_name, shows empty text.
    if (p.row >= 0 && std::size_t(p.row) < items_.size() && items_[std::size_t(p.row)].is_object()) {
        auto it = items_[std::size_t(p.row)].find("full_name");
        if (it != items_[std::size_t(p.row)].end()) name = SchoolModel::textOf(*it);
    }
    cell->textLabel()->setText(name.value_or(""));
    cell->textLabel()->setTextAlignment(itemTextAlignment_);
    cell->textLabel()->setFont(itemsFont_);
    cell->textLabel()->setTextColor(itemTextColor_);
    cell->setBackgroundColor(itemBackground_);
    cell->setTintColor(tintColor());
    return cell;
}

void DropMenu::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath p) {
    // Out-of-range rows are ignored before selectedIndex_ changes.
    if (p.row < 0 || std::size_t(p.row) >= items_.size()) return;
    selectedIndex_ = std::int32_t(p.row);
    const auto& item = items_[std::size_t(p.row)];
    std::optional<std::string> name;
    if (item.is_object() && item.contains("full_name")) name = SchoolModel::textOf(item["full_name"]);
    textField_->setText(name.value_or(""));
    // An id list shorter than the rows leaves the tag as it is.
    if (!itemsIDs_.empty() && std::size_t(selectedIndex_) < itemsIDs_.size()) {
        const auto& id = itemsIDs_[std::size_t(selectedIndex_)];
        if (id.is_number()) {
            // Saturated: an id beyond the tag's range (or a fraction) must not be undefined.
            setTag(records::integerValue(id));
        } else if (id.is_string()) {
            // strtoll reads only leading digits: "42abc" gives 42 and a non-numeric string gives
            // 0. The clamp turns "99999999999" into 2147483647.
            const long long n = std::strtoll(id.get_ref<const std::string&>().c_str(), nullptr, 10);
            setTag(int(std::clamp<long long>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
        }
    }
    // The list collapses before the delegate hears of the choice, so didHide comes first and
    // didSelectItem sees the field and tag already updated.
    collapseTableView();
    if (auto d = delegate_.lock()) d->didSelectItem(*this, selectedIndex_);
}

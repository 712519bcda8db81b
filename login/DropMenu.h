#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

class DropMenu;

// Events of a drop-down list; each is optional.
class DropMenuDelegate {
public:
    virtual ~DropMenuDelegate() = default;
    virtual void didShow(DropMenu&) {}
    virtual void didHide(DropMenu&) {}
    virtual void didSelectItem(DropMenu&, std::int32_t /*index*/) {}
};

// A text field with a list of schools that drops down below it (or opens above it) when
// it is handed items, and reports the chosen row. The list lies on the field's
// superview, above the field's siblings, at most five rows high. Main thread.
class DropMenu : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Tag of a view on the superview that closing the list removes.
    static constexpr int kOverlayTag = 99121;

    DropMenu();
    explicit DropMenu(const ui::Rect& frame);
    std::string className() const override { return "DropMenu"; }

    std::weak_ptr<DropMenuDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<DropMenuDelegate> d) { delegate_ = std::move(d); }
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> p) { placeholder_ = std::move(p); }
    double itemHeight() const { return itemHeight_; }
    // 0 keeps the current height.
    void setItemHeight(double h);
    const ui::Color& itemBackground() const { return itemBackground_; }
    void setItemBackground(std::optional<ui::Color> c);
    const ui::Color& itemTextColor() const { return itemTextColor_; }
    void setItemTextColor(std::optional<ui::Color> c);
    const ui::Font& itemsFont() const { return itemsFont_; }
    void setItemsFont(std::optional<ui::Font> f);
    bool DirectionDown() const { return directionDown_; }
    void setDirectionDown(bool d) { directionDown_ = d; }
    ui::TextAlignment itemTextAlignment() const { return itemTextAlignment_; }
    void setItemTextAlignment(ui::TextAlignment a) { itemTextAlignment_ = a; }
    // Rows: records, each shown by its "full_name". Any rows open the list; none close it.
    const std::vector<nlohmann::json>& items() const { return items_; }
    void setItems(std::vector<nlohmann::json> items);
    // Optional ids, one per row, each read as an integer into the view's tag on a choice.
    const std::vector<nlohmann::json>& itemsIDs() const { return itemsIDs_; }
    void setItemsIDs(std::vector<nlohmann::json> ids) { itemsIDs_ = std::move(ids); }
    const std::shared_ptr<ui::TextField>& textField() const { return textField_; }
    void setTextField(std::shared_ptr<ui::TextField> f) { textField_ = std::move(f); }

    std::int32_t selectedIndex() const { return selectedIndex_; }
    // The list's table, made once and kept for the menu's life.
    const std::shared_ptr<ui::TableView>& tblView();

    bool becomeFirstResponder();
    void showTableView();
    void collapseTableView();

    void layoutSubviews() override;
    long numberOfRowsInSection(ui::TableView&, long) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath p) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return itemHeight_; }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath p) override;

private:
    void setUp();
    std::weak_ptr<DropMenuDelegate> delegate_;
    std::optional<std::string> placeholder_;
    double itemHeight_ = 44;
    ui::Color itemBackground_ = ui::Color::white();
    ui::Color itemTextColor_ = ui::Color::black();
    ui::Font itemsFont_ = ui::Font::systemFont(14);
    bool directionDown_ = true;
    ui::TextAlignment itemTextAlignment_ = ui::TextAlignment::Left;
    std::vector<nlohmann::json> items_;
    std::vector<nlohmann::json> itemsIDs_;
    std::shared_ptr<ui::TextField> textField_;
    std::int32_t selectedIndex_ = -1;
    std::shared_ptr<ui::TableView> tblView_;
};

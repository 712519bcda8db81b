#pragma once

// The scene the drawing benchmarks share: rows of a card holding an icon, a title label and
// a text button, placed by constraints the way the login screen places its labels and
// buttons (edges to the card, centred vertically, the texts at their own measured size). A
// screen holds 15 rows; further rows are laid over them from the top again, so the work
// grows with the views while the picture stays one screen. The bare side draws the same
// shapes and texts with cairo and pango, measuring each text to place it, as a program
// without a view system would.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Window.h"

namespace benchscene {

constexpr double kWidth = 375, kHeight = 667;
constexpr int kRowsPerScreen = 15;
constexpr double kRowPitch = 44, kRowHeight = 36, kInset = 12, kIcon = 20, kGap = 8;
constexpr double kFontSize = 14;
inline const char* kFamily = "Noto Sans CJK SC";
inline const char* kButtonTitle = "查看";

inline double rowTop(int i) { return 8 + (i % kRowsPerScreen) * kRowPitch; }
inline std::string rowTitle(int i) { return "第 " + std::to_string(i) + " 行 row"; }

// How the rows are placed: each pinned to the top of the screen, or each tied to the bottom
// of the row above (the whole screen one system of equations).
enum class Rows { Pinned, Chained };
constexpr double kChainGap = 8;

// A window of `rows` rows (4 views each) under one root view.
inline std::shared_ptr<ui::Window> buildWindow(int rows, Rows placing = Rows::Pinned) {
    using namespace ui;
    auto w = Window::create({0, 0, kWidth, kHeight});
    auto root = std::make_shared<View>(w->bounds());
    root->setBackgroundColor(Color::white());
    w->addSubview(root);
    std::shared_ptr<View> above;
    for (int i = 0; i < rows; ++i) {
        auto card = std::make_shared<View>();
        card->setBackgroundColor(Color::grey(0.95));
        card->layer().setCornerRadius(6);
        root->addSubview(card);
        auto icon = std::make_shared<View>();
        icon->setBackgroundColor(Color::rgb255(61, 209, 135));
        auto title = std::make_shared<Label>();
        title->setText(rowTitle(i));
        title->setFont(Font::systemFont(kFontSize));
        auto button = Button::create();
        button->setTitle(std::string(kButtonTitle), ControlStateNormal);
        button->setTitleColor(Color::systemBlue(), ControlStateNormal);
        button->titleLabel()->setFont(Font::systemFont(kFontSize));
        card->addSubview(icon);
        card->addSubview(title);
        card->addSubview(button);
        card->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(root->leftAnchor()).offset(kInset);
            make.right().equalTo(root->rightAnchor()).offset(-kInset);
            if (placing == Rows::Pinned) {
                make.top().equalTo(root->topAnchor()).offset(rowTop(i));
            } else if (above) {
                make.top().equalTo(above->bottomAnchor()).offset(kChainGap);
            } else {
                make.top().equalTo(root->topAnchor()).offset(kChainGap);
            }
            make.height().equalTo(kRowHeight);
        });
        icon->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(card->leftAnchor()).offset(kGap);
            make.centerY().equalTo(*card);
            make.size().equalTo(Size{kIcon, kIcon});
        });
        button->makeConstraints([&](ConstraintMaker& make) {
            make.right().equalTo(card->rightAnchor()).offset(-kGap);
            make.centerY().equalTo(*card);
        });
        title->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(icon->rightAnchor()).offset(kGap);
            make.right().lessThanOrEqualTo(button->leftAnchor()).offset(-kGap);
            make.centerY().equalTo(*card);
        });
        above = card;
    }
    return w;
}

// A chain of labels, each under the one above with a gap, as wide as the screen less the
// insets, its height the height of its own text: a list built of labels (a page of notices,
// an agreement in paragraphs). The texts differ in length and script, so their heights differ;
// each `page` has texts of its own, never measured before.
inline std::string chainText(int i, int page) {
    static const char* const kParts[] = {"通知", "Notice", "家长会将于本周五下午举行", "row", "请准时参加"};
    std::string s = "第 " + std::to_string(page) + "." + std::to_string(i) + " 条";
    for (int k = 0; k <= i % 4; ++k) s += std::string(" ") + kParts[(i + k) % 5];
    return s;
}

inline std::shared_ptr<ui::Window> buildChain(int labels, int page) {
    using namespace ui;
    auto w = Window::create({0, 0, kWidth, kHeight});
    auto root = std::make_shared<View>(w->bounds());
    w->addSubview(root);
    std::shared_ptr<View> above;
    for (int i = 0; i < labels; ++i) {
        auto label = std::make_shared<Label>();
        label->setFont(Font::systemFont(kFontSize));
        label->setText(chainText(i, page));
        root->addSubview(label);
        label->makeConstraints([&](ConstraintMaker& make) {
            make.left().equalTo(root->leftAnchor()).offset(kInset);
            make.right().equalTo(root->rightAnchor()).offset(-kInset);
            if (above) {
                make.top().equalTo(above->bottomAnchor()).offset(kChainGap);
            } else {
                make.top().equalTo(root->topAnchor()).offset(kChainGap);
            }
        });
        above = label;
    }
    return w;
}

// The same picture drawn bare, at the cairo context's current scale.
class BareScene {
public:
    BareScene() {
        font_ = pango_font_description_new();
        pango_font_description_set_family(font_, kFamily);
        pango_font_description_set_absolute_size(font_, kFontSize * PANGO_SCALE);
    }
    ~BareScene() { pango_font_description_free(font_); }
    BareScene(const BareScene&) = delete;
    BareScene& operator=(const BareScene&) = delete;

    void draw(cairo_t* cr, int rows) const {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font_);
        for (int i = 0; i < rows; ++i) {
            const double x = kInset, y = rowTop(i), w = kWidth - 2 * kInset, h = kRowHeight, r = 6;
            cairo_new_sub_path(cr);
            cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
            cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
            cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
            cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 61 / 255.0, 209 / 255.0, 135 / 255.0);
            cairo_rectangle(cr, x + kGap, y + (h - kIcon) / 2, kIcon, kIcon);
            cairo_fill(cr);
            // Each text is measured to place it: the title centred on the row, the button's
            // title at the row's right end.
            int tw = 0, th = 0;
            const std::string title = rowTitle(i);
            pango_layout_set_text(layout, title.c_str(), -1);
            pango_layout_get_pixel_size(layout, &tw, &th);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, x + kGap + kIcon + kGap, y + (h - th) / 2);
            pango_cairo_show_layout(cr, layout);
            pango_layout_set_text(layout, kButtonTitle, -1);
            pango_layout_get_pixel_size(layout, &tw, &th);
            cairo_set_source_rgb(cr, 0, 0.48, 1);
            cairo_move_to(cr, x + w - kGap - tw, y + (h - th) / 2);
            pango_cairo_show_layout(cr, layout);
        }
        g_object_unref(layout);
    }

private:
    PangoFontDescription* font_;
};

}  // namespace benchscene

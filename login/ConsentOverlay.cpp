/*
 * Builds the shared pieces of the full-window consent views: the frame they cover, spaced
 * paragraphs, the two card buttons, bullets, the divider, labels, and the constraint layout of the
 * five-item data list. Every length the layout sets is a design value times k, so the card scales
 * with the window; the divider's one-point height is the only exception. The button, bullet and
 * divider factories only create views and leave placement to their callers. addLabel and the
 * paragraph helpers add their label to the card, so the card must exist before they are called.
 */
#include "login/ConsentOverlay.h"

#include <algorithm>

#include "common/ui/UIColorExtension.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace consent {

// The origin is always (0,0). Only the size comes from the window found, so the result fits a view
// laid at the origin of its parent.
ui::Rect overlayFrame() {
    auto& app = ui::Application::shared();
    if (auto key = app.keyWindow()) return {{0, 0}, key->bounds().size};
    auto windows = app.windows();
    if (!windows.empty()) return {{0, 0}, windows.front()->bounds().size};
    // With no window at all, the screen profile's width and height give the size.
    const auto& screen = ui::mainScreenProfile();
    return {{0, 0}, {screen.width, screen.height}};
}

void spaceLines(ui::Label& label) {
    ui::TextAttributes paragraph;
    // Example: a 14-point font with a line height of, say, 16.7 gives 14 - 16.7 + 10 = 7.3 points
    // between lines. The spacing shrinks as the font's line height grows past its point size.
    paragraph.lineSpacing = label.font().pointSize - label.font().lineHeight() + 10;
    // The attributed text carries the label's current characters, so this runs after the text is
    // final; attributes set earlier are replaced.
    label.setAttributedText(ui::AttributedString(label.text(), paragraph));
}

namespace {

// The common base of both buttons. Masking to bounds makes the corner radius also clip the
// background colour that the agree button sets.
std::shared_ptr<ui::Button> cardButton(const std::string& title, const std::string& titleColour) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setTitle(title, ui::ControlStateNormal);
    button->titleLabel()->setFont(ui::Font::systemFont(14));
    button->setTitleColor(colorWithHexString(titleColour), ui::ControlStateNormal);
    button->layer().setCornerRadius(5);
    button->layer().setMasksToBounds(true);
    return button;
}

}  // namespace

std::shared_ptr<ui::Button> makeLeaveButton(const std::string& title) {
    auto button = cardButton(title, "#CCCCCC");
    // The leave button has no background, so the border alone marks its edge.
    button->layer().setBorderWidth(0.5);
    button->layer().setBorderColor(colorWithHexString("#CCCCCC"));
    return button;
}

std::shared_ptr<ui::Button> makeAgreeButton(const std::string& title) {
    auto button = cardButton(title, "#FFFFFF");
    button->setBackgroundColor(colorWithHexString("#39CB85"));
    return button;
}

// Both buttons share the same bottom offset and size and mirror their side insets, so they sit
// level at the card's lower corners. A card narrower than 260*k (110 + 110 + 20 + 20) makes them
// overlap.
void placeCardButtons(ui::View& card, ui::View& leave, ui::View& agree, double k) {
    leave.makeConstraints([&](ui::ConstraintMaker& make) {
        make.bottom().equalTo(card).offset(-22 * k);
        make.left().equalTo(card).offset(20 * k);
        make.width().equalTo(110 * k);
        make.height().equalTo(35 * k);
    });
    agree.makeConstraints([&](ui::ConstraintMaker& make) {
        make.bottom().equalTo(card).offset(-22 * k);
        make.right().equalTo(card).offset(-20 * k);
        make.width().equalTo(110 * k);
        make.height().equalTo(35 * k);
    });
}

std::shared_ptr<ui::View> makeBullet() {
    auto v = std::make_shared<ui::View>();
    v->setBackgroundColor(ui::Color::rgb255(47, 194, 140));
    v->layer().setCornerRadius(2.5);
    return v;
}

std::shared_ptr<ui::View> makeDivider() {
    auto v = std::make_shared<ui::View>();
    v->setBackgroundColor(colorWithHexString("#F0F2F5"));
    return v;
}

std::shared_ptr<ui::Label> addLabel(ui::View& card, const std::string& text, double size, const ui::Color& colour,
                                    int lines) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFont(ui::Font::systemFont(size));
    label->setTextColor(colour);
    label->setNumberOfLines(lines);
    // The label joins the card here, so constraints against the card can be made right after this
    // returns.
    card.addSubview(label);
    return label;
}

double paragraphHeight(ui::View& paragraph, double width, double design) {
    // Example: at width 283*k, a paragraph measuring 180 against a design of 140 gets 180; one
    // measuring 120 keeps 140.
    return std::max(design, paragraph.sizeThatFits({width, 0}).height);
}

std::shared_ptr<ui::Label> addIntro(ui::View& card) {
    auto label = addLabel(card, kSensitiveIntro, 14, ui::Color::rgb255(102, 102, 102), 0);
    spaceLines(*label);
    return label;
}

std::shared_ptr<ui::Label> addClosing(ui::View& card) {
    auto label = addLabel(card, kSensitiveClosing, 12, ui::Color::rgb255(255, 106, 0), 0);
    spaceLines(*label);
    return label;
}

void layoutSensitiveList(ui::View& card, ui::View& intro, const SensitiveList& list, double k) {
    // A vertical chain: bullet 1 hangs off the intro's bottom and each later bullet off the one
    // before it, so a taller intro moves the whole list down. Bullets 2..5 copy bullet 1's left
    // edge and size, and items 2..5 copy item 1's left edge, so changing the first row moves all
    // five. The getters make views on first use, so bullet i-1 always exists by the time bullet i
    // refers to it.
    for (int i = 1; i <= 5; ++i) {
        list.bullet(i).makeConstraints([&](ui::ConstraintMaker& make) {
            if (i == 1) {
                make.top().equalTo(intro.bottomAnchor()).offset(22 * k);
                make.left().equalTo(intro);
                make.width().height().equalTo(5 * k);
            } else {
                make.top().equalTo(list.bullet(i - 1).bottomAnchor()).offset(21 * k);
                make.left().equalTo(list.bullet(1));
                make.width().height().equalTo(list.bullet(1));
            }
        });
        list.item(i).makeConstraints([&](ui::ConstraintMaker& make) {
            make.centerY().equalTo(list.bullet(i));
            if (i == 1) {
                make.left().equalTo(list.bullet(1).rightAnchor()).offset(7 * k);
            } else {
                make.left().equalTo(list.item(1));
            }
            make.width().equalTo(100 * k);
            make.height().equalTo(20 * k);
        });
    }
    // The divider follows item 5, not bullet 5. Items are 20*k high and centred on 5*k bullets, so
    // item 5's bottom lies 7.5*k below bullet 5's.
    list.divider().makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(list.item(5).bottomAnchor()).offset(8 * k);
        make.centerX().equalTo(card);
        make.width().equalTo(295 * k);
        make.height().equalTo(1.0);
    });
    list.closing().makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(list.divider().bottomAnchor());
        make.centerX().equalTo(card);
        make.width().equalTo(283 * k);
        // This measures the closing label, so its text and line spacing must already be set, as
        // addClosing does.
        make.height().equalTo(paragraphHeight(list.closing(), 283 * k, 140 * k));
    });
}

}  // namespace consent

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

// What the full-window consent views share: the frame they cover and the look of their
// paragraphs.
namespace consent {

// The key window's bounds; before a window is key, the application's first window's,
// else the whole screen.
ui::Rect overlayFrame();

// Gives a paragraph label the extra line spacing of these views (the font's point size
// minus its line height, plus 10) as the only attribute of its text.
void spaceLines(ui::Label& label);

// The two buttons of the cards, system font 14, corner radius 5, clipped: the way out
// (grey title, 0.5 grey border, no background) and the agreement (white on green).
std::shared_ptr<ui::Button> makeLeaveButton(const std::string& title);
std::shared_ptr<ui::Button> makeAgreeButton(const std::string& title);

// Lays the two buttons 110 x 35 (times k) at the foot of the card: 22 above its bottom,
// 20 in from its left and its right edge.
void placeCardButtons(ui::View& card, ui::View& leave, ui::View& agree, double k);

// What the consent sheet and the sensitive-data pop-up both say: a paragraph, five kinds
// of data with green bullets, a divider and an orange closing paragraph.
inline constexpr const char* kSensitiveIntro =
    "为了向您提供核心功能 (例如，绑定家长用户，学生成长手册，推送提醒，找回密码等)，我们向您收集以下敏感个人信息：";
inline constexpr const char* kSensitiveItems[5] = {"用户证件号", "出生日期", "手机号码", "联系电话", "电子邮箱"};
inline constexpr const char* kSensitiveClosing =
    "您的信息仅用于学校管理，我方不擅自使用与泄露您的个人信息。如果您不向我们提供上述敏感个人信息或者您不同意我们收集和"
    "使用此类信息，产品 (或服务) 可能无法正常运行，并且我们将无法为您提供服务，如果同意我们承诺我们所搜集的内容信息将"
    "通过国密算法加密保证您的信息安全性。";
// A bullet (green, corner radius 2.5) and the divider (#F0F2F5), without frames.
std::shared_ptr<ui::View> makeBullet();
std::shared_ptr<ui::View> makeDivider();

// A label of the card in the system font of that size, added to the card.
std::shared_ptr<ui::Label> addLabel(ui::View& card, const std::string& text, double size, const ui::Color& colour,
                                    int lines);
// The height a paragraph takes at `width`, or `design` where its lines need less: a narrow
// card wraps the text into more lines than the design has room for.
double paragraphHeight(ui::View& paragraph, double width, double design);

// The list's intro paragraph (14, #666666) and closing paragraph (12, orange), both with
// spaced lines, added to the card.
std::shared_ptr<ui::Label> addIntro(ui::View& card);
std::shared_ptr<ui::Label> addClosing(ui::View& card);

// The list's views, each made on first use by the owner's getter (bullets and items 1..5).
struct SensitiveList {
    std::function<ui::View&(int)> bullet;
    std::function<ui::View&(int)> item;
    std::function<ui::View&()> divider;
    std::function<ui::View&()> closing;
};
// Below the intro paragraph: bullets of 5 (22 below the paragraph, then 21 apart), each
// item 7 right of its bullet, 100 x 20, centred on it; the divider 8 below item 5, 295
// wide and one point high; the closing paragraph right under it, 283 x 140. Lengths
// times k, except the divider's height.
void layoutSensitiveList(ui::View& card, ui::View& intro, const SensitiveList& list, double k);

}  // namespace consent

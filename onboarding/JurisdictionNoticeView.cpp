/*
 * Builds and runs the long consent sheet that lists the sensitive personal data collected.
 * showInViewController sizes the sheet with sheetFrame, builds it under shared ownership, then
 * adds it to the controller's view. Each getter makes its view on first use and puts it on the
 * white card, which the first such call creates. initSubviews then pins the views top to bottom,
 * scaled by scale_. Declining schedules the process exit without touching the sheet; agreeing,
 * through a weak reference, uploads consent, stores the consent flag and removes the sheet.
 */
#include "onboarding/JurisdictionNoticeView.h"

#include "common/ui/UIColorExtension.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// The five listed items, read by titleView at index item minus one; item 6, the closing line, is
// not in this table.
const char* const kItems[5] = {"用户证件号", "出生日期", "手机号码", "联系电话", "电子邮箱"};

// The window the sheet covers: the key window, else (early in the launch, before one is
// made key) the application's first window, else the whole screen.
ui::Rect sheetFrame() {
    auto& app = ui::Application::shared();
    if (auto key = app.keyWindow()) return {{0, 0}, key->bounds().size};
    auto windows = app.windows();
    if (!windows.empty()) return {{0, 0}, windows.front()->bounds().size};
    const auto& screen = ui::mainScreenProfile();
    return {{0, 0}, {screen.width, screen.height}};
}

// The paragraphs' extra line spacing: the point size minus the line height, plus 10.
void spaceLines(ui::Label& label) {
    ui::TextAttributes paragraph;
    paragraph.lineSpacing = label.font().pointSize - label.font().lineHeight() + 10;
    // The label is rebuilt from its current plain text and font, so this must run after setText
    // and setFont, and any styling set earlier gives way to this one paragraph style.
    label.setAttributedText(ui::AttributedString(label.text(), paragraph));
}

}  // namespace

std::shared_ptr<JurisdictionNoticeView> JurisdictionNoticeView::showInViewController(
    const std::shared_ptr<ui::ViewController>& vc) {
    // The sheet is owned by a shared_ptr before initSubviews, because checkButton takes
    // weak_from_this, which is empty for an unowned sheet and would leave the agree button inert.
    auto sheet = std::make_shared<JurisdictionNoticeView>(sheetFrame());
    sheet->initSubviews();
    sheet->setVc(vc);
    // A null controller leaves the built sheet unattached; it is still returned.
    if (vc) vc->view()->addSubview(sheet);
    return sheet;
}

// scale_ is the frame width over 375: a 375-wide frame lays out 1:1, and a 750-wide one doubles
// every design length.
JurisdictionNoticeView::JurisdictionNoticeView(const ui::Rect& frame) : ui::View(frame), scale_(frame.width() / 375) {}

std::shared_ptr<ui::Label> JurisdictionNoticeView::makeLabel(const std::string& text, double size,
                                                             const ui::Color& colour, int lines) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFont(ui::Font::systemFont(size));
    label->setTextColor(colour);
    label->setNumberOfLines(lines);
    // centerView() creates and attaches the card on first use, so every label made here lands on
    // it, whatever order the getters run in.
    centerView()->addSubview(label);
    return label;
}

const std::shared_ptr<ui::View>& JurisdictionNoticeView::centerView() {
    if (!centerView_) {
        centerView_ = std::make_shared<ui::View>();
        centerView_->setBackgroundColor(ui::Color::white());
        addSubview(centerView_);
    }
    return centerView_;
}

const std::shared_ptr<ui::Label>& JurisdictionNoticeView::titleLabel() {
    if (!titleLabel_) titleLabel_ = makeLabel("感谢您的信任并使用Tesselo。", 14, ui::Color::rgb255(51, 51, 51), 1);
    return titleLabel_;
}

const std::shared_ptr<ui::Label>& JurisdictionNoticeView::textView() {
    if (!textView_) {
        textView_ = makeLabel(
            "为了向您提供核心功能 (例如，绑定家长用户，学生成长手册，推送提醒，找回密码等)，我们向您收集以下敏感个人信息：",
            14, ui::Color::rgb255(102, 102, 102), 0);
        // Runs after makeLabel has set the text and the font, which spaceLines reads.
        spaceLines(*textView_);
    }
    return textView_;
}

const std::shared_ptr<ui::View>& JurisdictionNoticeView::pointView(int item) {
    // The slot is item minus one; each dot is made once and then reused by later constraint
    // blocks.
    auto& v = pointViews_[item - 1];
    if (!v) {
        v = std::make_shared<ui::View>();
        v->setBackgroundColor(ui::Color::rgb255(47, 194, 140));
        // At k 1 the dot is 5 by 5, so a radius of 2.5 draws it as a circle.
        v->layer().setCornerRadius(2.5);
        centerView()->addSubview(v);
    }
    return v;
}

const std::shared_ptr<ui::Label>& JurisdictionNoticeView::titleView(int item) {
    auto& v = titleViews_[item - 1];
    if (!v) {
        // Item 6 gets the closing prompt; items 1 to 5 take their text from kItems.
        v = item == 6 ? makeLabel("如您同意，请点击\u201C同意\u201C开始使用", 14, ui::Color::rgb255(51, 51, 51), 1)
                      : makeLabel(kItems[item - 1], 14, ui::Color::rgb255(51, 51, 51), 1);
    }
    return v;
}

const std::shared_ptr<ui::View>& JurisdictionNoticeView::lineView() {
    if (!lineView_) {
        lineView_ = std::make_shared<ui::View>();
        lineView_->setBackgroundColor(colorWithHexString("#F0F2F5"));
        centerView()->addSubview(lineView_);
    }
    return lineView_;
}

const std::shared_ptr<ui::Label>& JurisdictionNoticeView::textView2() {
    if (!textView2_) {
        textView2_ = makeLabel(
            "您的信息仅用于学校管理，我方不擅自使用与泄露您的个人信息。如果您不向我们提供上述敏感个人信息或者您不同意我们收集和"
            "使用此类信息，产品 (或服务) 可能无法正常运行，并且我们将无法为您提供服务，如果同意我们承诺我们所搜集的内容信息将"
            "通过国密算法加密保证您的信息安全性。",
            12, ui::Color::rgb255(255, 106, 0), 0);
        // The same spacing rule as the first paragraph, worked out from this label's 12-point
        // font.
        spaceLines(*textView2_);
    }
    return textView2_;
}

const std::shared_ptr<ui::Button>& JurisdictionNoticeView::cancelButton() {
    if (!cancelButton_) {
        cancelButton_ = ui::Button::create(ui::ButtonType::Custom);
        cancelButton_->setTitle("暂不使用", ui::ControlStateNormal);
        cancelButton_->titleLabel()->setFont(ui::Font::systemFont(14));
        cancelButton_->setTitleColor(colorWithHexString("#CCCCCC"), ui::ControlStateNormal);
        // Outlined, not filled: a half-point border in the title colour, with the corners clipped
        // to a radius of 5.
        cancelButton_->layer().setBorderWidth(0.5);
        cancelButton_->layer().setBorderColor(colorWithHexString("#CCCCCC"));
        cancelButton_->layer().setCornerRadius(5);
        cancelButton_->layer().setMasksToBounds(true);
        // Holds nothing: the end follows whatever happens to the sheet meanwhile.
        cancelButton_->addTarget([](ui::Control&) { JurisdictionNoticeView::declineNow(); },
                                 ui::ControlEventTouchUpInside);
        centerView()->addSubview(cancelButton_);
    }
    return cancelButton_;
}

const std::shared_ptr<ui::Button>& JurisdictionNoticeView::checkButton() {
    if (!checkButton_) {
        checkButton_ = ui::Button::create(ui::ButtonType::Custom);
        checkButton_->setTitle("同意", ui::ControlStateNormal);
        checkButton_->titleLabel()->setFont(ui::Font::systemFont(14));
        checkButton_->setTitleColor(colorWithHexString("#FFFFFF"), ui::ControlStateNormal);
        checkButton_->setBackgroundColor(colorWithHexString("#39CB85"));
        checkButton_->layer().setCornerRadius(5);
        checkButton_->layer().setMasksToBounds(true);
        // Captured weakly because the button lives inside the sheet's own tree; a tap after the
        // sheet is gone does nothing.
        std::weak_ptr<ui::View> weak = weak_from_this();
        checkButton_->addTarget([weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<JurisdictionNoticeView>(weak.lock())) self->agree();
        }, ui::ControlEventTouchUpInside);
        centerView()->addSubview(checkButton_);
    }
    return checkButton_;
}

void JurisdictionNoticeView::initSubviews() {
    setBackgroundColor(ui::Color::black(0.3));
    const double k = scale_;
    auto& sheet = *this;
    // The card is 315 by 538 design points and centred; every offset below is measured from the
    // card or a sibling, so the whole column moves with it.
    centerView()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.center().equalTo(sheet);
        make.width().equalTo(315 * k);
        make.height().equalTo(538 * k);
    });
    auto& card = *centerView();
    // At k 1 the title spans 22 to 38 from the card top, and the first paragraph then spans 60 to
    // 130.
    titleLabel()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(card).offset(22 * k);
        make.left().equalTo(card).offset(16 * k);
        make.height().equalTo(16 * k);
    });
    textView()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(titleLabel()->bottomAnchor()).offset(22 * k);
        make.centerX().equalTo(card);
        make.width().equalTo(283 * k);
        make.height().equalTo(70 * k);
    });
    // Each pass makes dot i and title i. Dot 1 hangs 22 below the paragraph, and each later dot
    // sits 21 below the one before. At k 1 the dot tops fall at 152, 178, 204, 230 and 256.
    for (int i = 1; i <= 5; ++i) {
        pointView(i)->makeConstraints([&](ui::ConstraintMaker& make) {
            if (i == 1) {
                make.top().equalTo(textView()->bottomAnchor()).offset(22 * k);
                make.left().equalTo(*textView());
                make.width().height().equalTo(5 * k);
            } else {
                // pointView(i - 1) was made in the previous pass, so this call only reads it.
                make.top().equalTo(pointView(i - 1)->bottomAnchor()).offset(21 * k);
                make.left().equalTo(*pointView(1));
                // Later dots copy dot 1's left edge and size instead of restating 5 * k.
                make.width().height().equalTo(*pointView(1));
            }
        });
        titleView(i)->makeConstraints([&](ui::ConstraintMaker& make) {
            make.centerY().equalTo(*pointView(i));
            if (i == 1) {
                make.left().equalTo(pointView(1)->rightAnchor()).offset(7 * k);
            } else {
                // Titles 2 to 5 line up on title 1's left edge, which is 7 scaled points right of
                // dot 1.
                make.left().equalTo(*titleView(1));
            }
            make.width().equalTo(100 * k);
            make.height().equalTo(20 * k);
        });
    }
    lineView()->makeConstraints([&](ui::ConstraintMaker& make) {
        // The divider hangs 8 below title 5. At k 1, title 5 centres on dot 5 at 258.5 and ends at
        // 268.5, which puts the divider at 276.5.
        make.top().equalTo(titleView(5)->bottomAnchor()).offset(8 * k);
        make.centerX().equalTo(card);
        make.width().equalTo(295 * k);
        // The 1.0 is not scaled, so the divider stays one point thick at every width.
        make.height().equalTo(1.0);
    });
    textView2()->makeConstraints([&](ui::ConstraintMaker& make) {
        // There is no gap: the orange paragraph starts right under the divider, at 277.5 for k 1,
        // and ends 140 later at 417.5.
        make.top().equalTo(lineView()->bottomAnchor());
        make.centerX().equalTo(card);
        make.width().equalTo(283 * k);
        make.height().equalTo(140 * k);
    });
    // Only the top and left are set, so the closing line takes the size of its own text; at k 1 it
    // starts at 439.5.
    titleView(6)->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(textView2()->bottomAnchor()).offset(22 * k);
        make.left().equalTo(*textView2());
    });
    cancelButton()->makeConstraints([&](ui::ConstraintMaker& make) {
        // Both buttons are anchored to the card's bottom, not to the text above them; at k 1 they
        // span 481 to 516 from the card top.
        make.bottom().equalTo(card).offset(-22 * k);
        make.left().equalTo(card).offset(20 * k);
        make.width().equalTo(110 * k);
        make.height().equalTo(35 * k);
    });
    checkButton()->makeConstraints([&](ui::ConstraintMaker& make) {
        make.bottom().equalTo(card).offset(-22 * k);
        make.right().equalTo(card).offset(-20 * k);
        make.width().equalTo(110 * k);
        make.height().equalTo(35 * k);
    });
}

bool JurisdictionNoticeView::handleTap(ui::Point) { return true; }

void JurisdictionNoticeView::onHide() { removeFromSuperview(); }

void JurisdictionNoticeView::agree() {
    // The kit's answer is not waited for: the consent counts as given from here on.
    share::ShareConsent::uploadPrivacyPermissionStatus(true, [](bool) {});
    foundation::UserDefaults::standard().setBool(kConsentKey, true);
    onHide();
}

// The same path the cancel button takes, for callers that hold the sheet.
void JurisdictionNoticeView::decline() { declineNow(); }

void JurisdictionNoticeView::declineNow() {
    // The exit is queued on the run loop kExitDelay seconds out, and the call returns at once.
    foundation::after(kExitDelay, [] { ui::Application::shared().terminate(0); });
}

/*
 * Builds the share-target panel and runs its life. The factory sizes the panel to the key window,
 * trims the item lists, and lays out a preview, an evenly split row of item buttons, a divider and
 * a close button. It then shows the panel in an alert-level window of its own with a spring
 * scale-up. A tap on an item sends the button's tag, which is its array index, to
 * buttonEventBlock. Close calls dismiss, which disables the items, springs the content down, fades
 * out and hides the window. All handlers hold the panel weakly.
 */
#include "services/share/OMShareView.h"

#include "common/ui/UIButtonOMCustom.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/kits/spring/SpringAnimation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"

namespace {

// Kept parallel to kImages: index i gives an item's title and icon and is the index reported on
// tap. The save item is last, so hiding it takes one pop_back on each list.
const std::vector<std::string> kTitles = {"微信好友", "朋友圈", "QQ好友", "保存至相册"};
const std::vector<std::string> kImages = {"icon_share_weixin_normal", "icon_share_wechatTimeline_normal",
                                          "icon_share_qq_normal", "icon_share_weixin_download"};

ui::Size keyWindowSize() {
    if (auto key = ui::Application::shared().keyWindow()) return key->bounds().size;
    return {ui::mainScreenProfile().width, ui::mainScreenProfile().height};
}

// A width of 320 gives 12, exactly 375 gives 14, and 414 gives 16.
double itemFontSize(double w) { return w < 375 ? 12 : (w == 375 ? 14 : 16); }

}  // namespace

OMShareView::OMShareView() = default;

std::shared_ptr<OMShareView> OMShareView::initWithHideDownload(bool hideDownload,
                                                               const std::optional<std::string>& imageUrl) {
    // Owned by a shared_ptr before initSubviews runs, because initSubviews and show call
    // shared_from_this. initSubviews also needs the trimmed arrays, since it makes one button per
    // title.
    auto panel = std::make_shared<OMShareView>();
    const auto size = keyWindowSize();
    panel->setFrame({{0, 0}, size});
    panel->imageUrl_ = imageUrl;
    panel->titleArray_ = kTitles;
    panel->imageArray_ = kImages;
    if (hideDownload) {
        panel->titleArray_.pop_back();
        panel->imageArray_.pop_back();
    }
    panel->initSubviews(hideDownload);
    std::weak_ptr<OMShareView> weak = panel;
    panel->closeButton_->addTarget(
        [weak](ui::Control&) {
            if (auto p = weak.lock()) p->dismiss();
        },
        ui::ControlEventTouchUpInside);
    return panel;
}

void OMShareView::initSubviews(bool hideDownload) {
    const auto size = keyWindowSize();
    const double W = size.width, H = size.height;
    // Scales a length designed for a 375-wide screen to this width: at a width of 414, s(60) is
    // 66.24.
    auto s = [W](double n) { return n * W / 375; };

    setUserInteractionEnabled(true);
    setBackgroundColor(ui::Color::black(0.6));

    // Alert level puts the panel above the app's ordinary windows.
    window_ = ui::Window::create(frame());
    window_->setBackgroundColor(ui::Color::clear());
    window_->setWindowLevel(ui::kWindowLevelAlert);
    window_->setHidden(false);

    view_ = std::make_shared<ui::View>();
    view_->setBackgroundColor(hideDownload ? ui::Color::clear() : ui::Color::white());
    view_->setClipsToBounds(true);
    view_->setUserInteractionEnabled(true);

    shareImageView_ = std::make_shared<ui::ImageView>();
    shareImageView_->setHidden(hideDownload);
    if (imageUrl_) webimage::setImageWithURL(shareImageView_, *imageUrl_, nullptr);
    shareImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);

    bgView_ = std::make_shared<ui::View>();
    bgView_->setBackgroundColor(ui::Color::white());
    lineView_ = std::make_shared<ui::View>();
    lineView_->setBackgroundColor(ui::Color::rgb255(228, 228, 228));
    closeButton_ = ui::Button::create(ui::ButtonType::Custom);
    closeButton_->setTitle("关闭", ui::ControlStateNormal);
    closeButton_->setTitleColor(ui::Color::rgb255(102, 102, 102), ui::ControlStateNormal);
    closeButton_->setBackgroundColor(ui::Color::white());
    closeButton_->setUserInteractionEnabled(true);

    view_->addSubview(shareImageView_);
    view_->addSubview(bgView_);
    view_->addSubview(lineView_);
    view_->addSubview(closeButton_);
    addSubview(view_);

    view_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.center().equalTo(*this);
        make.size().equalTo(ui::Size{W, H});
    });
    shareImageView_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(topAnchor());
        make.left().equalTo(leftAnchor()).offset(s(18));
        make.width().equalTo(W - s(36));
        make.height().equalTo((H - s(180)) * W / 375);
    });
    bgView_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*this);
        // The strip ends s(60) above the bottom, and the divider and close button are placed
        // beneath it.
        make.bottom().equalTo(bottomAnchor()).offset(-s(60));
        make.size().equalTo(ui::Size{W, s(120)});
    });
    lineView_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(bgView_->bottomAnchor()).offset(s(1));
        make.left().equalTo(bgView_->leftAnchor()).offset(s(12));
        make.size().equalTo(ui::Size{s(351), s(1)});
    });
    closeButton_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.top().equalTo(lineView_->bottomAnchor());
        make.centerX().equalTo(*this);
        make.size().equalTo(ui::Size{W, s(60)});
    });

    const double n = double(titleArray_.size());
    // Held weakly so that the buttons, which the panel owns, do not keep it alive through their
    // handlers.
    std::weak_ptr<OMShareView> weak = std::static_pointer_cast<OMShareView>(shared_from_this());
    for (std::size_t i = 0; i < titleArray_.size(); ++i) {
        auto button = ui::Button::create(ui::ButtonType::Custom);
        button->setTitle(titleArray_[i], ui::ControlStateNormal);
        button->setTitleColor(ui::Color::rgb255(51, 51, 51), ui::ControlStateNormal);
        button->setImage(ui::Image::named(imageArray_[i]), ui::ControlStateNormal);
        button->titleLabel()->setFont(ui::Font::systemFont(itemFontSize(W)));
        setImagePosition(*button, 0, 6);
        button->setTag(int(i));
        button->addTarget(
            [weak](ui::Control& c) {
                if (auto p = weak.lock()) p->buttonClicked(static_cast<ui::Button&>(c));
            },
            ui::ControlEventTouchUpInside);
        bgView_->addSubview(button);
        setImagePosition(*button, 0, 6);
        button->makeConstraints([&](ui::ConstraintMaker& make) {
            make.top().equalTo(bgView_->topAnchor()).offset(s(10));
            // Four items at a width of 375 are 93.75 wide each, with the third starting at 187.5.
            // With the save item hidden, there are three items of 125.
            make.left().equalTo(bgView_->leftAnchor()).offset(double(i) * W / n);
            make.size().equalTo(ui::Size{W / n, s(90)});
        });
    }
    // Any panel the factory returns is already on screen.
    show();
}

std::vector<std::shared_ptr<ui::Button>> OMShareView::itemButtons() const {
    std::vector<std::shared_ptr<ui::Button>> out;
    // Only Button subviews count, in the order they were added, which is the array order.
    for (auto& v : bgView_->subviews())
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) out.push_back(b);
    return out;
}

void OMShareView::buttonClicked(ui::Button& button) {
    // Items stop answering once the panel is on its way out.
    if (dismissing_ || !buttonEventBlock) return;
    buttonEventBlock(button.tag());
}

void OMShareView::show() {
    // Once the panel is added, the window keeps it alive after callers drop it.
    window_->addSubview(shared_from_this());
    window_->layoutIfNeeded();
    spring::SpringAnimation anim;
    anim.fromValue = {0.1, 0.1};
    anim.toValue = {1, 1};
    anim.velocity = {3, 3};
    anim.springBounciness = 10;
    anim.springSpeed = 10;
    setAlpha(0);
    ui::View::animate(0.2, [this] { setAlpha(1); });
    spring::addAnimation(*view_, std::move(anim), "springAnimation");
}

void OMShareView::dismiss() {
    // Repeated calls return here, so teardown runs once.
    if (dismissing_) return;
    dismissing_ = true;
    // Together with dismissing_, this stops taps made during the exit animation from reaching
    // buttonEventBlock.
    for (auto& b : itemButtons()) b->setUserInteractionEnabled(false);
    std::weak_ptr<OMShareView> weak = std::static_pointer_cast<OMShareView>(shared_from_this());
    spring::SpringAnimation anim;
    anim.fromValue = {1, 1};
    anim.toValue = {0, 0};
    anim.velocity = {3, 3};
    anim.springBounciness = 1;
    anim.springSpeed = 20;
    // Teardown is chained: the spring to zero scale ends, then a 0.2 s fade runs, then the
    // animation is removed and the panel taken off the window. Each step rechecks the weak pointer
    // and stops if the panel is already gone.
    anim.completionBlock = [weak](bool) {
        auto p = weak.lock();
        if (!p) return;
        ui::View::animate(0.2, [p] { p->setAlpha(0); }, [weak](bool) {
            auto p = weak.lock();
            if (!p) return;
            spring::removeAnimation(*p->view_, "springAnimation");
            // The window and the panel keep each other alive until here.
            auto window = std::move(p->window_);
            p->removeFromSuperview();
            if (window) window->setHidden(true);
        });
    };
    spring::addAnimation(*view_, std::move(anim), "springAnimation");
}

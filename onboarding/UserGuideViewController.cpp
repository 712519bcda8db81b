/*
 * Runs the first-launch guide: three full-screen image pages in a paging scroll view, a start
 * button on the last page and a skip button fixed over them. Both buttons call leave, which fades
 * the view out, removes it, and records kLaunchedKey so that shouldShowWelcomeViewController turns
 * false. leave then drops the controller from liveGuides, the list that keeps it alive in the
 * meantime. When the consent flag is not yet stored, viewDidLoad also lays the authorization tip
 * over the guide.
 */
#include "onboarding/UserGuideViewController.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/ui/UIViewExtend.h"
#include "onboarding/UserGuideAuthorizationTipView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {
const ui::ClassName kClassName("UserGuideViewController");
}

namespace {

// Holds the image name pattern (its %d is filled with the page number), the content mode for those
// images and an optional line to log.
struct DeviceClass {
    const char* format;
    ui::ContentMode mode;
    const char* logLine;
};

DeviceClass deviceClass() {
    const auto& s = ui::mainScreenProfile();
    const double w = s.nativeWidth(), h = s.nativeHeight();
    // A set is picked only by an exact native pixel size of the current mode. Any other size, or
    // no current mode, falls through to the user_guide_6 set.
    if (s.hasCurrentMode) {
        // This set alone is pinned to the top instead of scaled to fit.
        if (w == 640 && h == 960) return {"user_guide_4_%d.png", ui::ContentMode::Top, nullptr};
        if (w == 1125 && h == 2436) return {"user_guide_X_%d.png", ui::ContentMode::ScaleAspectFit, "我是iPhone X"};
        if (w == 828 && h == 1792) return {"user_guide_XR_%d.png", ui::ContentMode::ScaleAspectFit, "我是iPhone XR"};
        if (w == 1242 && h == 2688) {
            return {"user_guide_XMax_%d.png", ui::ContentMode::ScaleAspectFit, "我是iPhone X Max"};
        }
    }
    return {"user_guide_6_%d.png", ui::ContentMode::ScaleAspectFit, nullptr};
}

// Nobody else keeps a guide: its view lies in the window with no controller around it.
std::vector<std::shared_ptr<UserGuideViewController>>& liveGuides() {
    static std::vector<std::shared_ptr<UserGuideViewController>> guides;
    return guides;
}

}  // namespace

std::size_t UserGuideViewController::liveGuideCount() { return liveGuides().size(); }

bool UserGuideViewController::shouldShowWelcomeViewController() {
    // A missing key reads as false, so the guide shows until leave has stored the flag.
    return !foundation::UserDefaults::standard().boolForKey(kLaunchedKey);
}

void UserGuideViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    const auto& screen = ui::mainScreenProfile();
    // The root view is set to the screen's size before anything reads its width and height.
    setWidth(*root, screen.width);
    setHeight(*root, screen.height);
    const double W = width(*root), H = height(*root);

    // The guide makes its own paging scroll view over its whole view.
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, H));
    scrollView_->setPagingEnabled(true);
    scrollView_->setBounces(false);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setDelegate(std::static_pointer_cast<UserGuideViewController>(shared_from_this()));
    root->addSubview(scrollView_);

    for (int n = 1; n <= 3; ++n) {
        auto page = std::make_shared<ui::ImageView>();
        page->setFrame(ui::Rect(0, 0, W, H));
        // Chosen once per page, so a matching log line is written once for each of the three
        // pages.
        const DeviceClass device = deviceClass();
        if (device.logLine) foundation::log(device.logLine);
        char name[64];
        // For page 2 of the default set the name is user_guide_6_2.png.
        std::snprintf(name, sizeof name, device.format, n);
        page->setImage(graphics::Image::named(name));
        page->setContentMode(device.mode);
        // Page n starts at (n − 1) × W, so with W = 375 the pages sit at 0, 375 and 750.
        setLeft(*page, (n - 1) * W);
        scrollView_->addSubview(page);
    }

    auto self = std::static_pointer_cast<UserGuideViewController>(shared_from_this());
    // The buttons' closures hold the guide only weakly, so this entry is what keeps it alive until
    // leave.
    liveGuides().push_back(self);
    std::weak_ptr<UserGuideViewController> weak = self;
    const double s = ui::Application::shared().keyWindowWidth() / 375;
    startButton_ = ui::Button::create();
    startButton_->setTitle("立即体验", ui::ControlStateNormal);
    startButton_->setTitleColor(graphics::Color::white(), ui::ControlStateNormal);
    startButton_->setBackgroundColor(graphics::Color::rgb255(91, 183, 90));
    // Centred on the third page at 82.5% of the height. With W = 375 and s = 1 its x is 750 +
    // 117.5 = 867.5.
    startButton_->setFrame(ui::Rect(2 * W + (W - 140 * s) / 2, 0.825 * H, 140 * s, 44 * s));
    startButton_->layer().setCornerRadius(20 * s);
    startButton_->addTarget([weak](ui::Control&) {
        if (auto guide = weak.lock()) guide->leave();
    }, ui::ControlEventTouchUpInside);
    scrollView_->addSubview(startButton_);
    // A zero content height with 3W of width allows only horizontal paging.
    scrollView_->setContentSize(ui::Size{3 * W, 0});

    const double t = screen.width / 375;
    skipButton_ = ui::Button::create();
    skipButton_->setTitle("跳过", ui::ControlStateNormal);
    skipButton_->titleLabel()->setFont(ui::Font::systemFont(12));
    skipButton_->setTitleColor(graphics::Color::black(), ui::ControlStateNormal);
    skipButton_->setBackgroundColor(graphics::Color::rgb255(204, 204, 204, 0.3));
    skipButton_->layer().setCornerRadius(15);
    skipButton_->addTarget([weak](ui::Control&) {
        if (auto guide = weak.lock()) guide->leave();
    }, ui::ControlEventTouchUpInside);
    // Added to the root rather than the scroll view, so it stays in place on every page.
    root->addSubview(skipButton_);
    auto windows = ui::Application::shared().windows();
    // A bottom safe-area inset on the first window moves the skip button's top from 20 to 44
    // points, plus 5 scaled points.
    const bool homeIndicator = !windows.empty() && windows.front()->windowSafeAreaInsets().bottom > 0;
    skipButton_->makeConstraints([&](ui::ConstraintMaker& make) {
        make.right().equalTo(root->rightAnchor()).offset(-20 * t);
        make.top().equalTo(root->topAnchor()).offset((homeIndicator ? 44 : 20) + 5 * t);
        make.width().equalTo(60 * t);
        make.height().equalTo(30 * t);
    });

    if (!foundation::UserDefaults::standard().boolForKey(UserGuideAuthorizationTipView::kAcceptedKey)) {
        // Added after everything else, so the tip lies above the guide and its buttons.
        UserGuideAuthorizationTipView::showInViewController(self);
    }
}

void UserGuideViewController::leave() {
    // Any further tap on either button while the fade runs is ignored.
    if (leaving_) return;
    leaving_ = true;
    std::weak_ptr<UserGuideViewController> weak = std::static_pointer_cast<UserGuideViewController>(shared_from_this());
    ui::View::animate(kFadeDuration, [weak] {
        if (auto self = weak.lock()) self->view()->setAlpha(0);
    }, [weak](bool) {
        // Even a fade cut short ends with the guide gone and recorded as seen.
        auto self = weak.lock();
        if (!self) return;
        self->view()->removeFromSuperview();
        // Stored and synchronized before the guide is released, so later launches skip the guide.
        foundation::UserDefaults::standard().setBool(kLaunchedKey, true);
        foundation::UserDefaults::standard().synchronize();
        // Let the guide go now that its view has left the window.
        auto& guides = liveGuides();
        // The local self keeps the controller alive until this closure returns, even after its
        // entry is erased.
        guides.erase(std::remove(guides.begin(), guides.end(), self), guides.end());
    });
}

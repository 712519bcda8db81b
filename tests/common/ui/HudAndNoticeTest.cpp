/*
 * Tests for the HUD helpers and for the AlertView notice card. HUD::showError and HUD::showSuccess
 * put a ProgressHUD with an icon into a view (the last window when none is given) and hide it
 * after a delay, while showMessage and showStatus stay until hideHUD or hideHUDForView. The tests
 * move time with advance and count HUDs with hudsOn. The card tests check its layout scaled by
 * window width over 375, its close block, and a rendered PNG probed pixel by pixel.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/ui/AlertView.h"
#include "common/ui/HUDHelpers.h"
#include "platform/ui/Render.h"
#include "tests/platform/ui/UiFixture.h"
#include "tests/support/TestSupport.h"

using namespace ui;

namespace {

// Only direct subviews of v are examined, so a HUD nested deeper is not counted.
std::vector<std::shared_ptr<hud::ProgressHUD>> hudsOn(View& v) {
    std::vector<std::shared_ptr<hud::ProgressHUD>> out;
    for (auto& s : v.subviews()) {
        if (auto h = std::dynamic_pointer_cast<hud::ProgressHUD>(s)) out.push_back(h);
    }
    return out;
}

class HudHelpers : public UiTest {};

// Timeline: the first error appears at 0 and the second at 0.5. At 1.0 the first's alpha drops to
// 0, and kAnimationDuration later it leaves the window. The second starts hiding at 1.5 and is
// gone by 1.5 plus kAnimationDuration, which is where the list is empty.
TEST_F(HudHelpers, ErrorShowsIconAndTextAndHidesAfterOneSecond) {
    HUD::showError("密码错误");
    auto list = hudsOn(*window);
    ASSERT_EQ(list.size(), 1u);
    auto h = list[0];
    EXPECT_EQ(h->label()->text(), "密码错误");
    EXPECT_EQ(h->label()->numberOfLines(), 0);
    EXPECT_EQ(h->mode(), hud::Mode::CustomView);
    auto icon = std::dynamic_pointer_cast<ImageView>(h->customView());
    ASSERT_TRUE(icon);
    ASSERT_TRUE(icon->image());
    EXPECT_EQ(icon->image()->name(), "HUD.bundle/error.png");
    EXPECT_EQ(icon->image()->size(), Size(37, 37));
    EXPECT_TRUE(h->removeFromSuperViewOnHide());
    // The HUD covers the whole window, not just the bezel area.
    EXPECT_EQ(h->frame(), window->bounds());

    advance(0.5);
    HUD::showError("second");
    EXPECT_EQ(hudsOn(*window).size(), 2u);
    advance(0.5);  // 1.0: the first starts hiding
    EXPECT_EQ(h->alpha(), 0);
    advance(hud::ProgressHUD::kAnimationDuration);
    EXPECT_EQ(h->superview(), nullptr);
    ASSERT_EQ(hudsOn(*window).size(), 1u);
    advance(0.5);
    EXPECT_TRUE(hudsOn(*window).empty());
}

// The success HUD and the short error HUD are shown together, but each keeps its own delay.
TEST_F(HudHelpers, SuccessAndShortErrorDelays) {
    HUD::showSuccess("好");
    auto s = hudsOn(*window).at(0);
    EXPECT_EQ(std::dynamic_pointer_cast<ImageView>(s->customView())->image()->name(), "HUD.bundle/success.png");
    HUD::shortShowError("短", window.get());
    auto e = hudsOn(*window).at(1);
    advance(0.3);  // the delay is single precision: a hair over 0.3
    EXPECT_EQ(e->alpha(), 1);
    advance(1e-6);
    EXPECT_EQ(e->alpha(), 0);
    // At about 0.300001 seconds the success HUD is still opaque, because its delay is longer than
    // the short error's.
    EXPECT_EQ(s->alpha(), 1);
}

// The upper window is created at alert level and shown, while the fixture window stays key.
// Without a view, showError uses the last window, so the HUD lands in upper and not in the key
// window.
TEST_F(HudHelpers, NoViewMeansTheLastWindowEvenWhenAnotherIsKey) {
    auto upper = Window::create();
    upper->setWindowLevel(kWindowLevelAlert);
    upper->setHidden(false);
    ASSERT_TRUE(window->isKeyWindow());
    HUD::showError("x");
    EXPECT_EQ(hudsOn(*upper).size(), 1u);
    EXPECT_TRUE(hudsOn(*window).empty());
    // hideHUD without a view targets that same last window.
    HUD::hideHUD();
    advance(hud::ProgressHUD::kAnimationDuration);
    EXPECT_TRUE(hudsOn(*upper).empty());
}

// 300 characters must wrap to more than three lines below the icon, and the bezel must not grow
// wider than the window.
TEST_F(HudHelpers, LongTextWrapsUnderTheIcon) {
    HUD::showError(std::string(300, 'e'), window.get());
    auto h = hudsOn(*window).at(0);
    window->layoutIfNeeded();
    EXPECT_GT(h->label()->frame().height(), 3 * h->label()->font().lineHeight());
    EXPECT_GT(h->label()->frame().y(), h->customView()->frame().maxY());
    EXPECT_LE(h->bezelView()->frame().width(), window->bounds().width());
}

// A message dims the background, spins in indeterminate mode and survives 10 seconds. A status HUD
// has no dimming and an empty label, and it too stays until hidden.
TEST_F(HudHelpers, MessageAndStatusStayUntilHidden) {
    auto m = HUD::showMessage("请稍候");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->dimBackground());
    EXPECT_EQ(m->mode(), hud::Mode::Indeterminate);
    advance(10);
    EXPECT_EQ(m->superview(), window.get());
    HUD::hideHUDForView(window.get());
    advance(hud::ProgressHUD::kAnimationDuration);
    EXPECT_EQ(m->superview(), nullptr);

    HUD::showStatus();
    auto st = hudsOn(*window).at(0);
    EXPECT_FALSE(st->dimBackground());
    EXPECT_TRUE(st->label()->text().empty());
    HUD::hideHUD();
    advance(hud::ProgressHUD::kAnimationDuration);
    EXPECT_TRUE(hudsOn(*window).empty());
}

class NoticeCard : public UiTest {};

TEST_F(NoticeCard, ScalesWithTheKeyWindow) {
    for (auto profile : {ScreenProfile::width320(), ScreenProfile::width375(), ScreenProfile::width414()}) {
        useProfile(profile);
        // k scales by width over 375. For example, at 320 k is about 0.853, so the card is about
        // 238.9 x 110.9; at 414 k is about 1.104.
        double k = profile.width / 375;
        auto a = std::make_shared<AlertView>(window->bounds());
        window->addSubview(a);
        window->layoutIfNeeded();
        EXPECT_EQ(a->backgroundColor(), Color::black(0.5));
        // The card is 280k x 130k, centred in the window.
        expectRect(a->card()->frame(), (profile.width - 280 * k) / 2, (profile.height - 130 * k) / 2, 280 * k, 130 * k);
        EXPECT_NEAR(a->card()->layer().cornerRadius(), 8 * k, 1e-9);
        EXPECT_EQ(a->card()->backgroundColor(), Color::white());
        expectRect(a->label()->frame(), 0, 40 * k, 280 * k, 15.5 * k);
        EXPECT_EQ(a->label()->text(), "请联系相关管理老师重置密码");
        // Only the font stays at 17 at every width; the other sizes scale by k.
        EXPECT_EQ(a->label()->font(), Font::systemFont(17));
        EXPECT_EQ(a->label()->textColor(), Color::black());
        EXPECT_EQ(a->label()->textAlignment(), TextAlignment::Center);
        // The half-point line is centred on 80k (65k + 15k), so its top is 0.25 above that.
        expectRect(a->line()->frame(), 0, 65 * k + 15 * k - 0.25, 280 * k, 0.5);
        EXPECT_EQ(a->line()->backgroundColor(), Color::rgb255(228, 228, 228));
        // The button is 110k wide with a fixed height of 30. It is centred on 140k, half the card,
        // and its bottom sits 10k above the card's bottom, so x = 85k and y = 120k - 30.
        expectRect(a->button()->frame(), 140 * k - 55 * k, 130 * k - 10 * k - 30, 110 * k, 30);
        EXPECT_EQ(a->button()->titleForState(ControlStateNormal), "知道了");
        EXPECT_EQ(a->button()->titleColorForState(ControlStateNormal), Color::rgb255(91, 183, 90));
        EXPECT_NEAR(a->button()->layer().cornerRadius(), 30 * k, 1e-9);
    }
}

TEST_F(NoticeCard, ButtonRunsTheCloseBlockOnly) {
    auto a = std::make_shared<AlertView>(window->bounds());
    window->addSubview(a);
    window->layoutIfNeeded();
    // (55, 15) is a point inside the button, converted to window coordinates.
    Point onButton = a->button()->convertPointToView({55, 15}, nullptr);
    // tap returns the view that was hit, which must be the button itself.
    EXPECT_EQ(window->tap(onButton), a->button().get());
    EXPECT_EQ(a->superview(), window.get());  // no block: nothing happens
    int closed = 0;
    a->setCloseBlock([&] {
        ++closed;
        a->removeFromSuperview();
    });
    window->tap(onButton);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(a->superview(), nullptr);
}

// Rendering at scale 2 gives a 750 x 1334 pixel image, a 375 x 667 point window, so k is 1 here.
TEST_F(NoticeCard, RenderedWindowProbesRight) {
    auto root = std::make_shared<View>(window->bounds());
    root->setBackgroundColor(Color::white());
    window->addSubview(root);
    auto a = std::make_shared<AlertView>(window->bounds());
    window->addSubview(a);
    std::string dir = testsupport::makeTempDir("render");
    std::string path = dir + "/forgot-password.png";
    ASSERT_TRUE(renderWindowToPNG(*window, path, 2));
    // When the environment variable is set, its value is used as a destination path and the PNG is
    // copied there, overwriting any file.
    if (const char* keep = std::getenv("KELVO_KEEP_RENDER")) std::filesystem::copy_file(path, keep,
                                                                                        std::filesystem::copy_options::overwrite_existing);
    auto img = Image::fromFile(path, 2);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 750);
    EXPECT_EQ(img->pixelHeight(), 1334);
    // Each channel must be within 0.02; alpha is ignored.
    auto near = [](Color c, double r, double g, double b) {
        return std::abs(c.red - r) < 0.02 && std::abs(c.green - g) < 0.02 && std::abs(c.blue - b) < 0.02;
    };
    // Dimmed backdrop: white under black at alpha 0.5.
    EXPECT_TRUE(near(img->colorAtPoint(10, 10), 0.5, 0.5, 0.5)) << img->colorAtPoint(10, 10).description();
    // Card (280 x 130 around the middle): white inside near its corner.
    Rect card = a->card()->convertRectToView(a->card()->bounds(), nullptr);
    // Twelve points in clears the 8-point corner radius, so the sample is inside the white area.
    EXPECT_TRUE(near(img->colorAtPoint(card.x() + 12, card.y() + 12), 1, 1, 1));
    // Rounded corner: the very corner pixel is still dimmed.
    EXPECT_TRUE(near(img->colorAtPoint(card.x() + 0.5, card.y() + 0.5), 0.5, 0.5, 0.5))
        << img->colorAtPoint(card.x() + 0.5, card.y() + 0.5).description() << " card " << card.x() << "," << card.y();
    // The half-point separator straddles two pixel rows: the darkest is a light grey
    // between the line's (228, 228, 228) and white.
    Rect line = a->line()->convertRectToView(a->line()->bounds(), nullptr);
    // With k = 1 the line spans points 79.75 to 80.25, which is pixel rows 159.5 to 160.5. Each
    // row is half covered, giving about (228/255 + 1) / 2, roughly 0.947. That is above the 0.884
    // lower bound and below 0.96.
    double darkest = 1;
    // The scan covers two pixel rows beyond each edge of the line, in the column 20 points into
    // it.
    for (int py = int(line.y() * 2) - 2; py <= int(line.maxY() * 2) + 2; ++py) {
        Color c = img->pixelAt(int((line.x() + 20) * 2), py);
        // Red matching blue shows the pixel is neutral grey, not tinted.
        EXPECT_NEAR(c.red, c.blue, 0.01);
        darkest = std::min(darkest, c.red);
    }
    EXPECT_GT(darkest, 228 / 255.0 - 0.01);
    EXPECT_LT(darkest, 0.96);
    // Dark text in the label's box, green text in the button's box.
    auto countPixels = [&](const Rect& r, auto pred) {
        int n = 0;
        for (int y = int(r.y() * 2); y < int(r.maxY() * 2); ++y) {
            for (int x = int(r.x() * 2); x < int(r.maxX() * 2); ++x) n += pred(img->pixelAt(x, y)) ? 1 : 0;
        }
        return n;
    };
    Rect label = a->label()->convertRectToView(a->label()->bounds(), nullptr);
    EXPECT_GT(countPixels(label, [](Color c) { return c.red < 0.2 && c.green < 0.2 && c.blue < 0.2; }), 50);
    Rect button = a->button()->convertRectToView(a->button()->bounds(), nullptr);
    EXPECT_GT(countPixels(button, [&](Color c) { return near(c, 91 / 255.0, 183 / 255.0, 90 / 255.0); }), 20);
    // Nothing green outside the button.
    EXPECT_EQ(countPixels(label, [&](Color c) { return near(c, 91 / 255.0, 183 / 255.0, 90 / 255.0); }), 0);
}

}  // namespace

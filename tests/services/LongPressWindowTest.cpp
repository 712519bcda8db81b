/*
 * Drives a real host window whose home controller holds a web view with the long-press image saver
 * attached, pressing and releasing through the host at points over the page's picture and its
 * text. SetUp builds the window and loads a page that appends each mousedown, mouseup and click
 * target to its title. It then waits until the picture's red shows on screen at the press point.
 * Each test reads the title to see what reached the page and checks whether a sheet was presented
 * on the home controller.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/host/HostWindow.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "portal/STHomeLongPressSave.h"
#include "tests/platform/host/HostTestSupport.h"
#include "tests/platform/web/WebTestSupport.h"

using namespace hosttest;
using graphics::Color;

namespace {

// The home screen's web view in the real window, pressed through the X server. The page
// lists what it gets: presses, releases and clicks, with their target.
class LongPressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::shared().reset();
        // The loop runs on wall time here, because presses and releases come from the host window
        // while the test waits on the loop.
        foundation::MainLoop::shared().useRealClock();
        host::HostOptions options;
        options.profile = ui::ScreenProfile::width375();
        host_ = std::make_unique<host::HostWindow>(options);
        window_ = ui::Window::create();
        home_ = std::make_shared<ui::ViewController>();
        window_->setRootViewController(home_);
        window_->makeKeyAndVisible();
        // The web view starts 100 points down. Host point (60,160) is therefore page y 60, inside
        // the 150x150 picture at the page's top left. Point (60,280) is page y 180, below the
        // picture and on the paragraph that starts 20 points under it.
        web_ = std::make_shared<web::WebView>(ui::Rect{0, 100, 375, 500}, web::WebViewConfiguration{});
        home_->view()->addSubview(web_);
        portal::HomeAccess access;
        access.home = home_;
        saver_ = std::make_unique<portal::STHomeLongPressSave>(access);
        // holdPastTheLongPressTime expects the long-press recogniser at index 0 of this web view's
        // recognisers and fails the test if it is not there.
        saver_->attachTo(web_);
        server_.page("/page", "<html><body style='margin:0;height:500px;background:#ffffff'>"
            "<img id='pic' style='display:block;width:150px;height:150px' src=\"data:image/svg+xml,"
            "%3Csvg xmlns='http://www.w3.org/2000/svg' width='150' height='150'%3E"
            "%3Crect width='150' height='150' fill='%23c00020'/%3E%3C/svg%3E\">"
            "<p id='words' style='margin:20px;font-size:24px'>Words beside the picture.</p>"
            "<script>var seen=[];function note(w){seen.push(w);document.title=seen.join(',');}"
            "document.addEventListener('mousedown',function(e){note('down:'+(e.target.id||'page'));});"
            "document.addEventListener('mouseup',function(e){note('up:'+(e.target.id||'page'));});"
            "document.addEventListener('click',function(e){note('click:'+(e.target.id||'page'));});"
            "</script></body></html>");
        web_->loadRequest(web::URLRequest{server_.url("/page")});
        host_->show();
        ASSERT_TRUE(waitFor([&] { return host_->frameCount() > 0; }));
        ASSERT_TRUE(webtest::waitForLoad(*web_, server_.url("/page")));
        // Matching the picture's fill colour at the press point proves the page has been drawn,
        // not just loaded, before any test presses there.
        ASSERT_TRUE(showsColour(*host_, 60, 160, Color::rgb255(0xc0, 0x00, 0x20)));
    }

    void TearDown() override {
        saver_.reset();
        host_.reset();
        window_.reset();
        ui::Application::shared().reset();
    }

    // Runs the loop until a timer set now has fired later than the recogniser's would
    // have: a press held over this has outlasted the recogniser's time.
    void holdPastTheLongPressTime() {
        // The cast fails, and the assert below stops the test, if the first recogniser is not a
        // long-press recogniser.
        auto* longPress = dynamic_cast<ui::LongPressGestureRecognizer*>(web_->gestureRecognizers().at(0).get());
        ASSERT_TRUE(longPress);
        bool past = false;
        // Both timers start at about the same moment, so the extra 0.1 s puts this one after the
        // recogniser's.
        foundation::after(longPress->minimumPressDuration() + 0.1, [&] { past = true; });
        ASSERT_TRUE(waitFor([&] { return past; }));
    }

    std::unique_ptr<host::HostWindow> host_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ViewController> home_;
    std::shared_ptr<web::WebView> web_;
    std::unique_ptr<portal::STHomeLongPressSave> saver_;
    webtest::LocalServer server_;
};

TEST_F(LongPressWindowTest, WhileSavingIsOffAHeldPressIsThePagesClick) {
    press(*host_, 60, 160);
    ASSERT_TRUE(waitFor([&] { return web_->title() == "down:pic"; }, 10)) << web_->title();
    holdPastTheLongPressTime();
    // With saving off, holding past the recogniser's time still gives no long press in the window.
    EXPECT_FALSE(window_->isLongPressing());
    release(*host_, 60, 160);
    // The page gets the full down, up, click sequence on the picture, the same as a short tap
    // would give.
    EXPECT_TRUE(waitFor([&] { return web_->title() == "down:pic,up:pic,click:pic"; }, 10)) << web_->title();
    EXPECT_EQ(home_->presentedViewController(), nullptr);
}

TEST_F(LongPressWindowTest, WhileSavingIsOnALongPressOnAPictureIsTheSheetAndNotAClick) {
    // Setting "able" to 1 turns saving on. The sheet then appears while the press is still held,
    // before the release below.
    saver_->setLongClickSaveImg({{"able", 1}});
    press(*host_, 60, 160);
    ASSERT_TRUE(waitFor([&] { return home_->presentedViewController() != nullptr; }));
    release(*host_, 60, 160);
    auto sheet = std::dynamic_pointer_cast<ui::AlertController>(home_->presentedViewController());
    ASSERT_TRUE(sheet);
    // The action titled 取消 dismisses the sheet without saving, and the wait covers the dismissal
    // finishing.
    ASSERT_TRUE(sheet->tapActionTitled("取消"));
    ASSERT_TRUE(waitFor([&] { return home_->presentedViewController() == nullptr; }));
    // settle lets the host finish drawing after the dismissal, so the tap below lands on the page
    // and not on a closing sheet.
    ASSERT_TRUE(settle(*host_));
    // A short press on the words afterwards is the next thing the page hears after the
    // long press's own press: no release and no click of the picture came between.
    tap(*host_, 60, 280);
    ASSERT_TRUE(waitFor([&] { return web_->title().ends_with("click:words"); }, 10)) << web_->title();
    EXPECT_EQ(web_->title(), "down:pic,down:words,up:words,click:words");
}

}  // namespace

/*
 * Tests portal::STHomeLongPressSave and its helper portal::dataAddressBytes. They cover the switch
 * a page sets through setLongClickSaveImg and the decoding of data addresses within the download
 * bound. They also cover the press recogniser attached to a web view, and the action sheet that
 * saves a pressed picture to the photo album off the main loop. LongPressSave runs on the real
 * clock with the web toolkit initialised, because real pages load and images decode.
 * LongPressOnTheManualClock keeps the fixture's clock, so settle moves time without waiting.
 * Presses are simulated by window touchDown and touchUp around a hold.
 */
#include <cctype>
#include <future>

#include "common/ui/OMToast.h"
#include "platform/foundation/Queue.h"
#include "platform/graphics/Canvas.h"
#include "platform/kits/photos/PhotoAlbum.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/ui/AlertController.h"
#include "platform/web/ProcessPool.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewConfiguration.h"
#include "portal/STHomeLongPressSave.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/services/ServicesTestSupport.h"

namespace {

class LongPressSave : public servicestest::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        webtest::initToolkit();
        // Page loads, waitFor and runUntil then proceed in wall-clock time.
        foundation::MainLoop::shared().useRealClock();
    }
};

// settle(1) jumps a held press past the recogniser's time without real waiting.
class LongPressOnTheManualClock : public servicestest::HomeFixture {};

}  // namespace

TEST_F(LongPressSave, OnlyAnAbleOfOneSwitchesItOn) {
    portal::STHomeLongPressSave saver(access());
    const std::pair<nlohmann::json, bool> rows[] = {
        {{{"able", 1}}, true},   {{{"able", "1"}}, true}, {{{"able", 0}}, false},
        {{{"able", 2}}, false},  {nlohmann::json::object(), false}, {{{"able", "x"}}, false},
        {nlohmann::json::array(), false}, {{{"able", true}}, true}, {{{"able", 1.0}}, true},
        {{{"able", 1e300}}, false}, {{{"able", -1e300}}, false}, {{{"able", 4294967297.0}}, false},
    };
    for (const auto& [data, on] : rows) {
        SCOPED_TRACE(data.dump());
        saver.setLongClickSaveImg(data);
        EXPECT_EQ(saver.longClickSaveImgAble(), on);
    }
}

// Either way of writing the bytes holds to the download bound.
TEST(LongPressSaveData, AddressesAreBoundedLikeADownload) {
    const std::size_t most = webimage::kMaxBytes;
    // For example, 7 bytes gives 8 characters, which decode to 6 bytes.
    auto base64Of = [](std::size_t bytes) { return std::string(bytes / 3 * 4, 'A'); };  // zero bytes
    struct Row {
        const char* name;
        std::string url;
        std::optional<std::size_t> bytes;
    };
    // The bound applies to decoded bytes. A plain address may carry exactly most bytes. A base64
    // one may carry the largest multiple of three not above most, and three more is refused. Four
    // base64 characters give 3 bytes. Bad characters, a missing comma or a non-data address give
    // no bytes at all.
    const Row rows[] = {
        {"plain at the bound", "data:image/png," + std::string(most, 'x'), most},
        {"plain one byte over", "data:image/png," + std::string(most + 1, 'x'), std::nullopt},
        {"plain a third over", "data:," + std::string(most + most / 3, 'x'), std::nullopt},
        {"base64 at the bound", "data:image/png;base64," + base64Of(most - most % 3), most - most % 3},
        {"base64 three bytes over", "data:image/png;base64," + base64Of(most - most % 3 + 3), std::nullopt},
        {"small base64", "data:image/gif;base64,R0lG", 3},
        {"bad base64", "data:image/png;base64,@@@@", std::nullopt},
        {"no comma", "data:image/png;base64", std::nullopt},
        {"not a data address", "https://h/a.png", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto bytes = portal::dataAddressBytes(row.url);
        // Presence must match before sizes can be compared.
        ASSERT_EQ(bytes.has_value(), row.bytes.has_value());
        if (bytes) {
            EXPECT_EQ(bytes->size(), *row.bytes);
        }
    }
    EXPECT_EQ(portal::dataAddressBytes("data:image/gif;base64,R0lG"), "GIF");
}

// A plain data address holds its bytes percent-encoded, as pages write an SVG inline; base64
// and bytes written as they are read as before.
TEST(LongPressSaveData, APlainAddressIsPercentDecodedAsABrowserReadsIt) {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                            "<rect width=\"4\" height=\"4\" fill=\"#ff0000\"/></svg>";
    // Each non-alphanumeric byte is written as "%" and two uppercase hex digits, so '<' (0x3C)
    // becomes "%3C".
    std::string encoded;
    for (unsigned char c : svg) {
        static const char* hex = "0123456789ABCDEF";
        if (std::isalnum(c)) {
            encoded += char(c);
        } else {
            encoded += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    // Lowercase hex decodes too, and parameters such as charset are skipped. A base64 body is not
    // percent-decoded. "%00" yields a real NUL byte. In "%%41" the first "%" has no hex pair, so
    // it stays and scanning resumes at the next "%", which decodes "%41" to 'A'.
    const std::pair<std::string, std::string> rows[] = {
        {"data:image/svg+xml," + encoded, svg},
        {"data:image/svg+xml;base64,PHN2Zz4=", "<svg>"},
        {"data:image/svg+xml;charset=utf-8,<svg a='1'>%3C/svg%3e", "<svg a='1'></svg>"},
        {"data:text/plain,%E4%B8%AD%e6%96%87", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"data:,plain text", "plain text"},
        // A "%" without two hex digits after it is itself.
        {"data:,100%", "100%"},
        {"data:,%4", "%4"},
        {"data:,%zz%4g%%41", "%zz%4g%A"},
        {"data:,%00", std::string(1, '\0')},
    };
    for (const auto& [url, bytes] : rows) {
        // Cut to 60 characters because the encoded SVG is long.
        SCOPED_TRACE(url.substr(0, 60));
        EXPECT_EQ(portal::dataAddressBytes(url), bytes);
    }
    // The decoded SVG is a picture the album can take.
    auto picture = ui::Image::fromData(*portal::dataAddressBytes("data:image/svg+xml," + encoded));
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->pixelAt(2, 2).red, 0.9);
}

// The host hands a press's release to the page unless the window holds it as its long
// press; a press held past the recogniser's time shows which it is.
TEST_F(LongPressOnTheManualClock, WhileSavingIsOffAHeldPressStaysThePages) {
    // One web view and one saver serve the rows. attachTo runs every row, as a reload would. After
    // a one-second hold on the manual clock, the window reports a long press exactly when saving
    // is on.
    webtest::initToolkit();
    auto webView = std::make_shared<web::WebView>(ui::Rect{0, 0, 375, 600}, web::WebViewConfiguration{});
    home->view()->addSubview(webView);
    struct Row {
        const char* name;
        std::optional<nlohmann::json> data;
        bool beforeTheFirstLoad;  // the page's call comes before the recogniser exists
    };
    const Row rows[] = {
        {"never switched on", std::nullopt, false},
        {"switched on", nlohmann::json{{"able", 1}}, false},
        {"switched off again", nlohmann::json{{"able", 0}}, false},
        {"switched on before the first load", nlohmann::json{{"able", 1}}, true},
    };
    auto saver = std::make_unique<portal::STHomeLongPressSave>(access());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh saver gets its switch before any attachTo, the order a page calling early
        // produces.
        if (row.beforeTheFirstLoad) {
            saver.reset();
            saver = std::make_unique<portal::STHomeLongPressSave>(access());
        }
        if (row.data) saver->setLongClickSaveImg(*row.data);
        saver->attachTo(webView);
        window->touchDown({50, 50});
        settle(1);
        EXPECT_EQ(window->isLongPressing(), saver->longClickSaveImgAble());
        // Releasing and settling ends the press so the next row starts untouched.
        window->touchUp({50, 50});
        settle(1);
    }
}

TEST_F(LongPressSave, ALongPressOnAPictureOffersToSaveIt) {
    auto webView = std::make_shared<web::WebView>(ui::Rect{0, 0, 375, 600}, web::WebViewConfiguration{});
    home->view()->addSubview(webView);
    // A red picture as a data address at the top left, text below it.
    const std::string png = graphics::Image::create({20, 20}, 1, true, [](graphics::Canvas& c) {
                                c.fillRect({0, 0, 20, 20}, graphics::Color::rgba(1, 0, 0));
                            })->encodePNG();
    std::string b64;
    {
        static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::size_t i = 0;
        // Standard base64: each three bytes become four 6-bit indices. A trailing single byte
        // gives two characters and "==", and two bytes give three characters and "=".
        for (; i + 2 < png.size(); i += 3) {
            unsigned v = (unsigned char)png[i] << 16 | (unsigned char)png[i + 1] << 8 | (unsigned char)png[i + 2];
            b64 += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
        }
        if (i + 1 == png.size()) {
            unsigned v = (unsigned char)png[i] << 16;
            b64 += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
        } else if (i + 2 == png.size()) {
            unsigned v = (unsigned char)png[i] << 16 | (unsigned char)png[i + 1] << 8;
            b64 += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
        }
    }
    // The picture covers 0–100 at the top left, so (50, 50) hits it and (50, 110) hits the text.
    webView->loadHTMLString("<body style='margin:0'><img src='data:image/png;base64," + b64 +
                            "' style='width:100px;height:100px;display:block'><p style='margin:0'>text</p></body>");
    // A press is only meaningful once the image has loaded.
    ASSERT_TRUE(webtest::waitFor([&] {
        auto v = webtest::evaluate(*webView, "document.images.length && document.images[0].complete");
        return v && *v == true;
    }));

    portal::STHomeLongPressSave saver(access());
    saver.attachTo(webView);
    saver.attachTo(webView);  // a reload attaches again: still one recogniser
    EXPECT_EQ(webView->gestureRecognizers().size(), 1u);

    // The 0.8 s hold on the real clock is what the tests treat as past the recogniser's time.
    auto press = [&](ui::Point p) {
        window->touchDown(p);
        foundation::MainLoop::shared().runUntil([] { return false; }, 0.8);
        window->touchUp(p);
    };
    press({50, 50});  // off: nothing
    foundation::MainLoop::shared().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(home->presentedViewController(), nullptr);

    saver.setLongClickSaveImg({{"able", 1}});
    press({50, 110});  // on text: no sheet
    foundation::MainLoop::shared().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(home->presentedViewController(), nullptr);

    press({50, 50});
    ASSERT_TRUE(webtest::waitFor([&] { return home->presentedViewController() != nullptr; }));
    auto sheet = std::dynamic_pointer_cast<ui::AlertController>(home->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
    ASSERT_EQ(sheet->actions().size(), 2u);
    EXPECT_EQ(sheet->actions()[0]->title(), "取消");
    EXPECT_EQ(sheet->actions()[1]->title(), "保存图片");
    // Counted first so later checks are relative to files already saved.
    const auto before = photos::PhotoAlbum::savedFiles().size();
    // Every worker of the global queue held: work that the tap left to them waits.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 8; ++i) foundation::GlobalQueue::shared().async([released] { released.wait(); });
    ASSERT_TRUE(sheet->tapActionTitled("保存图片"));
    // The action runs once the sheet has gone.
    ASSERT_TRUE(webtest::waitFor([&] { return home->presentedViewController() == nullptr; }));
    foundation::MainLoop::shared().runUntil([] { return false; }, 0.5);
    // Nothing is saved while the queue's workers are held, so decoding and writing did not run on
    // the main loop.
    EXPECT_EQ(photos::PhotoAlbum::savedFiles().size(), before) << "decoded and written off the main loop";
    // Unblocking the workers lets the queued save finish.
    release.set_value();
    ASSERT_TRUE(webtest::waitFor([&] { return photos::PhotoAlbum::savedFiles().size() == before + 1; }));
    auto saved = graphics::Image::fromFile(photos::PhotoAlbum::savedFiles().back());
    ASSERT_TRUE(saved);
    EXPECT_GT(saved->pixelAt(5, 5).red, 0.9);
}

// A picture's address may be a data address of hundreds of megabytes: one longer than
// could be saved is measured in the page and never read out of it, so no sheet offers it.
TEST_F(LongPressSave, APictureWhoseAddressIsLongerThanTheBoundIsNotOffered) {
    // Each row loads an empty picture, then sets a data address of exactly row.length characters
    // built in the page. It then holds a press on it. At the bound a sheet appears. Past it, a log
    // line names the length and no sheet is shown.
    auto webView = std::make_shared<web::WebView>(ui::Rect{0, 0, 375, 600}, web::WebViewConfiguration{});
    home->view()->addSubview(webView);
    portal::STHomeLongPressSave saver(access());
    saver.attachTo(webView);
    saver.setLongClickSaveImg({{"able", 1}});
    const std::string prefix = "data:image/png;base64,";
    struct Row {
        const char* name;
        std::size_t length;  // of the whole address
        bool offered;
    };
    const Row rows[] = {
        {"one character past the bound", portal::kMaxPressedAddressLength + 1, false},
        {"at the bound", portal::kMaxPressedAddressLength, true},
        {"four times the bound", portal::kMaxPressedAddressLength * 4, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh page per row, so the previous row's huge address is gone.
        webView->loadHTMLString("<body style='margin:0'><img id='big' style='width:100px;height:100px;display:block'>"
                                "</body>");
        ASSERT_TRUE(webtest::waitForLoad(*webView));
        // Built in the page: the address never crosses on its way in either.
        ASSERT_TRUE(webtest::evaluate(*webView, "document.getElementById('big').src = '" + prefix + "' + 'A'.repeat(" +
                                                    std::to_string(row.length - prefix.size()) +
                                                    "); document.getElementById('big').src.length"));
        // The capture starts before the press so it catches the refusal message.
        webtest::LogCapture log;
        window->touchDown({50, 50});
        foundation::MainLoop::shared().runUntil([] { return false; }, 0.8);
        window->touchUp({50, 50});
        if (row.offered) {
            ASSERT_TRUE(webtest::waitFor([&] { return home->presentedViewController() != nullptr; }));
            auto sheet = std::dynamic_pointer_cast<ui::AlertController>(home->presentedViewController());
            ASSERT_TRUE(sheet);
            // Cancelling clears the sheet so the next row starts with nothing presented.
            ASSERT_TRUE(sheet->tapActionTitled("取消"));
            ASSERT_TRUE(webtest::waitFor([&] { return home->presentedViewController() == nullptr; }));
        } else {
            ASSERT_TRUE(webtest::waitFor([&] {
                return log.contains("address of " + std::to_string(row.length) + " characters is too long to save");
            }));
            EXPECT_EQ(home->presentedViewController(), nullptr);
        }
    }
}

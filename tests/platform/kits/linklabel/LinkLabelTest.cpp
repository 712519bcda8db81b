/*
 * Checks that taps on the two linked ranges of a link label reach its delegate as URLs, while a
 * tap on plain text goes on to a tap recognizer on the view underneath. It also checks that the
 * linked characters carry the link style and are drawn in the link colour.
 */
#include <gtest/gtest.h>

#include "platform/kits/linklabel/LinkLabel.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Render.h"
#include "tests/platform/ui/UiFixture.h"

using namespace ui;

namespace {

class LinkLabelTest : public UiTest {
protected:
    struct Delegate : linklabel::LinkLabelDelegate {
        // Keeps every URL in call order, so one comparison checks both which links fired and in
        // what order.
        void didSelectLinkWithURL(linklabel::LinkLabel&, const std::string& url) override { urls.push_back(url); }
        std::vector<std::string> urls;
    };
};

TEST_F(LinkLabelTest, TapsOnLinksReachTheDelegateOthersPassOn) {
    auto d = std::make_shared<Delegate>();
    auto label = std::make_shared<linklabel::LinkLabel>();
    label->setDelegate(d);
    label->setFont(Font::systemFont(12));
    label->setTextColor(Color::black());
    label->setText("登录即代表您已阅读同意《用户协议》和《隐私政策》");
    TextAttributes linkStyle;
    linkStyle.foregroundColor = Color::rgb255(0x27, 0x8B, 0xEA);
    linkStyle.underline = false;
    label->setLinkAttributes(linkStyle);
    auto& text = label->attributedText();
    label->addLinkToURL("protocol", text.rangeOf("《用户协议》"));
    label->addLinkToURL("privacy", text.rangeOf("《隐私政策》"));
    label->sizeToFit();
    // Keeps the fitted width but moves the label 100 points down and makes it 30 high, so taps at
    // y 115 land inside it.
    label->setFrame({0, 100, label->bounds().width(), 30});
    int passed = 0;
    auto under = std::make_shared<View>(Rect{0, 0, 375, 667});
    under->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++passed; }));
    window->addSubview(under);
    under->addSubview(label);

    // The tap points assume every character is as wide as the first, so x = charW * 13.5 is the
    // middle of character 13.
    double charW = measureText("登", Font::systemFont(12)).width;
    // Characters 11-16 are the first link, 18-23 the second.
    window->tap({charW * 13.5, 115});
    window->tap({charW * 20.5, 115});
    window->tap({charW * 2.5, 115});
    EXPECT_EQ(d->urls, (std::vector<std::string>{"protocol", "privacy"}));
    // Only the tap at character 2, on plain text, reached the view underneath.
    EXPECT_EQ(passed, 1);

    auto shown = label->effectiveText();
    EXPECT_EQ(shown.attributesAt(12).foregroundColor, Color::rgb255(0x27, 0x8B, 0xEA));
    EXPECT_EQ(shown.attributesAt(12).underline, false);
    EXPECT_EQ(shown.attributesAt(12).link, "protocol");
    EXPECT_FALSE(shown.attributesAt(3).foregroundColor);

    // Link pixels are drawn in the link colour.
    auto img = renderView(*label, 2);
    int blue = 0;
    for (int y = 0; y < img->pixelHeight(); ++y) {
        // Rendered at scale 2, so columns charW*11*2 up to charW*17*2 cover characters 11 to 16,
        // the first link.
        for (int x = int(charW * 11 * 2); x < int(charW * 17 * 2); ++x) {
            Color c = img->pixelAt(x, y);
            blue += (c.alpha > 0.8 && c.blue > 0.8 && c.red < 0.3) ? 1 : 0;
        }
    }
    EXPECT_GT(blue, 10);
}

}  // namespace

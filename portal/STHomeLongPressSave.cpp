#include "portal/STHomeLongPressSave.h"

#include <charconv>

#include "common/ui/OMToast.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Queue.h"
#include "platform/graphics/OutsidePicture.h"
#include "platform/kits/photos/PhotoAlbum.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Gesture.h"
#include "platform/web/WebView.h"

namespace portal {

struct STHomeLongPressSave::State {
    HomeAccess access;
    bool longClickSaveImgAble = false;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress;
    std::weak_ptr<web::WebView> attachedTo;
};

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A plain data address carries its bytes percent-encoded ("%3Csvg"); as browsers do, a
// "%" not followed by two hex digits stands for itself.
std::string percentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> dataAddressBytes(const std::string& url) {
    if (url.rfind("data:", 0) != 0) return std::nullopt;
    // Base64 text is a third longer than its bytes: the address is bounded before decoding.
    auto comma = url.find(',');
    if (comma == std::string::npos || url.size() > kMaxPressedAddressLength) return std::nullopt;
    const std::string meta = url.substr(5, comma - 5);
    std::optional<std::string> bytes = url.substr(comma + 1);
    if (meta.size() >= 7 && meta.compare(meta.size() - 7, 7, ";base64") == 0)
        bytes = crypto::base64Decode(*bytes);
    else
        bytes = percentDecoded(*bytes);
    if (bytes && bytes->size() > webimage::kMaxBytes) return std::nullopt;
    return bytes;
}

namespace {

void save(const webimage::ImageBytes& bytes) {
    if (!bytes) return;  // a failed download shows nothing
    // The page's picture is decoded in the media helper, whole (it is saved, not shown);
    // writing it again grows with its size: off the main loop. The album answers on the main
    // loop.
    graphics::OutsidePictureRequest request;
    request.maxPixels = webimage::kMaxPixels;
    graphics::decodeOutsidePicture(bytes, request, [](std::vector<graphics::Image::Frame> frames) {
        auto image = frames.empty() ? nullptr : frames.front().image;
        foundation::GlobalQueue::shared().async([image] {
            photos::PhotoAlbum::saveImage(image, [](const std::optional<std::string>& error) {
                OMToast::toast(std::string(error ? "保存失败" : "保存成功"));
            });
        });
    });
}

// Only web and data addresses are fetched; anything else (file:, javascript: ...) is
// not the page's to read.
void saveImageToDiskWithUrl(const std::string& url) {
    if (url.rfind("data:", 0) == 0) {
        auto bytes = dataAddressBytes(url);
        save(bytes ? std::make_shared<const std::string>(std::move(*bytes)) : nullptr);
        return;
    }
    webimage::loadImageData(url, save);
}

// A point's coordinate for a script: a decimal point whatever the user's locale says.
std::string scriptNumber(double v) {
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

int integerValue(const nlohmann::json& v) {
    if (v.is_number_integer()) return int(v.get<long long>() == 1 ? 1 : 0);
    if (v.is_number()) {
        // Only 1 matters; a number outside int's range must not be cast.
        const double d = v.get<double>();
        return d >= 1 && d < 2 ? 1 : 0;
    }
    if (v.is_string()) {
        try {
            return std::stoi(v.get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return 0;
}

}  // namespace

STHomeLongPressSave::STHomeLongPressSave(HomeAccess access) : state_(std::make_shared<State>()) {
    state_->access = std::move(access);
}

STHomeLongPressSave::~STHomeLongPressSave() {
    if (auto view = state_->attachedTo.lock(); view && state_->longPress) view->removeGestureRecognizer(state_->longPress.get());
}

void STHomeLongPressSave::setLongClickSaveImg(const nlohmann::json& data) {
    int able = 0;
    if (data.is_object())
        if (auto it = data.find("able"); it != data.end()) able = integerValue(*it);
    state_->longClickSaveImgAble = able == 1;
    if (state_->longPress) state_->longPress->setEnabled(state_->longClickSaveImgAble);
}

bool STHomeLongPressSave::longClickSaveImgAble() const { return state_->longClickSaveImgAble; }

void STHomeLongPressSave::attachTo(std::shared_ptr<web::WebView> webView) {
    if (!webView) return;
    std::weak_ptr<State> weak = state_;
    if (!state_->longPress) {
        state_->longPress = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& g) {
            auto s = weak.lock();
            if (!s || g.state() != ui::GestureRecognizer::State::Began || !s->longClickSaveImgAble) return;
            auto view = s->attachedTo.lock();
            if (!view) return;
            const auto p = g.locationInView(view.get());
            // A picture's address can be a data address of hundreds of megabytes: its length
            // is learnt in the page, and a longer one than could be saved never crosses.
            const std::string script = "(function () { var e = document.elementFromPoint(" + scriptNumber(p.x) + ", " +
                                       scriptNumber(p.y) + "), src = e ? e.src : undefined;"
                                       " return typeof src === 'string' && src.length > " +
                                       std::to_string(kMaxPressedAddressLength) + " ? src.length : src; })()";
            view->evaluateJavaScript(script, [weak](const std::optional<nlohmann::json>& result,
                                                    const std::optional<std::string>&) {
                auto s = weak.lock();
                if (result && result->is_number()) {
                    foundation::logf("STHome: the pressed picture's address of %lld characters is too long to save",
                                     static_cast<long long>(result->get<double>()));
                    return;
                }
                if (!s || !result || !result->is_string() || result->get<std::string>().empty()) return;
                const std::string url = result->get<std::string>();
                auto home = s->access.home.lock();
                if (!home) return;
                auto sheet = ui::AlertController::create(std::nullopt, std::nullopt, ui::AlertControllerStyle::ActionSheet);
                sheet->addAction(ui::AlertAction::create("取消", ui::AlertActionStyle::Cancel));
                sheet->addAction(ui::AlertAction::create("保存图片", ui::AlertActionStyle::Default,
                                                         [url](ui::AlertAction&) { saveImageToDiskWithUrl(url); }));
                home->presentViewController(sheet, true);
            });
        });
        // Off, the recogniser stays out of the way: a held press is the page's own, its
        // release included. On, it is recognised beside the page's gestures.
        state_->longPress->setEnabled(state_->longClickSaveImgAble);
    }
    if (auto old = state_->attachedTo.lock(); old == webView) return;
    else if (old) old->removeGestureRecognizer(state_->longPress.get());
    webView->addGestureRecognizer(state_->longPress);
    state_->attachedTo = webView;
}

}  // namespace portal

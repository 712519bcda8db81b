/*
 * Opens the share panel for a picture or a link named by the page, and sends the chosen button to
 * the share kit or, for a picture, to the photo album, with the outcome shown in a toast. A
 * picture share loads the image into a holder view kept in State, so the panel's buttons use
 * whatever has arrived by the time one is pressed.
 */
#include "portal/STHomeShare.h"

#include "common/ui/OMToast.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/kits/photos/PhotoAlbum.h"
#include "services/share/OMShareSDKTool.h"
#include "services/share/OMShareView.h"

namespace portal {

struct STHomeShare::State {
    HomeAccess access;
    // The picture of the last image share; never on screen.
    std::shared_ptr<ui::ImageView> shareImgView;
};

namespace {

// Missing keys, null values and non-object data give an empty string; other non-string values come
// out as JSON text, so {"imgUrl": 5} gives "5".
std::string text(const nlohmann::json& data, const char* key) {
    if (!data.is_object()) return "";
    auto it = data.find(key);
    if (it == data.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// State 1 is reported as success and 2 as failure with its message, shown as "(null)" when there
// is none; any other state shows nothing.
void shareCompleted(unsigned long state, const std::optional<std::string>& message) {
    if (state == 1)
        OMToast::toast(std::string("分享成功！"));
    else if (state == 2)
        OMToast::toast("分享失败：" + message.value_or("(null)"));
}

void savedToAlbum(const std::optional<std::string>& error) {
    OMToast::toast(std::string(error ? "保存失败" : "保存成功"));
}

}  // namespace

STHomeShare::STHomeShare(HomeAccess access) : state_(std::make_shared<State>()) {
    state_->access = std::move(access);
}

STHomeShare::~STHomeShare() = default;

// Image share ("share"): the picture at "imgUrl".
void STHomeShare::share(const nlohmann::json& data) {
    const std::string imgUrl = text(data, "imgUrl");
    auto& holder = state_->shareImgView;
    // The holder is created once and reused for every later image share.
    if (!holder) holder = std::make_shared<ui::ImageView>();
    // A picture of an earlier share must not go out in place of this one.
    holder->setImage(nullptr);
    webimage::setImageWithURL(holder, imgUrl, nullptr);

    std::weak_ptr<ui::ImageView> weakHolder = holder;
    // If a button is pressed before the download finishes, the share reports failure instead of
    // sending no picture; the holder is captured weakly so this closure does not keep it alive.
    auto shareTo = [weakHolder](unsigned long platform) {
        auto holder = weakHolder.lock();
        auto image = holder ? holder->image() : nullptr;
        if (!image) {
            shareCompleted(2, std::string("图片未加载完成"));
            return;
        }
        OMShareSDKTool::shareAcitonWithImage(share::ShareImage(image), "分享的title", "", "", platform, 2,
                                             shareCompleted);
    };
    auto panel = OMShareView::initWithHideDownload(false, imgUrl);
    std::weak_ptr<OMShareView> weakPanel = panel;
    panel->buttonEventBlock = [weakPanel, weakHolder, shareTo](long index) {
        if (auto p = weakPanel.lock()) p->dismiss();
        // Buttons 0 to 2 map to platform codes 22 to 24 (index 1 gives 23); every other index
        // saves the holder's current image, nullptr included, to the album.
        if (index >= 0 && index <= 2) {
            shareTo(22 + static_cast<unsigned long>(index));
            return;
        }
        auto holder = weakHolder.lock();
        photos::PhotoAlbum::saveImage(holder ? holder->image() : nullptr, savedToAlbum);
    };
}

// Link share ("linkShare"): "url", "title", "content", "imageUrl".
void STHomeShare::linkShare(const nlohmann::json& data) {
    const std::string url = text(data, "url"), title = text(data, "title"), content = text(data, "content"),
                      imageUrl = text(data, "imageUrl");
    auto shareTo = [url, title, content, imageUrl](unsigned long platform) {
        OMShareSDKTool::shareAcitonWithImage(share::ShareImage(imageUrl), title, content, url, platform, 3,
                                             shareCompleted);
    };
    auto panel = OMShareView::initWithHideDownload(true, imageUrl);
    std::weak_ptr<OMShareView> weakPanel = panel;
    panel->buttonEventBlock = [weakPanel, shareTo](long index) {
        if (auto p = weakPanel.lock()) p->dismiss();
        // Only buttons 0 to 2 act here; any other index just closes the panel.
        if (index >= 0 && index <= 2) shareTo(22 + static_cast<unsigned long>(index));
    };
}

}  // namespace portal

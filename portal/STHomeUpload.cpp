/*
 * Lets the page pick photos or videos, uploads them one at a time, and sends the collected upload
 * records back to the page. slicingUpload shows a choice sheet; the picker passes its assets to
 * picked, which checks the network and logs in again in the background before upload creates a
 * Run. For each asset, handle prepares it on the main loop while the Run's serial queue waits on
 * the gate, and the upload itself then runs on that queue; end runs after the last asset. A size
 * flag in State and another in each Run keep a refused lone video from being followed by a result
 * toast.
 */
#include "portal/STHomeUpload.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "common/ui/HUDHelpers.h"
#include "common/ui/OMToast.h"
#include "common/ui/UIColorExtension.h"
#include "common/ui/UIImageExtend.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/OutsidePictures.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertController.h"
#include "services/upload/OMUploadFileManager.h"
#include "services/upload/UploadLeftovers.h"
#include "session/AppShell.h"

namespace portal {

namespace {

// One picking's upload: its records, its own serial queue and gate.
struct Run {
    // Filled by the report callback, only on a success that returns exactly one record; failed or
    // skipped assets add nothing.
    std::vector<OMUploadFileInfo> results;
    foundation::SerialQueue queue{"slicingUpload"};
    // Starts at zero: each asset's work item blocks on it until the main thread either skips the
    // asset or hands over its upload, then again until that upload reports.
    foundation::Semaphore gate{0};
    // True when the picking held a single asset; only then does an oversized video show the size
    // message.
    bool onlyOne = false;
    // This run's own video was refused for its size: its end shows nothing more, even when a
    // later upload has cleared the screen's flag meanwhile.
    std::atomic<bool> sizeRefused{false};
    // An asset's upload, handed from the main thread to its work item, which starts it on
    // the queue: the scratch write and the hash of a large video never hold the main loop.
    std::mutex mutex;
    std::function<void()> start;

    // The closure is stored under the mutex before the gate is signalled, so the work item always
    // finds it once it wakes.
    void handOver(std::function<void()> upload) {
        {
            std::lock_guard lock(mutex);
            start = std::move(upload);
        }
        gate.signal();
    }
    // Empties the slot as it reads it; an empty result means the asset was skipped and the work
    // item must not wait a second time.
    std::function<void()> takeStart() {
        std::lock_guard lock(mutex);
        return std::exchange(start, nullptr);
    }
};

}  // namespace

struct STHomeUpload::State : std::enable_shared_from_this<State> {
    HomeAccess access;
    // Set when a lone video is refused for its size and cleared at each new picking; while it is
    // set, end shows no result.
    bool upMaxFileSingleSizeLimit = false;

    void pushImagePickerControllerWithConfig(const std::shared_ptr<SlicingUploadConfig>& config, bool video);
    void picked(const std::shared_ptr<SlicingUploadConfig>& config, std::vector<std::shared_ptr<picker::Asset>> assets);
    void upload(const std::shared_ptr<SlicingUploadConfig>& config, std::vector<std::shared_ptr<picker::Asset>> assets);
    void handle(const std::shared_ptr<Run>& run, const std::shared_ptr<SlicingUploadConfig>& config,
                const std::shared_ptr<picker::Asset>& asset);
    void end(const std::shared_ptr<Run>& run);
};

STHomeUpload::STHomeUpload(HomeAccess access) : state_(std::make_shared<State>()) {
    state_->access = std::move(access);
}

STHomeUpload::~STHomeUpload() = default;

bool STHomeUpload::upMaxFileSingleSizeLimit() const { return state_->upMaxFileSingleSizeLimit; }

void STHomeUpload::slicingUpload(const nlohmann::json& data) {
    auto config = SlicingUploadConfig::fromJson(data);
    // A config that cannot be read from the page's data falls back to defaults instead of stopping
    // the upload.
    if (!config) config = std::make_shared<SlicingUploadConfig>();
    auto home = state_->access.home.lock();
    if (!home) return;
    // The sheet's actions hold the companion's state, as the handler holds its owner.
    auto state = state_;
    auto sheet = ui::AlertController::create(std::string(), std::string("请选择上传方式"),
                                             ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(ui::AlertAction::create("拍照/相册", ui::AlertActionStyle::Default, [state, config](auto&) {
        state->pushImagePickerControllerWithConfig(config, false);
    }));
    sheet->addAction(ui::AlertAction::create("录像/视频", ui::AlertActionStyle::Default, [state, config](auto&) {
        state->pushImagePickerControllerWithConfig(config, true);
    }));
    sheet->addAction(ui::AlertAction::create("取消", ui::AlertActionStyle::Cancel));
    home->presentViewController(sheet, true);
}

void STHomeUpload::State::pushImagePickerControllerWithConfig(const std::shared_ptr<SlicingUploadConfig>& config,
                                                              bool video) {
    // Cleared here so an earlier refusal does not silence the result of this picking.
    upMaxFileSingleSizeLimit = false;
    auto home = access.home.lock();
    if (!home) return;
    // Without a theme color from the page, "#2ca6fb" is used; the color made from it overrides the
    // icon and OK-button colors set above, because the later assignments win.
    const std::string theme = config->themeColor ? *config->themeColor : "#2ca6fb";
    const ui::Color t = colorWithHexString(theme);
    // A video picking allows one item; a photo picking allows the page's fileNumLimit.
    auto p = std::make_shared<picker::ImagePickerController>(video ? 1 : config->fileNumLimit, 4);
    p->pushPhotoPickerVc = true;
    p->allowTakeVideo = config->isVideoSelect;
    p->allowTakePicture = config->isCameraSelect;
    p->autoSelectCurrentWhenDone = false;
    p->videoQuality = "high";
    p->barItemTextColor = ui::Color::white();
    p->iconThemeColor = colorWithHexString("#3dd187");
    p->oKButtonTitleColorDisabled = ui::Color::lightGray();
    p->oKButtonTitleColorNormal = colorWithHexString("#3dd187");
    p->navigationBarTranslucent = false;
    p->navigationBarBarTintColor = colorWithHexString("#3dd187");
    p->navigationBarTintColor = ui::Color::white();
    p->naviTitleColor = ui::Color::white();
    p->showPhotoCannotSelectLayer = true;
    p->iconThemeColor = t;
    p->naviBgColor = t;
    p->oKButtonTitleColorNormal = t;
    p->oKButtonTitleColorDisabled = t;
    p->cannotSelectLayerColor = ui::Color::white().withAlpha(0.8);
    p->photoOriginSelImage = gm_createImageWithColor(t, {24, 24}, 12);
    p->allowPickingImage = !video;
    p->allowPickingOriginalPhoto = false;
    p->allowPickingVideo = video;
    p->allowPickingMultipleVideo = true;
    p->showSelectBtn = true;
    p->showSelectedIndex = true;
    auto self = shared_from_this();
    // Both handlers keep this State alive until the picker answers, and both lead to picked; a
    // video arrives as a one-element list.
    p->didFinishPickingVideoHandle = [self, config](std::shared_ptr<ui::Image>, std::shared_ptr<picker::Asset> asset) {
        self->picked(config, {asset});
    };
    p->didFinishPickingPhotosHandle = [self, config](auto, std::vector<std::shared_ptr<picker::Asset>> assets, bool) {
        self->picked(config, std::move(assets));
    };
    p->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    home->presentViewController(p, true);
}

void STHomeUpload::State::picked(const std::shared_ptr<SlicingUploadConfig>& config,
                                 std::vector<std::shared_ptr<picker::Asset>> assets) {
    // No upload starts without a network; otherwise the background login runs first, and the
    // upload begins only in its completion.
    auto status = net::Reachability::shared().status();
    if (status == net::Reachability::Status::NotReachable) {
        HUD::showError("没有网络连接...");
        return;
    }
    foundation::logf("%ld", static_cast<long>(status));
    auto* shell = session::appShell();
    // Without the application delegate there is no re-login, so nothing may go out.
    if (!shell) return;
    auto self = shared_from_this();
    shell->backGroundloginInWithRefresh(false, [self, config, assets = std::move(assets)]() mutable {
        self->upload(config, std::move(assets));
    });
}

void STHomeUpload::State::upload(const std::shared_ptr<SlicingUploadConfig>& config,
                                 std::vector<std::shared_ptr<picker::Asset>> assets) {
    auto run = std::make_shared<Run>();
    // Decides whether a size refusal is shown: with two or more assets, an oversized video is
    // skipped without a message.
    run->onlyOne = assets.size() == 1;
    OMToast::loading(std::string("上传中..."));
    auto self = shared_from_this();
    for (const auto& asset : assets) {
        // Items run one after another on the Run's serial queue, so assets upload in picking order
        // and never in parallel.
        run->queue.async([self, run, config, asset] {
            foundation::post([self, run, config, asset] { self->handle(run, config, asset); });
            // Skipped, or an upload to start here; then its report.
            run->gate.wait();
            // Example: a skipped asset signals once, and the wait ends with no start; an uploaded
            // asset signals once at hand-over and once from its report, so its item waits twice.
            if (auto start = run->takeStart()) {
                start();
                run->gate.wait();
            }
        });
    }
    // The serial queue runs this after every work item has returned.
    run->queue.async([self, run] { foundation::post([self, run] { self->end(run); }); });
}

void STHomeUpload::State::handle(const std::shared_ptr<Run>& run, const std::shared_ptr<SlicingUploadConfig>& config,
                                 const std::shared_ptr<picker::Asset>& asset) {
    auto self = shared_from_this();
    const bool isVideo = asset && asset->mediaType == picker::MediaType::Video;
    // Each asset signals the gate once to be skipped, or once at hand-over and once more when it
    // ends; for a started upload, the report gives that last signal.
    auto report = [run, isVideo](bool success, const std::optional<std::vector<OMUploadFileInfo>>& infos) {
        foundation::log(isVideo ? "上传视频回调了" : "上传图片回调了");
        if (success && infos && infos->size() == 1) run->results.push_back(infos->front());
        run->gate.signal();
    };
    if (!isVideo) {
        picker::ImageManager::getOriginalPhotoData(asset, [run, config, report](std::shared_ptr<picker::FileContent> data) {
            if (!data) {
                run->gate.signal();
                return;
            }
            run->handOver([run, data, config, report] {
                std::string_view bytes = data->view();
                std::string ext;
                std::string converted;
                // The format is read from the first 16 bytes: JPEG and PNG upload unchanged,
                // HEIC/HEIF is converted to JPEG, and any other format uploads with an empty
                // extension.
                switch (graphics::detectImageFormat(std::string(bytes.substr(0, 16)))) {
                case graphics::ImageFormat::JPEG: ext = "jpeg"; break;
                case graphics::ImageFormat::PNG: ext = "png"; break;
                case graphics::ImageFormat::HEIC:
                case graphics::ImageFormat::HEIF: {
                    // An album photo comes from outside: decoded and encoded again in the media
                    // helper, never here. This queue waits for it; a refused photo is skipped.
                    foundation::Semaphore answered{0};
                    std::string why;
                    // Captures by reference; the answered.wait below keeps these locals alive
                    // until the conversion answers.
                    picker::jpegFromOutsideHeif(data, [&](std::string jpeg, std::string error) {
                        converted = std::move(jpeg);
                        why = std::move(error);
                        answered.signal();
                    });
                    answered.wait();
                    if (converted.empty()) {
                        foundation::log("upload: a HEIC/HEIF photo was refused: " + why);
                        run->gate.signal();
                        return;
                    }
                    bytes = converted;
                    ext = "jpeg";
                    break;
                }
                default: break;
                }
                OMUploadFileManager::create()->startExeUploadWithData(bytes, false, ext, config, report);
            });
        });
        return;
    }
    picker::ImageManager::requestVideoFile(asset, [self, run, config, asset, report](std::optional<std::string> file) {
        if (!file) {
            run->gate.signal();
            return;
        }
        std::error_code ec;
        // A size that cannot be read counts as zero and passes the limit check.
        auto size = std::filesystem::file_size(*file, ec);
        if (ec) size = 0;
        // Example: with a limit of 100 and a file of 150 the video is refused; it is skipped
        // either way, but only a lone video sets both flags and replaces the loading toast with
        // the size message.
        if (config->maxFileSingleSizeLimit < double(size)) {
            if (run->onlyOne) {
                self->upMaxFileSingleSizeLimit = true;
                run->sizeRefused = true;
                OMToast::dismiss();
                OMToast::toast(std::string("上传失败：单个文件大小超过最大限制"));
            }
            run->gate.signal();
            return;
        }
        // An upload starting meanwhile must not take the export being written for a leftover.
        auto exporting = std::make_shared<std::shared_ptr<UploadLeftovers::Hold>>(
            UploadLeftovers::hold(UploadLeftovers::videoExportDir()));
        picker::ImageManager::getVideoOutputPath(
            asset, "AVAssetExportPreset960x540",
            [run, config, report, exporting](const std::string& output) {
                // The finished export is held before the folder hold is released, so there is no
                // moment when neither is held; held lives as long as the start closure does.
                auto held = UploadLeftovers::hold(output);
                exporting->reset();
                run->handOver([output, held, config, report] {
                    // Copied from the file while hashed: a long video is never held in memory whole.
                    OMUploadFileManager::create()->startExeUploadWithFile(output, true, "", config, report);
                    std::error_code removeEc;
                    // The export file is deleted once startExeUploadWithFile returns, whatever the
                    // outcome; a removal error is ignored.
                    std::filesystem::remove(output, removeEc);
                });
            },
            [run, exporting](const std::string&) {
                exporting->reset();
                run->gate.signal();
            });
    });
}

void STHomeUpload::State::end(const std::shared_ptr<Run>& run) {
    // A size refusal has already replaced the loading toast, so the result toast and the page call
    // are left out.
    if (upMaxFileSingleSizeLimit || run->sizeRefused) return;
    OMToast::dismiss();
    nlohmann::json list = run->results;
    // If nothing was uploaded, a failure toast is shown and the page is not called; the page hears
    // only of runs with at least one record.
    if (run->results.empty()) {
        OMToast::toast(std::string("上传失败"));
    } else {
        // The records cross as JSON text, which the page parses; its reply is only logged.
        const std::string text = list.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
        access.callPageReplying("onSlicingUpload", {{"result", text}}, [](const nlohmann::json& reply) {
            foundation::log(foundation::redactedDescription(reply));
        });
    }
    foundation::logf("1111%s", foundation::redactedDescription(list).c_str());
}

}  // namespace portal

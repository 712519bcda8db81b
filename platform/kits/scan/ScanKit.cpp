#include "platform/kits/scan/ScanKit.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/scan/CodeReader.h"
#include "platform/kits/scan/Luminance.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

namespace scan {

std::string metadataTypeName(MetadataType type) {
    switch (type) {
    case MetadataType::QRCode: return "org.iso.QRCode";
    case MetadataType::EAN13: return "org.gs1.EAN-13";
    case MetadataType::EAN8: return "org.gs1.EAN-8";
    case MetadataType::Code128: return "org.iso.Code128";
    }
    return "";
}

namespace {

unsigned formatBit(MetadataType type) {
    switch (type) {
    case MetadataType::QRCode: return barcode::kQRCode;
    case MetadataType::EAN13: return barcode::kEAN13;
    case MetadataType::EAN8: return barcode::kEAN8;
    case MetadataType::Code128: return barcode::kCode128;
    }
    return 0;
}

std::optional<MetadataType> typeOfBit(unsigned bit) {
    for (auto t : {MetadataType::QRCode, MetadataType::EAN13, MetadataType::EAN8, MetadataType::Code128}) {
        if (formatBit(t) == bit) return t;
    }
    return std::nullopt;
}

// The kinds of code an album photo is read for.
const std::vector<MetadataType>& albumTypes() {
    static const std::vector<MetadataType> types{MetadataType::QRCode, MetadataType::EAN13, MetadataType::EAN8,
                                                 MetadataType::Code128};
    return types;
}

unsigned formatsOf(const std::vector<MetadataType>& types) {
    unsigned formats = 0;
    for (auto t : types) formats |= formatBit(t);
    return formats;
}

// The codes a search found, as the kit reports them; none when the picture could not be
// searched (the reader crashed on it, ran past its time, or was stopped).
std::vector<MetadataObject> codesOf(picker::MediaHelper::CodeSearch found) {
    std::vector<MetadataObject> out;
    if (!found.ok) {
        foundation::logf("scan: the picture was not searched for codes: %s", found.error.c_str());
        return out;
    }
    for (auto& code : found.codes) {
        if (auto type = typeOfBit(code.format)) out.push_back({*type, std::move(code.text)});
    }
    return out;
}

picker::MediaHelper::CodeSearch searchImage(picker::MediaHelper& helper, const graphics::Image& image,
                                            const std::vector<MetadataType>& types,
                                            const std::function<bool()>& stopped = {}) {
    const auto luminance = luminanceOf(image);
    if (luminance.pixels.empty() || types.empty()) return {true, {}, {}};
    return helper.searchCodes(luminance.pixels, luminance.width, luminance.height, formatsOf(types), kMaxCodeText,
                              stopped);
}

// A queue with a media helper of its own, kept from one search for the next: a picture
// that crashes or hangs the reader ends only that helper, and the picture has no code. The
// camera and the album have one each, so a camera frame never waits behind an album photo.
class SearchLane {
public:
    explicit SearchLane(std::string label) : queue_(std::move(label)) {}
    void async(std::function<void(picker::MediaHelper&)> work) {
        queue_.async([this, work = std::move(work)] {
            {
                std::lock_guard lock(mutex_);
                if (!helper_ || helperLimits_ != limitsChange_) {
                    helper_ = std::make_unique<picker::MediaHelper>(limits_);
                    helperLimits_ = limitsChange_;
                }
            }
            work(*helper_);
        });
    }
    void setLimits(const picker::MediaHelper::Limits& limits) {
        std::lock_guard lock(mutex_);
        limits_ = limits;
        ++limitsChange_;
    }

private:
    foundation::SerialQueue queue_;
    std::mutex mutex_;
    picker::MediaHelper::Limits limits_;
    std::uint64_t limitsChange_ = 0, helperLimits_ = 0;
    std::unique_ptr<picker::MediaHelper> helper_;  // on the queue only
};

// Both live as long as the process: their queues may still be searching at exit.
SearchLane& cameraLane() {
    static auto* lane = new SearchLane("scan.camera");
    return *lane;
}
SearchLane& albumLane() {
    static auto* lane = new SearchLane("scan.album");
    return *lane;
}

}  // namespace

std::vector<MetadataObject> decodeImage(const graphics::Image& image, const std::vector<MetadataType>& types) {
    // Callers on any thread share one helper, one search at a time.
    static auto* mutex = new std::mutex;
    static auto* helper = new picker::MediaHelper;
    std::lock_guard lock(*mutex);
    return codesOf(searchImage(*helper, image, types));
}

void setCodeSearchLimits(const picker::MediaHelper::Limits& limits) {
    cameraLane().setLimits(limits);
    albumLane().setLimits(limits);
}

// ---- Camera

namespace {
std::atomic<bool> gHasDevice{true};
std::atomic<AuthorizationStatus> gStatus{AuthorizationStatus::NotDetermined};
std::atomic<bool> gGrant{true};
std::atomic<bool> gTorch{false};
}  // namespace

bool Camera::hasDefaultDevice() { return gHasDevice.load(); }
AuthorizationStatus Camera::authorizationStatus() { return gStatus.load(); }

void Camera::requestAccess(std::function<void(bool granted)> handler) {
    const bool grant = gGrant.load();
    foundation::globalAsync([handler = std::move(handler), grant] {
        gStatus.store(grant ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied);
        if (handler) handler(grant);
    });
}

void Camera::setHasDefaultDevice(bool has) { gHasDevice.store(has); }
void Camera::setAuthorizationStatus(AuthorizationStatus status) { gStatus.store(status); }
void Camera::setRequestAnswer(bool grant) { gGrant.store(grant); }
void Camera::reset() {
    gHasDevice = true;
    gStatus = AuthorizationStatus::NotDetermined;
    gGrant = true;
    gTorch = false;
}

void TorchTool::turnOnTorch() { gTorch.store(true); }
void TorchTool::turnOffTorch() { gTorch.store(false); }
bool TorchTool::isTorchOn() { return gTorch.load(); }

// ---- Scan manager

struct ScanManager::Impl {
    std::string preset;
    std::vector<MetadataType> types;
    std::weak_ptr<ui::ViewController> controller;
    std::weak_ptr<ScanManagerDelegate> delegate;
    std::shared_ptr<ui::ImageView> preview;
    bool running = false;
    bool sampling = false;
    std::vector<std::string> sounds;
    // What the camera sees now: it goes on seeing it while no scanner is open.
    std::shared_ptr<graphics::Image> cameraFrame;
    // Counts capture sessions, so a frame handed on for one ends with it.
    std::uint64_t session = 0;
    // Whether the session has a screen: its searches end when the screen goes.
    bool hasController = false;
    // A frame is being searched; the newest frame since then waits for it (a newer one
    // takes its place, so the search never falls behind the camera).
    bool searching = false;
    std::shared_ptr<graphics::Image> waitingFrame;
    // Ends the search under way once a newer frame has waited kNewerFrameWait for it.
    foundation::TimerId waitTimer = 0;
    // Ends the search under way: set when its session ends.
    std::shared_ptr<std::atomic<bool>> searchStop;
};

ScanManager::ScanManager() : impl_(std::make_unique<Impl>()) {}

ScanManager& ScanManager::shared() {
    static ScanManager* m = new ScanManager;
    return *m;
}

void ScanManager::setupSessionPreset(const std::string& preset, const std::vector<MetadataType>& types,
                                     const std::shared_ptr<ui::ViewController>& currentController) {
    endSearch();
    impl_->preset = preset;
    impl_->types = types;
    impl_->controller = currentController;
    impl_->hasController = currentController != nullptr;
    impl_->running = true;
    if (impl_->preview) impl_->preview->removeFromSuperview();
    impl_->preview = std::make_shared<ui::ImageView>();
    impl_->preview->setBackgroundColor(graphics::Color::black());
    impl_->preview->setContentMode(ui::ContentMode::ScaleAspectFill);
    impl_->preview->setClipsToBounds(true);
    if (currentController) {
        auto view = currentController->view();
        impl_->preview->setFrame(view->bounds());
        view->insertSubview(impl_->preview, 0);
    }
    // A camera shows what is in front of it as soon as it runs, and reports its codes once
    // the session is set up (the delegate is set after this call).
    const auto session = ++impl_->session;
    if (auto frame = impl_->cameraFrame) {
        impl_->preview->setImage(frame);
        foundation::post([this, session, frame] {
            if (impl_->session == session && impl_->running && impl_->cameraFrame == frame) deliver(frame);
        });
    }
}

void ScanManager::setDelegate(std::weak_ptr<ScanManagerDelegate> delegate) { impl_->delegate = std::move(delegate); }
void ScanManager::resumeSampleBufferDelegate() { impl_->sampling = true; }
void ScanManager::cancelSampleBufferDelegate() { impl_->sampling = false; }
void ScanManager::playSoundName(const std::string& name) { impl_->sounds.push_back(name); }
void ScanManager::stopRunning() {
    impl_->running = false;
    endSearch();
}

void ScanManager::videoPreviewLayerRemoveFromSuperlayer() {
    if (impl_->preview) impl_->preview->removeFromSuperview();
    impl_->preview.reset();
}

bool ScanManager::isRunning() const { return impl_->running; }
bool ScanManager::isSampling() const { return impl_->sampling; }
bool ScanManager::isSearching() const { return impl_->searching; }
const std::string& ScanManager::sessionPreset() const { return impl_->preset; }
const std::vector<MetadataType>& ScanManager::metadataTypes() const { return impl_->types; }
const std::vector<std::string>& ScanManager::playedSounds() const { return impl_->sounds; }
std::shared_ptr<ui::View> ScanManager::previewView() const { return impl_->preview; }

void ScanManager::showFrame(const std::shared_ptr<graphics::Image>& frame, std::optional<double> brightness) {
    if (!frame) return;
    impl_->cameraFrame = frame;
    if (!impl_->running) return;
    if (brightness) reportBrightness(*brightness);
    deliver(frame);
}

std::shared_ptr<graphics::Image> ScanManager::cameraFrame() const { return impl_->cameraFrame; }

void ScanManager::deliver(const std::shared_ptr<graphics::Image>& frame) {
    if (impl_->preview) impl_->preview->setImage(frame);
    search(frame);
}

// The frame the preview shows is copied here, where it is drawn; the camera's queue makes
// the luminance of its own copy and waits for the helper, and the codes come back to the
// main loop. A frame that comes meanwhile waits, but not long: once it has waited
// kNewerFrameWait the search under way ends (its helper with it) and the newer frame is
// searched, so one frame that keeps the reader busy does not blind the camera.
void ScanManager::search(const std::shared_ptr<graphics::Image>& frame) {
    if (impl_->searching) {
        impl_->waitingFrame = frame;
        if (!foundation::MainLoop::shared().isScheduled(impl_->waitTimer)) {
            impl_->waitTimer = foundation::after(kNewerFrameWait, [stop = impl_->searchStop] {
                if (stop) stop->store(true);
            });
        }
        return;
    }
    impl_->searching = true;
    auto stop = impl_->searchStop = std::make_shared<std::atomic<bool>>(false);
    auto stopped = [stop, controller = impl_->controller, hasController = impl_->hasController] {
        return stop->load() || (hasController && controller.expired());
    };
    cameraLane().async([copy = pixelCopyOf(*frame), types = impl_->types, session = impl_->session,
                        stopped](picker::MediaHelper& helper) {
        auto codes = copy ? codesOf(searchImage(helper, *copy, types, stopped)) : std::vector<MetadataObject>{};
        foundation::post([codes = std::move(codes), session] { ScanManager::shared().searched(session, codes); });
    });
}

void ScanManager::searched(std::uint64_t session, const std::vector<MetadataObject>& codes) {
    impl_->searching = false;
    foundation::cancelTimer(std::exchange(impl_->waitTimer, 0));
    const bool screenGone = impl_->hasController && impl_->controller.expired();
    if (session == impl_->session && impl_->running && !screenGone) {
        if (auto d = impl_->delegate.lock()) d->scanManagerDidOutputMetadataObjects(codes);
    }
    auto next = std::exchange(impl_->waitingFrame, nullptr);
    if (next && impl_->running) search(next);
}

void ScanManager::endSearch() {
    if (impl_->searchStop) impl_->searchStop->store(true);
    impl_->waitingFrame.reset();
    foundation::cancelTimer(std::exchange(impl_->waitTimer, 0));
}

void ScanManager::reportBrightness(double brightness) {
    if (!impl_->sampling) return;
    if (auto d = impl_->delegate.lock()) d->scanManagerBrightnessValue(brightness);
}

void ScanManager::reset() {
    videoPreviewLayerRemoveFromSuperlayer();
    endSearch();
    const auto session = impl_->session;
    const bool searching = impl_->searching;
    *impl_ = Impl{};
    impl_->session = session + 1;
    // A search still under way answers once it has stopped.
    impl_->searching = searching;
}

// ---- Album

AlbumManager& AlbumManager::shared() {
    static AlbumManager* m = new AlbumManager;
    return *m;
}

void AlbumManager::readQRCodeFromAlbum(const std::shared_ptr<ui::ViewController>& currentController,
                                       std::weak_ptr<AlbumManagerDelegate> delegate) {
    endSearch();
    delegate_ = std::move(delegate);
    picking_ = true;
    ++generation_;
    if (auto d = delegate_.lock()) d->albumManagerPhotoLibraryAuthorized();
    if (!currentController) return;
    // One photo from the album, over the whole screen; the scanner under it stays on.
    auto picker = std::make_shared<picker::ImagePickerController>(1, 4);
    picker->allowPickingImage = true;
    picker->allowPickingVideo = false;
    picker->allowTakeVideo = false;
    picker->allowTakePicture = false;
    picker->allowPickingOriginalPhoto = false;
    const auto generation = generation_;
    picker->didFinishPickingPhotosHandle = [generation](auto, std::vector<std::shared_ptr<picker::Asset>> assets, bool) {
        auto& album = AlbumManager::shared();
        if (album.generation_ != generation || !album.picking_) return;
        if (assets.empty()) {
            album.cancelPick();
            return;
        }
        album.readPicked(assets.front(), generation);
    };
    picker->imagePickerControllerDidCancelHandle = [generation] {
        auto& album = AlbumManager::shared();
        if (album.generation_ == generation) album.cancelPick();
    };
    picker->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
    picker_ = picker;
    currentController->presentViewController(picker, true);
}

// The picked photo is decoded and searched in the helper, on the album's queue, and never
// read into the client; its code comes back to the main loop.
void AlbumManager::readPicked(const std::shared_ptr<picker::Asset>& asset, std::uint64_t generation) {
    if (!asset) {
        finishPick({}, generation);
        return;
    }
    search(generation, [path = asset->path](picker::MediaHelper& helper, const std::function<bool()>& stopped) {
        return helper.searchCodesInFile(path, formatsOf(albumTypes()), kMaxCodeText, picker::kMaxPhotoFileBytes, stopped);
    });
}

void AlbumManager::search(std::uint64_t generation, Search work) {
    endSearch();
    auto stop = searchStop_ = std::make_shared<std::atomic<bool>>(false);
    // Ends with the read: a new read, a reset, or the screen that asked going away.
    auto stopped = [stop, delegate = delegate_] { return stop->load() || delegate.expired(); };
    albumLane().async([work = std::move(work), stopped, generation](picker::MediaHelper& helper) {
        auto codes = codesOf(work(helper, stopped));
        foundation::post([codes = std::move(codes), generation] { AlbumManager::shared().finishPick(codes, generation); });
    });
}

void AlbumManager::endSearch() {
    if (searchStop_) searchStop_->store(true);
    searchStop_.reset();
}

void AlbumManager::finishPick(const std::vector<MetadataObject>& codes, std::uint64_t generation) {
    if (generation != generation_) return;
    report(codes);
}

bool AlbumManager::isPicking() const { return picking_; }

std::shared_ptr<ui::ViewController> AlbumManager::picker() const { return picker_.lock(); }

bool AlbumManager::pickPhoto(const std::shared_ptr<graphics::Image>& photo) {
    if (!picking_) return false;
    if (!photo) return report({});
    dismissPicker();
    // The photo may be drawn meanwhile: its queue reads a copy.
    search(generation_, [copy = pixelCopyOf(*photo)](picker::MediaHelper& helper, const std::function<bool()>& stopped) {
        return copy ? searchImage(helper, *copy, albumTypes(), stopped) : picker::MediaHelper::CodeSearch{true, {}, {}};
    });
    return true;
}

bool AlbumManager::report(const std::vector<MetadataObject>& codes) {
    if (!picking_) return false;
    picking_ = false;
    dismissPicker();
    auto d = delegate_.lock();
    if (!d) return true;
    if (codes.empty())
        d->albumManagerDidFailToRead();
    else
        d->albumManagerDidReadQRCode(codes.front().stringValue);
    return true;
}

bool AlbumManager::cancelPick() {
    if (!picking_) return false;
    picking_ = false;
    dismissPicker();
    if (auto d = delegate_.lock()) d->albumManagerDidCancel();
    return true;
}

// A pick made without the picker's buttons (the simulator) takes the picker away too.
void AlbumManager::dismissPicker() {
    auto picker = std::exchange(picker_, {}).lock();
    if (picker && picker->presentingViewController() && !picker->isBeingDismissed()) picker->dismissViewController(false);
}

void AlbumManager::reset() {
    endSearch();
    picking_ = false;
    ++generation_;
    picker_.reset();
    delegate_.reset();
}

// ---- Scan frame

ScanningView::ScanningView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(false);
    line_ = std::make_shared<ui::View>();
    line_->setBackgroundColor(graphics::Color::rgba(0.24, 0.82, 0.53, 1));
    line_->setHidden(true);
    addSubview(line_);
}

ui::Rect ScanningView::scanRect() const {
    const auto b = bounds();
    const double side = b.size.width * 0.7;
    return {{(b.size.width - side) / 2, (b.size.height - side) / 2}, {side, side}};
}

void ScanningView::addTimer() {
    if (animating_) return;
    animating_ = true;
    line_->setHidden(false);
    auto weak = std::weak_ptr<ui::View>(line_);
    auto self = std::static_pointer_cast<ScanningView>(shared_from_this());
    std::weak_ptr<ScanningView> weakSelf = self;
    // Each pass is held by the animation in flight only, so the loop ends with it.
    auto run = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakRun = run;
    *run = [weakSelf, weakRun] {
        auto s = weakSelf.lock();
        auto run = weakRun.lock();
        if (!s || !run || !s->animating_) return;
        const auto r = s->scanRect();
        s->line_->setFrame({{r.origin.x, r.origin.y}, {r.size.width, 2}});
        ui::View::animate(2.0, [s, r] { s->line_->setFrame({{r.origin.x, r.origin.y + r.size.height - 2}, {r.size.width, 2}}); },
                          [weakSelf, run](bool finished) {
                              auto s = weakSelf.lock();
                              if (finished && s && s->animating_) (*run)();
                          });
    };
    (*run)();
}

void ScanningView::removeTimer() {
    animating_ = false;
    line_->removeAllAnimations();
    line_->setHidden(true);
}

void ScanningView::draw(graphics::Canvas& canvas, const ui::Rect& bounds) const {
    const auto r = scanRect();
    const auto dim = graphics::Color::rgba(0, 0, 0, 0.5);
    canvas.fillRect({{0, 0}, {bounds.size.width, r.origin.y}}, dim);
    canvas.fillRect({{0, r.origin.y + r.size.height}, {bounds.size.width, bounds.size.height - r.origin.y - r.size.height}},
                    dim);
    canvas.fillRect({{0, r.origin.y}, {r.origin.x, r.size.height}}, dim);
    canvas.fillRect({{r.origin.x + r.size.width, r.origin.y}, {bounds.size.width - r.origin.x - r.size.width, r.size.height}},
                    dim);
    canvas.strokeRoundedRect(r, 0, 1, graphics::Color::rgba(1, 1, 1, 0.6));
    const auto corner = graphics::Color::rgba(0.24, 0.82, 0.53, 1);
    const double l = 18, t = 3;
    const double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    canvas.fillRect({{x0, y0}, {l, t}}, corner);
    canvas.fillRect({{x0, y0}, {t, l}}, corner);
    canvas.fillRect({{x1 - l, y0}, {l, t}}, corner);
    canvas.fillRect({{x1 - t, y0}, {t, l}}, corner);
    canvas.fillRect({{x0, y1 - t}, {l, t}}, corner);
    canvas.fillRect({{x0, y1 - l}, {t, l}}, corner);
    canvas.fillRect({{x1 - l, y1 - t}, {l, t}}, corner);
    canvas.fillRect({{x1 - t, y1 - l}, {t, l}}, corner);
}

namespace {
std::shared_ptr<graphics::Image> torchImage(bool on) {
    return graphics::Image::create({30, 30}, 2, false, [on](graphics::Canvas& c) {
        c.fillEllipse({{0, 0}, {30, 30}}, on ? graphics::Color::rgba(1, 1, 1, 0.9) : graphics::Color::rgba(0, 0, 0, 0.5));
        const graphics::Color bolt = on ? graphics::Color::rgba(0.2, 0.2, 0.2, 1) : graphics::Color::rgba(1, 1, 1, 1);
        c.fillRect({{13, 7}, {4, 10}}, bolt);
        c.fillRect({{11, 17}, {8, 6}}, bolt);
    });
}
}  // namespace

std::shared_ptr<graphics::Image> torchOnImage() {
    static auto img = torchImage(false);
    return img;
}
std::shared_ptr<graphics::Image> torchOffImage() {
    static auto img = torchImage(true);
    return img;
}

}  // namespace scan

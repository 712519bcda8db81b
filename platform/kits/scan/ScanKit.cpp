#include "platform/kits/scan/ScanKit.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/ImageImpl.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/picker/MediaHelperWire.h"
#include "platform/kits/scan/CodeReader.h"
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

// The code reader runs in a media helper of the scanner's own, kept from the first search
// for the next ones (a camera frame each time): a picture that crashes or hangs the reader
// ends only that helper, and the picture has no code. One search at a time.
struct Searcher {
    std::mutex mutex;
    picker::MediaHelper helper;
};

Searcher& searcher() {
    static auto* s = new Searcher;
    return *s;
}

// A copy of the picture scaled down to fit the wire's bounds; the same surface when it fits.
cairo_surface_t* withinBounds(cairo_surface_t* surface, int w, int h) {
    const double f = std::min({1.0, double(picker::wire::kMaxPictureSide) / w, double(picker::wire::kMaxPictureSide) / h,
                               std::sqrt(double(picker::wire::kMaxPicturePixels) / (double(w) * h))});
    if (f >= 1.0) return cairo_surface_reference(surface);
    const int sw = std::max(1, int(w * f)), sh = std::max(1, int(h * f));
    cairo_surface_t* small = cairo_image_surface_create(cairo_image_surface_get_format(surface), sw, sh);
    cairo_t* cr = cairo_create(small);
    cairo_scale(cr, double(sw) / w, double(sh) / h);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(small);
    return small;
}

// The kinds of code an album photo is read for.
const std::vector<MetadataType>& albumTypes() {
    static const std::vector<MetadataType> types{MetadataType::QRCode, MetadataType::EAN13, MetadataType::EAN8,
                                                 MetadataType::Code128};
    return types;
}

}  // namespace

std::vector<MetadataObject> decodeImage(const graphics::Image& image, const std::vector<MetadataType>& types) {
    std::vector<MetadataObject> out;
    cairo_surface_t* original = image.impl().surface;
    if (!original || types.empty()) return out;
    cairo_surface_flush(original);
    if (cairo_image_surface_get_width(original) <= 0 || cairo_image_surface_get_height(original) <= 0) return out;
    cairo_surface_t* surface =
        withinBounds(original, cairo_image_surface_get_width(original), cairo_image_surface_get_height(original));
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || !data || w <= 0 || h <= 0) {
        cairo_surface_destroy(surface);
        return out;
    }
    const bool hasAlpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;

    // Luminance on a white ground: transparent parts of a picture read as paper.
    std::string lum(std::size_t(w) * std::size_t(h), '\0');
    for (int y = 0; y < h; ++y) {
        auto row = reinterpret_cast<const uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            unsigned a = hasAlpha ? (p >> 24) : 255;
            unsigned r = ((p >> 16) & 0xff) + (255 - a);
            unsigned g = ((p >> 8) & 0xff) + (255 - a);
            unsigned b = (p & 0xff) + (255 - a);
            lum[std::size_t(y) * std::size_t(w) + std::size_t(x)] = char((r * 77 + g * 150 + b * 29) >> 8);
        }
    }
    cairo_surface_destroy(surface);
    unsigned formats = 0;
    for (auto t : types) formats |= formatBit(t);
    auto& s = searcher();
    std::lock_guard lock(s.mutex);
    auto found = s.helper.searchCodes(lum, w, h, formats, kMaxCodeText);
    if (!found.ok) {
        foundation::logf("scan: the picture was not searched for codes: %s", found.error.c_str());
        return out;
    }
    for (auto& code : found.codes) {
        if (auto type = typeOfBit(code.format)) out.push_back({*type, std::move(code.text)});
    }
    return out;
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
};

ScanManager::ScanManager() : impl_(std::make_unique<Impl>()) {}

ScanManager& ScanManager::shared() {
    static ScanManager* m = new ScanManager;
    return *m;
}

void ScanManager::setupSessionPreset(const std::string& preset, const std::vector<MetadataType>& types,
                                     const std::shared_ptr<ui::ViewController>& currentController) {
    impl_->preset = preset;
    impl_->types = types;
    impl_->controller = currentController;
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
void ScanManager::stopRunning() { impl_->running = false; }

void ScanManager::videoPreviewLayerRemoveFromSuperlayer() {
    if (impl_->preview) impl_->preview->removeFromSuperview();
    impl_->preview.reset();
}

bool ScanManager::isRunning() const { return impl_->running; }
bool ScanManager::isSampling() const { return impl_->sampling; }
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
    auto objects = decodeImage(*frame, impl_->types);
    if (auto d = impl_->delegate.lock()) d->scanManagerDidOutputMetadataObjects(objects);
}

void ScanManager::reportBrightness(double brightness) {
    if (!impl_->sampling) return;
    if (auto d = impl_->delegate.lock()) d->scanManagerBrightnessValue(brightness);
}

void ScanManager::reset() {
    videoPreviewLayerRemoveFromSuperlayer();
    const auto session = impl_->session;
    *impl_ = Impl{};
    impl_->session = session + 1;
}

// ---- Album

AlbumManager& AlbumManager::shared() {
    static AlbumManager* m = new AlbumManager;
    return *m;
}

void AlbumManager::readQRCodeFromAlbum(const std::shared_ptr<ui::ViewController>& currentController,
                                       std::weak_ptr<AlbumManagerDelegate> delegate) {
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

// The picked photo is read and decoded off the main loop, under the decoder's caps; its
// code is read back on the main loop.
void AlbumManager::readPicked(const std::shared_ptr<picker::Asset>& asset, std::uint64_t generation) {
    picker::ImageManager::getOriginalPhotoData(asset, [generation](std::shared_ptr<picker::FileContent> data) {
        if (!data) {
            AlbumManager::shared().finishPick({}, generation);
            return;
        }
        // The search is a round trip to the helper, bounded only by its deadline: never on
        // the main loop.
        foundation::globalAsync([data, generation] {
            std::vector<MetadataObject> codes;
            if (auto image = graphics::Image::fromData(std::string(data->view()))) codes = decodeImage(*image, albumTypes());
            foundation::post([codes = std::move(codes), generation] { AlbumManager::shared().finishPick(codes, generation); });
        });
    });
}

void AlbumManager::finishPick(const std::vector<MetadataObject>& codes, std::uint64_t generation) {
    if (generation != generation_) return;
    report(codes);
}

bool AlbumManager::isPicking() const { return picking_; }

std::shared_ptr<ui::ViewController> AlbumManager::picker() const { return picker_.lock(); }

bool AlbumManager::pickPhoto(const std::shared_ptr<graphics::Image>& photo) {
    if (!picking_) return false;
    return report(photo ? decodeImage(*photo, albumTypes()) : std::vector<MetadataObject>{});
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

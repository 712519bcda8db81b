#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/ui/View.h"

namespace ui {
class ViewController;
class ImageView;
}
namespace picker {
struct Asset;
}

namespace scan {

// Code types the decoder reports, as the capture metadata names them.
enum class MetadataType { QRCode, EAN13, EAN8, Code128 };
std::string metadataTypeName(MetadataType type);

struct MetadataObject {
    MetadataType type = MetadataType::QRCode;
    std::string stringValue;
};

// Longest code text that is reported; longer decodes are dropped (a QR code holds at
// most a few thousand characters, so anything larger is not a code of ours).
constexpr std::size_t kMaxCodeText = 16 * 1024;

// Decodes the codes of the given types in an image, in reading order. The reader runs in
// the media helper (a picture larger than the wire takes is scaled down first); a picture it
// could not search, because the reader crashed on it or ran past its time, has no code.
// Blocks while the helper works: never on the main loop.
std::vector<MetadataObject> decodeImage(const graphics::Image& image, const std::vector<MetadataType>& types);

// Tests: the helper program and deadlines of the camera's and the album's searches from
// their next search on.
void setCodeSearchLimits(const picker::MediaHelper::Limits& limits);

// The camera: whether there is one, and the user's permission. The permission request
// answers on a background queue, as the platform's does.
enum class AuthorizationStatus { NotDetermined, Restricted, Denied, Authorized };
class Camera {
public:
    static bool hasDefaultDevice();
    static AuthorizationStatus authorizationStatus();
    // The answer arrives on a background thread; a granted answer also authorises.
    static void requestAccess(std::function<void(bool granted)> handler);

    // Simulator: the device, the permission, and how the next request is answered.
    static void setHasDefaultDevice(bool has);
    static void setAuthorizationStatus(AuthorizationStatus status);
    static void setRequestAnswer(bool grant);
    static void reset();
};

// The torch of the camera.
class TorchTool {
public:
    static void turnOnTorch();
    static void turnOffTorch();
    static bool isTorchOn();
};

class ScanManagerDelegate {
public:
    virtual ~ScanManagerDelegate() = default;
    virtual void scanManagerDidOutputMetadataObjects(const std::vector<MetadataObject>& objects) = 0;
    virtual void scanManagerBrightnessValue(double brightness) = 0;
};

// The capture session: a preview behind the current controller's views, codes of the
// listed types reported to the delegate while running, scene brightness while sampling.
// Frames come from the simulator (an image file shown to the camera). A frame is searched
// for codes off the main loop and its codes reported on a later turn; frames that come
// meanwhile wait, and the newest of them replaces the others. A search ends early when
// its session ends (a new set-up, stopRunning), its controller goes away, or a newer frame
// has waited kNewerFrameWait for it (the older one then reports an empty list and the
// newer one is searched). An album photo's search keeps the whole deadline.
class ScanManager {
public:
    static constexpr double kNewerFrameWait = 1.0;  // seconds on the main loop's clock
    static ScanManager& shared();

    void setupSessionPreset(const std::string& preset, const std::vector<MetadataType>& types,
                            const std::shared_ptr<ui::ViewController>& currentController);
    void setDelegate(std::weak_ptr<ScanManagerDelegate> delegate);
    void resumeSampleBufferDelegate();
    void cancelSampleBufferDelegate();
    void playSoundName(const std::string& name);
    void stopRunning();
    void videoPreviewLayerRemoveFromSuperlayer();

    bool isRunning() const;
    bool isSampling() const;
    // A frame is being searched for codes.
    bool isSearching() const;
    const std::string& sessionPreset() const;
    const std::vector<MetadataType>& metadataTypes() const;
    const std::vector<std::string>& playedSounds() const;
    std::shared_ptr<ui::View> previewView() const;

    // Simulator: what the camera sees from now on, whether or not a session runs. While
    // running, its codes go to the delegate once it has been searched (an empty list when
    // there are none), and while sampling its brightness at once. A session set up later shows the last frame at
    // once and reports its codes on a later turn of the main loop.
    void showFrame(const std::shared_ptr<graphics::Image>& frame, std::optional<double> brightness = std::nullopt);
    std::shared_ptr<graphics::Image> cameraFrame() const;
    void reportBrightness(double brightness);
    void reset();

    struct Impl;

private:
    ScanManager();
    void deliver(const std::shared_ptr<graphics::Image>& frame);
    void search(const std::shared_ptr<graphics::Image>& frame);
    void searched(std::uint64_t session, const std::vector<MetadataObject>& codes);
    void endSearch();
    std::unique_ptr<Impl> impl_;
};

class AlbumManagerDelegate {
public:
    virtual ~AlbumManagerDelegate() = default;
    virtual void albumManagerDidCancel() = 0;
    virtual void albumManagerDidReadQRCode(const std::string& result) = 0;
    virtual void albumManagerDidFailToRead() = 0;
    // The photo library is open to the picker.
    virtual void albumManagerPhotoLibraryAuthorized() {}
};

// Reads a code from a photo of the album: shows the photo picker over the controller (one
// photo, no camera); the picked photo file, when it is no larger than the picker's bound
// (picker::kMaxPhotoFileBytes), is decoded and searched in the media helper, never in the
// client, and its code, a failure or a cancel goes to the delegate on the main loop. The
// search ends early when the delegate goes away or another read starts. With no controller
// no picker is shown and only the simulator's pickPhoto / cancelPick answer.
class AlbumManager {
public:
    static AlbumManager& shared();
    void readQRCodeFromAlbum(const std::shared_ptr<ui::ViewController>& currentController,
                             std::weak_ptr<AlbumManagerDelegate> delegate);
    bool isPicking() const;
    // The picker on screen for the read under way, if any.
    std::shared_ptr<ui::ViewController> picker() const;
    // Simulator: the user picked this photo (its code is read off the main loop and
    // reported on a later turn), or left the picker. Either takes the picker away at once.
    // False when no read is under way.
    bool pickPhoto(const std::shared_ptr<graphics::Image>& photo);
    bool cancelPick();
    void reset();

private:
    AlbumManager() = default;
    using Search = std::function<picker::MediaHelper::CodeSearch(picker::MediaHelper&, const std::function<bool()>&)>;
    void readPicked(const std::shared_ptr<picker::Asset>& asset, std::uint64_t generation);
    void search(std::uint64_t generation, Search work);
    void endSearch();
    void finishPick(const std::vector<MetadataObject>& codes, std::uint64_t generation);
    bool report(const std::vector<MetadataObject>& codes);
    void dismissPicker();
    bool picking_ = false;
    // Counts reads, so the answer of a read that was left behind is dropped.
    std::uint64_t generation_ = 0;
    std::weak_ptr<ui::ViewController> picker_;
    std::weak_ptr<AlbumManagerDelegate> delegate_;
    std::shared_ptr<std::atomic<bool>> searchStop_;
};

// The scan frame over the preview: a square box with a dimmed surround and a moving line.
class ScanningView : public ui::View {
public:
    explicit ScanningView(const ui::Rect& frame);
    std::string className() const override { return "SGQRCodeScanningView"; }
    void addTimer();     // starts the scan-line animation
    void removeTimer();  // stops it
    bool isAnimating() const { return animating_; }
    ui::Rect scanRect() const;
    void draw(graphics::Canvas& canvas, const ui::Rect& bounds) const override;

private:
    bool animating_ = false;
    std::shared_ptr<ui::View> line_;
};

// The kit's pictures for the torch button.
std::shared_ptr<graphics::Image> torchOnImage();
std::shared_ptr<graphics::Image> torchOffImage();

}  // namespace scan

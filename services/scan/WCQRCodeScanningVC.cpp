/*
 * Runs the camera scanner screen. viewDidLoad builds the preview frame, the top buttons and the
 * prompt, then registers this controller with the shared scan manager as its delegate. The scan
 * manager then reports decoded codes and brightness, and the album manager reports photo decodes.
 * Every decoded string, from the camera or an album photo, goes through finishWith, which closes
 * the screen once and passes the text to scanQrSuccessBlock. Appearing and disappearing start and
 * stop the frame timer and the camera's sample delivery.
 */
#include "services/scan/WCQRCodeScanningVC.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <utility>

namespace {
// The code kinds the session is asked to recognise in setupQRCodeScanning.
const std::vector<scan::MetadataType> kTypes = {scan::MetadataType::QRCode, scan::MetadataType::EAN13,
                                                scan::MetadataType::EAN8, scan::MetadataType::Code128};
}

WCQRCodeScanningVC::WCQRCodeScanningVC() = default;

WCQRCodeScanningVC::~WCQRCodeScanningVC() {
    foundation::log("WCQRCodeScanningVC - dealloc");
    removeScanningView();
}

// Created on first call from the view's frame at that moment, full width and 90% of the height: a
// 375x800 view gives a 375x720 area. After removeScanningView the next call builds a fresh one.
const std::shared_ptr<scan::ScanningView>& WCQRCodeScanningVC::scanningView() {
    if (!scanningView_) {
        const auto b = view()->frame();
        scanningView_ = std::make_shared<scan::ScanningView>(ui::Rect{0, 0, b.size.width, 0.9 * b.size.height});
    }
    return scanningView_;
}

const std::shared_ptr<ui::Button>& WCQRCodeScanningVC::flashlightBtn() {
    if (!flashlightBtn_) {
        const auto b = view()->frame();
        flashlightBtn_ = ui::Button::create(ui::ButtonType::Custom);
        // Centred at 55% of the height, so with width 375 the 30-point button starts at x 172.5.
        // The normal state shows the torch-on image and the selected state the torch-off image.
        flashlightBtn_->setFrame({(b.size.width - 30) / 2, 0.55 * b.size.height, 30, 30});
        flashlightBtn_->setBackgroundImage(scan::torchOnImage(), ui::ControlStateNormal);
        flashlightBtn_->setBackgroundImage(scan::torchOffImage(), ui::ControlStateSelected);
        std::weak_ptr<WCQRCodeScanningVC> weak = std::static_pointer_cast<WCQRCodeScanningVC>(shared_from_this());
        flashlightBtn_->addTarget(
            [weak](ui::Control& c) {
                if (auto vc = weak.lock()) vc->flashlightBtn_action(static_cast<ui::Button&>(c));
            },
            ui::ControlEventTouchUpInside);
    }
    return flashlightBtn_;
}

const std::shared_ptr<ui::Label>& WCQRCodeScanningVC::promptLabel() {
    if (!promptLabel_) {
        const auto b = view()->frame();
        promptLabel_ = std::make_shared<ui::Label>();
        promptLabel_->setFrame({0, 0.73 * b.size.height, b.size.width, 25});
        promptLabel_->setBackgroundColor(ui::Color::clear());
        promptLabel_->setTextAlignment(ui::TextAlignment::Center);
        promptLabel_->setFont(ui::Font::boldSystemFont(13));
        promptLabel_->setTextColor(ui::Color::white(1, 0.6));
        promptLabel_->setText("将二维码/条码放入框内, 即可自动扫描");
    }
    return promptLabel_;
}

const std::shared_ptr<ui::View>& WCQRCodeScanningVC::bottomView() {
    if (!bottomView_) {
        const auto b = view()->frame();
        // Calling scanningView here makes sure it exists. The bottom view then fills from its
        // lower edge to the bottom, for example from 720 to 800 in an 800-point view.
        const double top = scanningView()->frame().maxY();
        bottomView_ = std::make_shared<ui::View>(ui::Rect{0, top, b.size.width, b.size.height - top});
        bottomView_->setBackgroundColor(ui::Color::black(0.5));
    }
    return bottomView_;
}

void WCQRCodeScanningVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    view()->addSubview(scanningView());
    setupNavigationBar();
    setupQRCodeScanning();
    view()->addSubview(promptLabel());
    view()->addSubview(bottomView());
}

void WCQRCodeScanningVC::setupNavigationBar() {
    const double W = view()->frame().size.width;
    std::weak_ptr<WCQRCodeScanningVC> weak = std::static_pointer_cast<WCQRCodeScanningVC>(shared_from_this());

    backButton_ = ui::Button::create(ui::ButtonType::Custom);
    backButton_->setFrame({5, 25, 30, 30});
    backButton_->setBackgroundColor(ui::Color::clear());
    backButton_->setImage(ui::Image::named("icon_back_btn_normal.png"), ui::ControlStateNormal);
    backButton_->addTarget(
        [weak](ui::Control&) {
            if (auto vc = weak.lock()) vc->close();
        },
        ui::ControlEventTouchUpInside);
    view()->addSubview(backButton_);

    albumButton_ = ui::Button::create(ui::ButtonType::Custom);
    albumButton_->setFrame({W - 70, 25, 50, 30});
    albumButton_->setBackgroundColor(ui::Color::clear());
    albumButton_->setTitle("相册", ui::ControlStateNormal);
    albumButton_->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
    albumButton_->addTarget(
        [weak](ui::Control&) {
            if (auto vc = weak.lock()) vc->rightBarButtonItenAction();
        },
        ui::ControlEventTouchUpInside);
    view()->addSubview(albumButton_);
}

void WCQRCodeScanningVC::setupQRCodeScanning() {
    // manager_ points at the process-wide manager and does not own it. It stays null until this
    // runs, so other methods check it first.
    manager_ = &scan::ScanManager::shared();
    manager_->setupSessionPreset("1920x1080", kTypes, shared_from_this());
    manager_->setDelegate(std::static_pointer_cast<WCQRCodeScanningVC>(shared_from_this()));
}

void WCQRCodeScanningVC::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // A code that arrived while the screen was still appearing is delivered now. In that case the
    // timer and the camera delivery are not restarted.
    if (pendingText_) {
        finishWith(*std::exchange(pendingText_, std::nullopt));
        return;
    }
    scanningView()->addTimer();
    if (manager_) manager_->resumeSampleBufferDelegate();
}

void WCQRCodeScanningVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Leaving the screen also turns the torch off and takes its button away, after
    // removeFlashlightBtn's delay.
    scanningView()->removeTimer();
    removeFlashlightBtn();
    if (manager_) manager_->cancelSampleBufferDelegate();
}

void WCQRCodeScanningVC::close() { dismissViewController(true); }

void WCQRCodeScanningVC::rightBarButtonItenAction() {
    scan::AlbumManager::shared().readQRCodeFromAlbum(shared_from_this(),
                                                     std::static_pointer_cast<WCQRCodeScanningVC>(shared_from_this()));
}

void WCQRCodeScanningVC::flashlightBtn_action(ui::Button& button) {
    // Turning the torch on happens at once. Turning it off goes through removeFlashlightBtn, so
    // the button also leaves the view until the next dark report.
    if (!button.isSelected()) {
        scan::TorchTool::turnOnTorch();
        isSelectedFlashlightBtn_ = true;
        button.setSelected(true);
    } else {
        removeFlashlightBtn();
    }
}

void WCQRCodeScanningVC::removeFlashlightBtn() {
    std::weak_ptr<WCQRCodeScanningVC> weak = std::static_pointer_cast<WCQRCodeScanningVC>(shared_from_this());
    // Runs 0.2 seconds later, and only if the controller still exists. It turns the torch off and
    // clears the selected state even if the torch was never on.
    foundation::after(0.2, [weak] {
        auto vc = weak.lock();
        if (!vc) return;
        scan::TorchTool::turnOffTorch();
        vc->isSelectedFlashlightBtn_ = false;
        if (vc->flashlightBtn_) {
            vc->flashlightBtn_->setSelected(false);
            vc->flashlightBtn_->removeFromSuperview();
        }
    });
}

void WCQRCodeScanningVC::removeScanningView() {
    if (!scanningView_) return;
    scanningView_->removeTimer();
    scanningView_->removeFromSuperview();
    scanningView_.reset();
}

void WCQRCodeScanningVC::finishWith(const std::string& text) {
    // finished_ is set before the block runs, so scanQrSuccessBlock is called at most once per
    // controller.
    if (finished_) return;
    // A camera that sees a code the moment it opens reports it while the scanner is still
    // coming on screen; it leaves once it is there.
    if (appearance() != Appearance::Appeared) {
        // Only the first early code is kept; later ones that arrive before the screen appears are
        // dropped.
        if (!pendingText_) pendingText_ = text;
        return;
    }
    finished_ = true;
    dismissViewController(true);
    if (scanQrSuccessBlock) scanQrSuccessBlock(text);
}

void WCQRCodeScanningVC::scanManagerDidOutputMetadataObjects(const std::vector<scan::MetadataObject>& objects) {
    // Logs the type names as a parenthesised list, one per line, or "()" when the list is empty.
    std::string list = "(";
    for (auto& o : objects) list += "\n    " + scan::metadataTypeName(o.type);
    list += objects.empty() ? ")" : "\n)";
    foundation::log("metadataObjects - - " + list);
    if (objects.empty()) {
        foundation::log("暂未识别出扫描的二维码");
        return;
    }
    // Once a code arrives, the session is stopped and the preview layer removed. Only the first
    // object's text is used.
    if (manager_) {
        manager_->playSoundName("SGQRCode.bundle/sound.caf");
        manager_->stopRunning();
        manager_->videoPreviewLayerRemoveFromSuperlayer();
    }
    finishWith(objects.front().stringValue);
}

void WCQRCodeScanningVC::scanManagerBrightnessValue(double brightness) {
    // A value below -1 counts as dark and shows the torch button if it is not already on screen. A
    // brighter value removes the button unless the user has switched the torch on.
    if (brightness < -1) {
        if (!flashlightBtn()->superview()) view()->addSubview(flashlightBtn());
    } else if (!isSelectedFlashlightBtn_) {
        removeFlashlightBtn();
    }
}

// While the album picker is up the frame timer is stopped; cancelling puts the scanning view back
// into the root view.
void WCQRCodeScanningVC::albumManagerPhotoLibraryAuthorized() { scanningView()->removeTimer(); }

void WCQRCodeScanningVC::albumManagerDidCancel() { view()->addSubview(scanningView()); }

void WCQRCodeScanningVC::albumManagerDidFailToRead() { foundation::log("暂未识别出二维码"); }

// An album photo's code goes to the page like a camera code: the scanner has no
// navigation stack to show a result screen on.
void WCQRCodeScanningVC::albumManagerDidReadQRCode(const std::string& result) {
    // The camera is stopped the same way as for a camera code before the album result is
    // delivered.
    if (manager_) {
        manager_->stopRunning();
        manager_->videoPreviewLayerRemoveFromSuperlayer();
    }
    finishWith(result);
}

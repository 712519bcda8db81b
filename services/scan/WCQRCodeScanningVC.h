/*
 * Declares the scanner controller, which is the delegate of both the scan manager and the album
 * manager. The view getters build their views on first call, while the back and album buttons
 * exist only after viewDidLoad. finished_ and pendingText_ together let the first decoded code
 * reach scanQrSuccessBlock at most once, and only after the screen has fully appeared.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/kits/scan/ScanKit.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

using WCQRCodeScanSuccessBlock = std::function<void(const std::string& text)>;

// The scanning screen: camera preview with a scan frame, the torch in the dark, and a
// decode from an album photo. A code from the camera, or from an album photo, closes the
// scanner and goes to scanQrSuccessBlock.
class WCQRCodeScanningVC : public ui::ViewController,
                           public scan::ScanManagerDelegate,
                           public scan::AlbumManagerDelegate {
public:
    WCQRCodeScanningVC();
    ~WCQRCodeScanningVC() override;
    std::string className() const override { return "WCQRCodeScanningVC"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void close();
    void rightBarButtonItenAction();
    void flashlightBtn_action(ui::Button& button);
    void removeFlashlightBtn();
    void removeScanningView();

    // The scan manager's and album manager's reports.
    void scanManagerDidOutputMetadataObjects(const std::vector<scan::MetadataObject>& objects) override;
    void scanManagerBrightnessValue(double brightness) override;
    void albumManagerDidCancel() override;
    void albumManagerDidReadQRCode(const std::string& result) override;
    void albumManagerDidFailToRead() override;
    void albumManagerPhotoLibraryAuthorized() override;

    // Called with the decoded text after the scanner has asked to be dismissed.
    WCQRCodeScanSuccessBlock scanQrSuccessBlock;
    bool isSelectedFlashlightBtn() const { return isSelectedFlashlightBtn_; }
    // Null until viewDidLoad. It points at the shared manager and does not own it.
    scan::ScanManager* manager() const { return manager_; }
    const std::shared_ptr<scan::ScanningView>& scanningView();
    const std::shared_ptr<ui::Button>& flashlightBtn();
    const std::shared_ptr<ui::Label>& promptLabel();
    const std::shared_ptr<ui::View>& bottomView();
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<ui::Button>& albumButton() const { return albumButton_; }

private:
    void setupNavigationBar();
    void setupQRCodeScanning();
    void finishWith(const std::string& text);

    scan::ScanManager* manager_ = nullptr;
    std::shared_ptr<scan::ScanningView> scanningView_;
    std::shared_ptr<ui::Button> flashlightBtn_;
    std::shared_ptr<ui::Label> promptLabel_;
    std::shared_ptr<ui::View> bottomView_;
    std::shared_ptr<ui::Button> backButton_;
    std::shared_ptr<ui::Button> albumButton_;
    // True while the user has the torch on; while it is true, a bright report does not remove the
    // button.
    bool isSelectedFlashlightBtn_ = false;
    bool finished_ = false;
    // The first code reported before the screen appeared, held until viewDidAppear.
    std::optional<std::string> pendingText_;
};

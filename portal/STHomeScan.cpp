/*
 * Presents the QR scanner for the page once a camera is found and camera access is granted, asking
 * for access the first time, and sends each scanned text back through the page callback. The
 * shared State holds only the access handles, and callbacks hold it weakly, so an answer that
 * arrives after the companion is gone does nothing.
 */
#include "portal/STHomeScan.h"

#include <sstream>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/scan/ScanKit.h"
#include "platform/ui/AlertController.h"
#include "services/scan/WCQRCodeScanningVC.h"

namespace portal {

struct STHomeScan::State {
    HomeAccess access;
};

namespace {

// Describes the calling thread by its id, for the permission log lines.
std::string threadDescription() {
    std::ostringstream out;
    out << "<NSThread: " << std::this_thread::get_id() << ">";
    return out.str();
}

// The top-most screen from the topViewController callback is used first; without that callback, or
// when it returns none, the home screen is used; if neither exists the controller is never
// presented.
void present(const HomeAccess& access, std::shared_ptr<ui::ViewController> vc) {
    auto top = access.topViewController ? access.topViewController() : nullptr;
    if (!top) top = access.home.lock();
    if (top) top->presentViewController(std::move(vc), true);
}

void showAlert(const HomeAccess& access, const std::string& message) {
    auto alert = ui::AlertController::create(std::string("温馨提示"), message, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create("确定", ui::AlertActionStyle::Default));
    present(access, alert);
}

// Camera check and permission flow, then the scanner over the top-most screen.
void QRCodeScanVC(const std::shared_ptr<STHomeScan::State>& state, const std::shared_ptr<WCQRCodeScanningVC>& scanner) {
    const auto& access = state->access;
    // Without a camera the user is told so, and no permission request is made.
    if (!scan::Camera::hasDefaultDevice()) {
        showAlert(access, "未检测到您的摄像头");
        return;
    }
    switch (scan::Camera::authorizationStatus()) {
    case scan::AuthorizationStatus::NotDetermined: {
        // Held weakly so the presentation is skipped if the companion is destroyed while the
        // permission prompt is open.
        std::weak_ptr<STHomeScan::State> weak = state;
        // The answer arrives on a background queue; it hands the presentation to the main
        // loop and never blocks it.
        scan::Camera::requestAccess([weak, scanner](bool granted) {
            if (!granted) {
                foundation::log("用户第一次拒绝了访问相机权限 - - " + threadDescription());
                return;
            }
            foundation::post([weak, scanner] {
                if (auto s = weak.lock()) present(s->access, scanner);
                foundation::log("用户第一次同意了访问相机权限 - - " + threadDescription());
            });
        });
        break;
    }
    case scan::AuthorizationStatus::Restricted:
        foundation::log("因为系统原因, 无法访问相册");
        break;
    case scan::AuthorizationStatus::Denied:
        showAlert(access, "请去-> [设置 - 隐私 - 相机 - Vantrel] 打开访问开关");
        break;
    case scan::AuthorizationStatus::Authorized:
        present(access, scanner);
        break;
    }
}

}  // namespace

STHomeScan::STHomeScan(HomeAccess access) : state_(std::make_shared<State>(State{std::move(access)})) {}
STHomeScan::~STHomeScan() = default;

void STHomeScan::scanQrCode() {
    auto scanner = std::make_shared<WCQRCodeScanningVC>();
    QRCodeScanVC(state_, scanner);
    std::weak_ptr<State> weak = state_;
    // Each scanned text goes to the page as {"result": text}, but only while the home screen is
    // alive and a page callback is set.
    scanner->scanQrSuccessBlock = [weak](const std::string& text) {
        auto s = weak.lock();
        if (!s || s->access.home.expired() || !s->access.callPage) return;
        s->access.callPage("onQrResult2H5", {{"result", text}});
    };
}

}  // namespace portal

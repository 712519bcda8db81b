#include "app/ClientMain.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/AppDelegate.h"
#include "app/ScreenRecorder.h"
#include "onboarding/KELVOSplashAdManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/ui/ApplicationMain.h"

namespace app {

bool parseClientOptions(int argc, char** argv, ClientOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--screens-dir" || arg == "--quit-after" || arg == "--exit-on-screen") && i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        if (arg == "--screens-dir") {
            options.screensDir = argv[++i];
        } else if (arg == "--exit-on-screen") {
            options.exitOnScreen = argv[++i];
        } else if (arg == "--quit-after") {
            char* end = nullptr;
            options.quitAfter = std::strtod(argv[++i], &end);
            if (!end || *end || options.quitAfter < 0) {
                error = "--quit-after needs a number of seconds";
                return false;
            }
        } else {
            error = "unknown argument: " + arg;
            return false;
        }
    }
    return true;
}

int runClient(const ClientOptions& options) {
    // Made before the application's launch, as at program load.
    KELVOSplashAdManager::load();
    std::unique_ptr<ScreenRecorder> recorder;
    if (!options.screensDir.empty() || !options.exitOnScreen.empty()) {
        recorder = std::make_unique<ScreenRecorder>(options.screensDir, options.exitOnScreen);
    }
    if (options.quitAfter > 0) foundation::after(options.quitAfter, [] { foundation::MainLoop::shared().quit(); });
    // The chat app's simulated answers come back the way the system brings links in.
    wechat::WechatSimulator::setLinkOpener([](const std::string& link, wechat::WechatSimulator::Route route) {
        return route == wechat::WechatSimulator::Route::Url ? ui::handleOpenURL(link) : ui::handleUserActivity(link);
    });
    ui::Application::shared().setExitHook([](int code) {
        foundation::MainLoop::shared().quit();
        std::exit(code);
    });
    return ui::applicationMain(std::make_shared<AppDelegate>());
}

int runClient(int argc, char** argv) {
    ClientOptions options;
    std::string error;
    if (!parseClientOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\nusage: %s [--screens-dir DIR] [--quit-after SECONDS] [--exit-on-screen NAME]\n", error.c_str(), argv[0]);
        return 2;
    }
    return runClient(options);
}

}  // namespace app

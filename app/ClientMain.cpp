#include "app/ClientMain.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/AppDelegate.h"
#include "app/ScreenRecorder.h"
#include "app/ScreenRegistry.h"
#include "onboarding/KELVOSplashAdManager.h"
#include "platform/graphics/Image.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HostWindow.h"
#include "platform/host/SingleInstance.h"
#include "platform/kits/launchad/LaunchAd.h"
#include "platform/kits/picker/OutsidePictures.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/security/SecureStore.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationMain.h"
#include "platform/ui/Text.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace app {

namespace {

// Whether a shown web view has finished loading a page whose address starts with `prefix`.
bool shownPageLoaded(const std::string& prefix) {
    for (const auto& w : ui::Application::shared().windows()) {
        if (w->isHidden()) continue;
        std::vector<const ui::View*> stack{w.get()};
        while (!stack.empty()) {
            const ui::View* v = stack.back();
            stack.pop_back();
            if (v->isHidden()) continue;
            if (auto* web = dynamic_cast<const web::WebView*>(v)) {
                if (!web->isLoading() && !web->isCopyingCookies() && web->url().rfind(prefix, 0) == 0) return true;
                continue;
            }
            for (const auto& s : v->subviews()) stack.push_back(s.get());
        }
    }
    return false;
}

// Looks this often for the finished load (seconds); the measurement is this coarse.
constexpr double kLoadWatchInterval = 0.002;

}  // namespace

bool parseClientOptions(int argc, char** argv, ClientOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--screens-dir" || arg == "--quit-after" || arg == "--exit-on-screen" || arg == "--exit-on-load" ||
             arg == "--screen" || arg == "--width" || arg == "--scale") &&
            i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        if (arg == "--screens-dir") {
            options.screensDir = argv[++i];
        } else if (arg == "--exit-on-screen") {
            options.exitOnScreen = argv[++i];
        } else if (arg == "--exit-on-load") {
            options.exitOnLoad = argv[++i];
        } else if (arg == "--screen") {
            options.screen = argv[++i];
            if (!hasScreen(options.screen)) {
                error = "no screen named " + options.screen;
                return false;
            }
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--no-window") {
            options.window = false;
        } else if (arg == "--width") {
            std::string w = argv[++i];
            if (w != "320" && w != "375" && w != "390" && w != "414") {
                error = "--width is one of 320, 375, 390, 414";
                return false;
            }
            options.screenWidth = std::stod(w);
        } else if (arg == "--scale") {
            std::string s = argv[++i];
            if (s != "1" && s != "2") {
                error = "--scale is 1 or 2";
                return false;
            }
            options.windowScale = s == "2" ? 2 : 1;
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

int runClient(const ClientOptions& asked) {
    ClientOptions options = asked;
    ui::mainScreenProfile() = ui::ScreenProfile::forWidth(options.screenWidth);
    // A window larger than the screen leaves its lower part out of reach: a scale above 1
    // falls to one that fits, before pictures are decoded for it. (At scale 1 the display
    // opens later, while the pool prepares the first screen.)
    if (options.window && options.windowScale > 1 && host::HostWindow::isDisplayAvailable()) {
        std::string why;
        options.windowScale =
            host::HostWindow::scaleThatFits(host::HostOptions{ui::mainScreenProfile(), options.windowScale, true}, &why);
        if (!why.empty()) std::fprintf(stderr, "kelvo: %s\n", why.c_str());
    }
    // Pictures from outside (ads, web pictures, a page's bytes) decode in the media helper.
    picker::installOutsidePictureDecoder();
    // Pictures are decoded at the window's density; recorded screens are the phone's.
    if (options.window && options.screensDir.empty()) graphics::setNamedImageDensity(options.windowScale);
    // The launch picture decodes and the fonts are set up on the pool while the display
    // opens, ready for the first frame.
    if (options.screen.empty()) launchad::LaunchAd::prepareLaunchPicture();
    // The login screen's fonts: the first screen of a start without a stored login.
    ui::prepareText({ui::Font::systemFont(14), ui::Font::systemFont(15), ui::Font::systemFont(12),
                     ui::Font::boldSystemFont(19)});
    std::unique_ptr<host::HostWindow> window;
    if (options.window && host::HostWindow::isDisplayAvailable()) {
        window = std::make_unique<host::HostWindow>(
            host::HostOptions{ui::mainScreenProfile(), options.windowScale, true});
        window->show();
    }
    // Made before the application's launch, as at program load; a screen opened on its
    // own has no launch.
    if (options.screen.empty()) KELVOSplashAdManager::load();
    std::unique_ptr<ScreenRecorder> recorder;
    if (!options.screensDir.empty() || !options.exitOnScreen.empty()) {
        recorder = std::make_unique<ScreenRecorder>(options.screensDir, options.exitOnScreen,
                                                    window ? double(options.windowScale) : 0.0);
    }
    if (options.quitAfter > 0) foundation::after(options.quitAfter, [] { foundation::MainLoop::shared().quit(); });
    if (!options.exitOnLoad.empty()) {
        foundation::every(kLoadWatchInterval, [prefix = options.exitOnLoad] {
            if (shownPageLoaded(prefix)) foundation::MainLoop::shared().quit();
        });
    }
    // The chat app's simulated answers come back the way the system brings links in.
    wechat::WechatSimulator::setLinkOpener([](const std::string& link, wechat::WechatSimulator::Route route) {
        return route == wechat::WechatSimulator::Route::Url ? ui::handleOpenURL(link) : ui::handleUserActivity(link);
    });
    ui::Application::shared().setExitHook([](int code) {
        foundation::MainLoop::shared().quit();
        std::exit(code);
    });
    if (!options.screen.empty()) return ui::applicationMain(screenDelegate(options.screen));
    return ui::applicationMain(std::make_shared<AppDelegate>());
}

std::string usageText(const std::string& program) {
    std::string text = "usage: " + program +
                       " [--screens-dir DIR] [--quit-after SECONDS] [--exit-on-screen NAME] [--exit-on-load ADDRESS]"
                       " [--screen NAME] [--no-window] [--width 320|375|390|414] [--scale 1|2] [--help]\n"
                       "  --width POINTS     the phone screen the client lays out for, by its width in points:\n"
                       "                     320 (568 high), 375 (667 high, the default), 390 (844 high, with a\n"
                       "                     sensor housing and a home indicator) or 414 (736 high)\n"
                       "  --scale 1|2        desktop pixels per point of that screen in the window: 1 (the\n"
                       "                     default) or 2, sharper and twice as large; 2 falls back to 1 when\n"
                       "                     the window would not fit on the display\n"
                       "  --screens-dir DIR  writes a PNG of every screen the client reaches into DIR\n"
                       "  --quit-after SECONDS, --exit-on-screen NAME, --exit-on-load ADDRESS\n"
                       "                     quit after that long, once that screen is drawn, or once a page\n"
                       "                     whose address starts with ADDRESS has loaded\n"
                       "  --no-window        runs without a desktop window\n"
                       "  --screen NAME      opens one screen as the application shows it; the names:\n";
    for (const auto& name : screenNames()) text += "    " + name + "\n";
    return text;
}

int runClient(int argc, char** argv) {
    ClientOptions options;
    std::string error;
    if (!parseClientOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), usageText(argv[0]).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(argv[0]).c_str(), stdout);
        return 0;
    }
    // A container, keychain folder or settings file that another user controls would
    // decide where the client signs in and what it trusts: refuse to start instead.
    for (const std::string& path :
         {foundation::appHome(), foundation::secureStoreDir(), settings::Settings::defaultPath()}) {
        if (std::string why = foundation::foreignPathReason(path); !why.empty()) {
            std::fprintf(stderr, "kelvo: %s %s; refusing to use it\n", path.c_str(), why.c_str());
            return 1;
        }
    }
    // One client per application container: a second start hands its arguments over to
    // the first, which comes to the front, and ends.
    host::SingleInstance instance(foundation::appHome());
    switch (instance.acquire()) {
        case host::SingleInstance::Role::Secondary: {
            std::vector<std::string> args(argv + 1, argv + argc);
            if (instance.handOver(args)) {
                std::fprintf(stderr, "kelvo is already running; it has been brought to the front\n");
                return 0;
            }
            std::fprintf(stderr, "kelvo is already running and does not answer\n");
            return 1;
        }
        case host::SingleInstance::Role::Failed:
            std::fprintf(stderr, "kelvo: the application container cannot be locked\n");
            return 1;
        case host::SingleInstance::Role::Primary: break;
    }
    instance.setHandOverHandler([](const std::vector<std::string>&) { host::HostWindow::presentAll(); });
    // The keyring loads on a worker of its own while the window is built, and logs where
    // items are kept once it knows.
    if (auto& store = security::SecureStore::shared(); !store.triesKeyring())
        foundation::logf("SecureStore: items are kept in %s", store.path().c_str());
    return runClient(options);
}

}  // namespace app

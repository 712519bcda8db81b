// kelvo-platform-server: the local stand-in for the school platform, for the run command.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/platform-server/PlatformServer.h"

int main(int argc, char** argv) {
    int port = 0;
    std::string staticDir;
    std::string settingsOut;
    std::string ad = "png";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A flag given last without its value ends the program with status 2, the same as a usage
        // error.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port") {
            // std::atoi turns text that is not a number into 0.
            port = std::atoi(next().c_str());
        } else if (arg == "--static") {
            staticDir = next();
        } else if (arg == "--settings-out") {
            settingsOut = next();
        } else if (arg == "--ad") {
            ad = next();
            if (ad != "png" && ad != "gif") {
                std::fprintf(stderr, "--ad is png or gif\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--static DIR] [--settings-out FILE] [--ad png|gif]\n", argv[0]);
            return 2;
        }
    }

    // Block the stop signals before any thread starts, then wait for one of them here.
    sigset_t signals;
    // Threads created afterwards inherit this mask, so SIGINT and SIGTERM stay pending until
    // sigwait below takes them instead of ending the process during a request.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    platformserver::PlatformServer server;
    if (!staticDir.empty() && !server.setStaticDir(staticDir)) {
        std::fprintf(stderr, "no such folder: %s\n", staticDir.c_str());
        return 1;
    }
    // The launch ad: a still picture, or the animated one.
    server.withFixtures([&ad](platformserver::Fixtures& f) { f.adPicture = "ad." + ad; });
    if (server.start(port) < 0) {
        // errno is saved at once because the fprintf calls may change it.
        const int error = errno;
        std::fprintf(stderr, "kelvo-platform-server: cannot listen on 127.0.0.1:%d: %s\n", port,
                     error == EADDRINUSE ? "the port is in use (another server is listening there)"
                                         : std::strerror(error));
        return 1;
    }
    if (!settingsOut.empty()) {
        std::ofstream out(settingsOut, std::ios::trunc);
        out << server.clientSettings().dump(2) << "\n";
        // Checking the stream after the write reports both a file that could not be opened and a
        // write that failed.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", settingsOut.c_str());
            return 1;
        }
    }
    std::printf("platform server on %s\n", server.baseUrl().c_str());
    // Flushing puts the address line out at once, even when stdout is a pipe a launcher is
    // reading.
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    // Reached only after a stop signal arrives; the server is stopped before main returns 0.
    server.stop();
    return 0;
}

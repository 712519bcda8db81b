#pragma once

#include <string>

namespace app {

struct ClientOptions {
    // When set, a PNG of every screen the client reaches is written here.
    std::string screensDir;
    // Seconds after which the client quits (0: never).
    double quitAfter = 0;
    // When set, the client quits once a screen whose name holds this text has been
    // rendered (start-up measurements). Needs no screens folder: the frame is drawn and
    // dropped.
    std::string exitOnScreen;
    // When set, the client quits once a web view it shows has finished loading a page
    // whose address starts with this text (start-up measurements).
    std::string exitOnLoad;
    // When set, the client opens this one screen (a class name the screen registry lists)
    // instead of launching the application.
    std::string screen;
    // The desktop window that stands for the phone's screen, when there is a display.
    bool window = true;
    // The screen profile's width in points (320, 375, 390 or 414) and the window's desktop
    // pixels per point (1 or 2).
    double screenWidth = 375;
    int windowScale = 1;
    // "--help": print the usage and the screen names instead of running.
    bool help = false;
};

// What the client accepts, and the names "--screen" takes.
std::string usageText(const std::string& program);

// Reads "--screens-dir DIR", "--quit-after SECONDS", "--exit-on-screen NAME",
// "--exit-on-load ADDRESS", "--screen NAME", "--no-window", "--width POINTS" and
// "--scale 1|2" and "--help"; unknown arguments are an error (false, with the reason in `error`).
bool parseClientOptions(int argc, char** argv, ClientOptions& options, std::string& error);

// Creates the launch-ad manager and the application delegate, then runs the application's
// main loop until it quits. Answers the exit status.
int runClient(const ClientOptions& options);
int runClient(int argc, char** argv);

}  // namespace app

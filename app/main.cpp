// kelvo: the student-and-teacher client of the school platform.
#include <cstdio>
#include <string>

#include "app/ClientMain.h"
#include "platform/foundation/ProcessPrivacy.h"

int main(int argc, char** argv) {
    // The client holds the login token and the session cookies: before anything else, no
    // core file and no reading of its memory by the user's other processes.
    if (const std::string failed = foundation::keepMemoryPrivate(); !failed.empty())
        std::fprintf(stderr, "kelvo: memory not kept private: %s\n", failed.c_str());
    return app::runClient(argc, argv);
}

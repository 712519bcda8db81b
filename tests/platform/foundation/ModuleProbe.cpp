// A program of its own that loads modules as the client does (beside itself only, no build
// tree): module_probe FILE BUILD_PATH prints "loaded 42" or "not loaded: <why>".
#include <cstdio>
#include <string>

#include "platform/foundation/Module.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string error;
    auto answer = reinterpret_cast<int (*)()>(foundation::moduleSymbol(argv[1], argv[2], "kelvo_probe_answer", &error));
    if (!answer) {
        std::printf("not loaded: %s\n", error.c_str());
        return 1;
    }
    std::printf("loaded %d\n", answer());
    return 0;
}

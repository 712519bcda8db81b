// A program of its own that loads modules as the client does (beside itself only, no build
// tree): module_probe FILE BUILD_PATH prints "loaded 42" or "not loaded: <why>";
// module_probe program FILE BUILD_PATH prints "found <path>" or "not found: <why>" for a
// helper program it would start.
#include <cstdio>
#include <string>

#include "platform/foundation/Module.h"

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "program") {
        std::string error;
        const std::string path = foundation::trustedProgramPath(argv[2], argv[3], &error);
        std::printf(path.empty() ? "not found: %s\n" : "found %s\n", path.empty() ? error.c_str() : path.c_str());
        return path.empty() ? 1 : 0;
    }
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

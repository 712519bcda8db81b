#pragma once

// What every fuzz target shares: a private application home, a silent log, and the
// input as text or as a file.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/JsonDepth.h"

namespace fuzz {

// Once per process: a fresh home in memory (/dev/shm when there is one, so the stores'
// flushes cost little; no run touches a real container) and a log that writes nothing
// but still runs every redaction step.
inline const std::string& home() {
    // Kept to the end: the exit handler still needs it.
    static const std::string& path = *[] {
        struct stat st {};
        std::string pattern = stat("/dev/shm", &st) == 0 ? "/dev/shm/kelvo-fuzz-XXXXXX" : "/tmp/kelvo-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (!made) std::abort();
        auto* dir = new std::string(made);
        setenv("KELVO_HOME", dir->c_str(), 1);
        foundation::setAppHome(*dir);
        foundation::setLogSink([](const std::string&) {});
        std::atexit([] {
            std::filesystem::remove_all(home());
            std::filesystem::remove_all(home() + ".keychain");
        });
        return dir;
    }();
    return path;
}

// A folder of the home emptied of files (stores set damaged files aside beside themselves).
inline std::string cleanDir(const std::string& name) {
    const std::string dir = home() + "/" + name;
    mkdir(dir.c_str(), 0700);
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && !(e->d_name[1] == '.' && e->d_name[2] == '\0'))) {
                unlink((dir + "/" + e->d_name).c_str());
            }
        }
        closedir(d);
    }
    return dir;
}

// A private member reached without changing the class: explicit instantiation may name
// any member, and the friend it defines hands the pointer out. Used where the decoding
// step is private and its public door needs a server or a web process.
//   namespace fuzz { struct Step { using type = void (C::*)(int); friend type member(Step); }; }
//   template struct fuzz::Reach<fuzz::Step, &C::step>;   ...   (c.*member(fuzz::Step{}))(1);
template <typename Tag, typename Tag::type Member>
struct Reach {
    friend typename Tag::type member(Tag) { return Member; }
};

inline std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

inline void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Outside JSON as the client takes it: bounded in depth before it is parsed.
inline std::optional<nlohmann::json> parse(std::string_view bytes, int maxDepth = 512) {
    if (foundation::textNestsDeeperThan(bytes, maxDepth)) return std::nullopt;
    auto value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace fuzz

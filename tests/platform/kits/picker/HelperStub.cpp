// A stand-in for the media helper that misbehaves on purpose, chosen by the input file's
// name: "*.lie" is copied to the output as it stands and called a good export; "*.still"
// and "*.moving" answer with progress as fast as the client reads it (the time standing
// still or moving on), so the client never waits for a message, for 30 s before they give
// up. Probes find nothing. A picture's bytes are the answer to give, as JSON: its frames
// (width, height, delay, opaque), `shrink`, `pixel`, the 32-bit value of every pixel, and
// `spike`, megabytes taken, touched and given back before it answers, `hold`, megabytes
// taken and kept while it waits for the file `waitFor` to appear (it leaves `waitFor`
// ".waiting" once it holds them). A photo to encode as JPEG is its own answer, sent back
// as it came. Code searches: see below.
// Like the helper, it hands over the means to set its peak memory back.

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/mman.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Hex.h"
#include "platform/kits/picker/MediaHelperWire.h"

namespace {

constexpr int kChannel = 3;

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Resident for a moment, then gone: only the peak remembers it.
void spike(std::size_t megabytes) {
    if (megabytes == 0) return;
    const std::size_t size = megabytes << 20;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    std::memset(p, 1, size);
    ::munmap(p, size);
}

}  // namespace

int main() {
    using nlohmann::json;
    const int peakReset = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    for (;;) {
        std::string message;
        if (picker::wire::receive(kChannel, message, picker::wire::kMaxRequestBytes) != picker::wire::Read::Ok) return 0;
        const json request = json::parse(message, nullptr, false);
        if (!request.is_object()) return 4;
        const std::string op = request.value("op", "");
        if (op == "peak") {
            if (!picker::wire::send(kChannel, json{{"done", true}}.dump(), {}, peakReset)) return 0;
            continue;
        }
        if (op == "picture") {
            std::string bytes;
            if (picker::wire::receive(kChannel, bytes, picker::wire::kMaxPictureBytes) != picker::wire::Read::Ok) return 0;
            const json told = json::parse(bytes, nullptr, false);
            if (!told.is_object()) return 4;
            const json frames = told.value("frames", json::array());
            spike(told.value("spike", std::size_t(0)));
            if (told.contains("waitFor")) {
                const std::size_t held = told.value("hold", std::size_t(0)) << 20;
                void* p = held ? ::mmap(nullptr, held, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                               : MAP_FAILED;
                if (p != MAP_FAILED) std::memset(p, 1, held);
                const std::string path = told.value("waitFor", "");
                std::ofstream(path + ".waiting") << "";
                for (int i = 0; i < 60000 && !std::filesystem::exists(path); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (p != MAP_FAILED) ::munmap(p, held);
            }
            json answer{{"done", true}, {"ok", !frames.empty()}, {"shrink", told.value("shrink", json(1))}, {"frames", frames}};
            if (!picker::wire::send(kChannel, answer.dump())) return 0;
            const auto pixel = told.value("pixel", std::uint32_t(0xFF000000));
            for (const auto& f : frames) {
                const std::size_t n = std::size_t(f.value("width", 0)) * std::size_t(f.value("height", 0));
                if (!picker::wire::send(kChannel, std::string(reinterpret_cast<const char*>(std::vector<std::uint32_t>(n, pixel).data()), n * 4)))
                    return 0;
            }
            continue;
        }
        if (op == "jpeg") {
            std::string bytes;
            if (picker::wire::receive(kChannel, bytes, std::size_t(256) << 20) != picker::wire::Read::Ok) return 0;
            if (!picker::wire::send(kChannel, json{{"done", true}, {"ok", true}}.dump()) ||
                !picker::wire::send(kChannel, bytes))
                return 0;
            continue;
        }
        if (op == "codes" || op == "codesInFile") {
            // A picture whose first pixel is black, or a file named "*.busy", keeps the
            // reader busy for good; any other has one QR code: its size, or "file".
            std::string picture;
            if (op == "codes" &&
                picker::wire::receive(kChannel, picture, picker::wire::kMaxPicturePixels) != picker::wire::Read::Ok)
                return 0;
            const std::string path = foundation::fromHex(request.value("path", "")).value_or("");
            const bool busy = op == "codes" ? !picture.empty() && picture[0] == '\0' : endsWith(path, ".busy");
            // A file named "*.spike" takes 256 MB for a moment first.
            if (endsWith(path, ".spike")) spike(256);
            if (busy) {
                std::string more;
                picker::wire::receive(kChannel, more, picker::wire::kMaxRequestBytes);
                return 0;
            }
            const std::string text = op == "codes" ? std::to_string(request.value("width", 0)) + "x" +
                                                         std::to_string(request.value("height", 0))
                                                   : "file";
            const json answer{{"done", true}, {"codes", json::array({{{"format", 1}, {"text", foundation::toHex(text)}}})}};
            if (!picker::wire::send(kChannel, answer.dump())) return 0;
            continue;
        }
        if (op != "export") {
            if (!picker::wire::send(kChannel, json{{"done", true}}.dump())) return 0;
            continue;
        }
        const std::string input = foundation::fromHex(request.value("input", "")).value_or("");
        const std::string output = foundation::fromHex(request.value("output", "")).value_or("");
        json answer{{"done", true}, {"ok", false}, {"error", "the stub gave up"}};
        if (endsWith(input, ".lie")) {
            std::error_code ec;
            std::filesystem::copy_file(input, output, std::filesystem::copy_options::overwrite_existing, ec);
            answer["ok"] = !ec;
        } else {
            const bool moving = endsWith(input, ".moving");
            const auto start = std::chrono::steady_clock::now();
            for (;;) {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (seconds > 30) break;
                if (!picker::wire::send(kChannel, json{{"progress", moving ? seconds : 1.0}}.dump())) return 0;
            }
        }
        if (!picker::wire::send(kChannel, answer.dump())) return 0;
    }
}

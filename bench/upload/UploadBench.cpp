// Sliced upload of a file against two bare libsoup clients that make the same protocol
// calls in the same order on the same loopback server (check file; per slice check chunk,
// PUT of the slice with the issued headers, finish chunk; then complete), written the way a
// plain client would be: one session, blocking calls, the file read with read(2) into one
// buffer that the hashing pass and every slice reuse:
// - "copy": reads the file once, writing the scratch copy and taking its MD5 in the same
//   pass, then sends each slice read back from the copy (the work the client's design asks
//   for);
// - "plain": takes the MD5 reading the file, then sends each slice read from the file.
// The project's side hands the file to the upload manager from a queue of its own, as the
// picking flow does with a video's export. Each side is a program of its own, started in
// turn (copy, project, plain) for at least five rounds, so that an anchor's process holds
// nothing but the plain client (upload_bench_anchor) and the project's nothing but what the
// upload manager links (upload_bench_project); the server runs in this process. No side
// measures anything while it is timed: each prints its time, then its peak resident memory
// read once the work is done. The longest stall of the project's main loop is taken in a
// further, untimed run of each size, against the same loop left idle.
//
// KELVO_UPLOAD_BENCH_MIB: the sizes in MiB, comma separated (default 64,256,1024), to see
// whether the time grows linearly. KELVO_BENCH_ROUNDS: rounds per size (5).
// --serve: only runs the server and prints its address, so that an outside timer can run
// the sides (upload_bench_anchor copy|plain ADDRESS FILE, upload_bench_project project
// ADDRESS FILE, beside this program) as whole processes against it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Rounds.h"
#include "tools/platform-server/PlatformServer.h"
#include "tools/platform-server/UploadService.h"

namespace {

using Clock = std::chrono::steady_clock;

// A generated file: every 4 KiB block differs, so no layer can shortcut repeats.
void makeFile(const std::string& path, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = 0x9E3779B97F4A7C15ull ^ size;
    for (std::size_t done = 0; done < size;) {
        for (auto& v : block) v = (x = x * 6364136223846793005ull + 1442695040888963407ull);
        std::size_t n = std::min(size - done, block.size() * sizeof(block[0]));
        std::fwrite(block.data(), 1, n, f);
        done += n;
    }
    std::fclose(f);
}

// ---------------------------------------------------------------- the rounds

std::map<std::string, double> spawn(const std::string& program, const std::string& side, const std::string& base,
                                    const std::string& path) {
    std::map<std::string, double> out;
    std::string text = benchsupport::runProgram({program, side, base, path});
    for (char* field = std::strtok(text.data(), " \n"); field; field = std::strtok(nullptr, " \n")) {
        if (char* eq = std::strchr(field, '=')) {
            *eq = 0;
            out[field] = std::strtod(eq + 1, nullptr);
        }
    }
    return out;
}

double median(const std::vector<double>& v) { return benchsupport::spread(v).median; }

}  // namespace

int main(int argc, char** argv) {

    platformserver::PlatformServer server;
    server.start();
    server.upload().setKeepContent(false);
    const std::string base = server.baseUrl() + "/slicing/";
    if (argc == 2 && std::string(argv[1]) == "--serve") {
        std::printf("%s\n", base.c_str());
        std::fflush(stdout);
        // Each finished upload is forgotten, so the same file can go again and again. (Copying
        // the server's growing list of requests to look for it slowed the server down.)
        std::atomic<bool> stop{false};
        std::thread forget([&] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (server.upload().completeCount() == 0) continue;
                server.upload().reset();
                server.clearRequests();
            }
        });
        // Until the one who started it closes our input.
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        stop = true;
        forget.join();
        return 0;
    }
    const std::string here = std::filesystem::path(benchsupport::ownPath()).parent_path().string();
    const std::string anchor = here + "/upload_bench_anchor", project = here + "/upload_bench_project";

    std::vector<std::size_t> sizes;
    std::string list = "64,256,1024";
    if (const char* env = std::getenv("KELVO_UPLOAD_BENCH_MIB")) list = env;
    for (char* item = std::strtok(list.data(), ","); item; item = std::strtok(nullptr, ",")) {
        if (std::size_t mib = std::strtoul(item, nullptr, 10)) sizes.push_back(mib);
    }
    const int rounds = benchsupport::rounds();

    std::printf("anchors: bare libsoup clients (one session, blocking calls), programs of their own, reading the\n"
                "file with read(2) into one reused buffer; \"copy\" makes the scratch copy and its MD5 in one pass and sends each slice\n"
                "read back from it, \"plain\" takes the MD5 from the file and sends each slice read from it; both\n"
                "make the same calls in the same order on the same server: check file; per slice check chunk,\n"
                "PUT with the issued headers, finish chunk; complete. The project starts the upload manager with\n"
                "the file, as the picking flow does with a video's export, in a program of its own. In turn\n"
                "(copy, project, plain), %d rounds per size, nothing measured while timed (peak memory read\n"
                "after). Speed = anchor time / project time.\n\n",
                rounds);
    std::map<std::size_t, double> perMiB;
    for (std::size_t size : sizes) {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("kelvo-upload-bench-" + std::to_string(::getpid()) + "-" + std::to_string(size)))
                                     .string();
        makeFile(path, size << 20);
        benchsupport::Paired copy, plain;
        std::vector<double> peakCopy, peakPlain, peakProject;
        for (int round = 0; round < rounds; ++round) {
            // Each side starts on a server that holds nothing of the file.
            auto fresh = [&] {
                server.upload().reset();
                server.clearRequests();
            };
            fresh();
            auto c = spawn(anchor, "copy", base, path);
            fresh();
            auto p = spawn(project, "project", base, path);
            fresh();
            auto a = spawn(anchor, "plain", base, path);
            if (!c["ok"] || !p["ok"] || !a["ok"]) {
                std::printf("%zu MiB: an upload failed (copy ok=%g, project ok=%g, plain ok=%g)\n", size, c["ok"],
                            p["ok"], a["ok"]);
                continue;
            }
            copy.anchor.push_back(c["seconds"]);
            copy.project.push_back(p["seconds"]);
            plain.anchor.push_back(a["seconds"]);
            plain.project.push_back(p["seconds"]);
            peakCopy.push_back(c["peak"]);
            peakPlain.push_back(a["peak"]);
            peakProject.push_back(p["peak"]);
        }
        server.upload().reset();
        auto st = spawn(project, "stall", base, path);
        std::filesystem::remove(path);
        if (copy.project.empty()) continue;
        const double project = median(copy.project);
        perMiB[size] = project / double(size);
        std::printf("%5zu MiB: project %.3f s (%.0f MiB/s)\n", size, project, double(size) / project);
        benchsupport::printSpeed("          against copy ", copy, "goal >= 0.9");
        benchsupport::printSpeed("          against plain", plain, "goal >= 0.75");
        std::printf("          peak resident memory: copy %.1f MiB, plain %.1f MiB, project %.1f MiB (medians)\n",
                    median(peakCopy) / 1024, median(peakPlain) / 1024, median(peakProject) / 1024);
        if (st["ok"]) {
            std::printf("          longest main-loop stall during an untimed upload %.2f ms, idle loop %.2f ms\n",
                        st["stall"], st["idle"]);
        }
    }
    if (perMiB.size() >= 2) {
        std::printf("project seconds per GiB:");
        for (const auto& [size, s] : perMiB) std::printf(" %zu MiB %.2f;", size, s * 1024);
        std::printf(" largest/smallest %.2f (linear: 1.00)\n", perMiB.rbegin()->second / perMiB.begin()->second);
    }
    return 0;
}

// Sliced upload of a file against two bare libsoup clients that make the same protocol
// calls in the same order on the same loopback server (check file; per slice check chunk,
// PUT of the slice with the issued headers, finish chunk; then complete), written the way a
// plain client would be: one session, blocking calls, the file read with read(2) into one
// buffer that every slice reuses:
// - "copy": reads the file once, writing the scratch copy and taking its MD5 in the same
//   pass, then sends each slice read back from the copy (the work the client's design asks
//   for);
// - "plain": takes the MD5 reading the file, then sends each slice read from the file.
// The project's side hands the file to the upload manager from a queue of its own, as the
// picking flow does with a video's export. Each side runs in a process of its own, in
// turn (copy, project, plain) for at least five rounds; the server runs in this process.
// No side measures anything while it is timed: each prints its time, then its peak resident
// memory read once the work is done. The longest stall of the project's main loop is taken
// in a further, untimed run of each size, against the same loop left idle.
//
// KELVO_UPLOAD_BENCH_MIB: the sizes in MiB, comma separated (default 64,256,1024), to see
// whether the time grows linearly. KELVO_BENCH_ROUNDS: rounds per size (5).
// --serve: only runs the server and prints its address, so that an outside timer can run
// the sides (--child copy|plain|project ADDRESS FILE) as whole processes against it.
#include <fcntl.h>
#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/Rounds.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "services/upload/OMUploadFileManager.h"
#include "tools/platform-server/PlatformServer.h"
#include "tools/platform-server/UploadService.h"

namespace {

constexpr std::size_t kSlice = 524288;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

// ---------------------------------------------------------------- the anchor

std::string hexOf(const unsigned char* digest, unsigned length) {
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The MD5 of a file read with read(2) in 1 MiB pieces; with `copyTo` >= 0 each piece is
// also written there (the scratch copy made in the same pass).
std::string md5OfFile(int fd, int copyTo) {
    std::vector<char> buffer(1u << 20);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        EVP_DigestUpdate(context, buffer.data(), std::size_t(n));
        if (copyTo >= 0 && !writeAll(copyTo, buffer.data(), std::size_t(n))) break;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return hexOf(digest, length);
}

nlohmann::json postForm(SoupSession* session, const std::string& url, GHashTable* form) {
    SoupMessage* message = soup_message_new_from_encoded_form("POST", url.c_str(), soup_form_encode_hash(form));
    g_hash_table_unref(form);
    GBytes* answer = soup_session_send_and_read(session, message, nullptr, nullptr);
    nlohmann::json out = nlohmann::json::object();
    if (answer) {
        gsize size = 0;
        const char* bytes = static_cast<const char*>(g_bytes_get_data(answer, &size));
        out = nlohmann::json::parse(bytes, bytes + size, nullptr, false);
        g_bytes_unref(answer);
    }
    g_object_unref(message);
    return out;
}

GHashTable* form(std::initializer_list<std::pair<const char*, std::string>> fields) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (const auto& [key, value] : fields) g_hash_table_insert(table, g_strdup(key), g_strdup(value.c_str()));
    return table;
}

std::string text(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// With `scratchDir`, the copy variant: the scratch copy is made there and the slices are
// read back from it; it is deleted at the end.
bool runAnchor(const std::string& base, const std::string& path, const std::string& scratchDir) {
    const auto logStart = Clock::now();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
    ::lseek(fd, 0, SEEK_SET);
    std::string hash, scratch;
    if (!scratchDir.empty()) {
        scratch = scratchDir + "/anchor-XXXXXX.mp4";
        int copy = ::mkostemps(scratch.data(), 4, O_CLOEXEC);
        if (copy < 0) return false;
        hash = md5OfFile(fd, copy);
        ::close(copy);
        ::close(fd);
        fd = ::open(scratch.c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        hash = md5OfFile(fd, -1);
    }
    // KELVO_UPLOAD_BENCH_LOG=1: the moments of the check-file call and of each slice on the
    // error stream, as the project's side prints its log lines.
    const bool log = std::getenv("KELVO_UPLOAD_BENCH_LOG") != nullptr;
    if (log) std::fprintf(stderr, "%9.6f check file\n", since(logStart));
    SoupSession* session = soup_session_new();
    auto checked = postForm(session, base + "checkFile",
                            form({{"hashKey", hash}, {"ext", "mp4"}, {"column_key", "bench"}, {"uploadType", "2"}}));
    const std::string host = text(checked, "host"), id = text(checked, "uploadId"), key = text(checked, "filePath");
    const std::size_t count = (size + kSlice - 1) / kSlice;
    bool ok = !host.empty() && fd >= 0;
    std::vector<char> slice(kSlice);  // every slice is read into it in turn
    for (std::size_t n = 1; n <= count && ok; ++n) {
        if (log) std::fprintf(stderr, "%9.6f slice %zu\n", since(logStart), n);
        auto grant = postForm(session, base + "checkChunk",
                              form({{"hashKey", hash},
                                    {"mainKey", key},
                                    {"chunk", std::to_string(n)},
                                    {"type", "video/mp4"},
                                    {"uploadId", id}}));
        const std::size_t offset = (n - 1) * kSlice;
        const std::size_t length = std::min(kSlice, size - offset);
        ok = ::pread(fd, slice.data(), length, off_t(offset)) == ssize_t(length);
        // Sent before the next read: the body can borrow the buffer.
        GBytes* body = g_bytes_new_static(slice.data(), length);
        std::string url = host + "?partNumber=" + std::to_string(n) + "&uploadId=" + id;
        SoupMessage* put = soup_message_new("PUT", url.c_str());
        soup_message_set_request_body_from_bytes(put, "video/mp4", body);
        g_bytes_unref(body);
        SoupMessageHeaders* headers = soup_message_get_request_headers(put);
        soup_message_headers_append(headers, "x-oss-date", text(grant, "date").c_str());
        soup_message_headers_append(headers, "Authorization", text(grant, "authorization").c_str());
        GBytes* answer = soup_session_send_and_read(session, put, nullptr, nullptr);
        ok = ok && answer && soup_message_get_status(put) == 200;
        if (answer) g_bytes_unref(answer);
        g_object_unref(put);
        postForm(session, base + "finishChunk", form({{"hashKey", hash}, {"mainKey", key}, {"chunk", std::to_string(n - 1)}}));
    }
    auto done = postForm(session, base + "completeUpload",
                         form({{"hashKey", hash}, {"mainKey", key}, {"chunks", std::to_string(count)}}));
    g_object_unref(session);
    if (fd >= 0) ::close(fd);
    if (!scratch.empty()) ::unlink(scratch.c_str());
    return ok && done.is_object() && done.value("isError", true) == false;
}

// ---------------------------------------------------------------- the project

// Gaps between turns of a 1 ms GLib timer on the main loop, at the priority of the network
// sources (a timer above them would starve them): the longest gap is the stall.
class StallProbe {
public:
    StallProbe() {
        last_ = Clock::now();
        source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, 1, &StallProbe::tick, this, nullptr);
    }
    ~StallProbe() { g_source_remove(source_); }
    double longestMs() const { return longest_ * 1000; }

private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<StallProbe*>(data);
        auto now = Clock::now();
        self->longest_ = std::max(self->longest_, std::chrono::duration<double>(now - self->last_).count());
        self->last_ = now;
        return G_SOURCE_CONTINUE;
    }
    Clock::time_point last_;
    double longest_ = 0;
    guint source_ = 0;
};

struct ProjectResult {
    bool ok = false;
    double seconds = 0;
    double stallMs = 0;
};

// With `probeStall`, a 1 ms timer on the main loop takes the longest stall (an untimed run).
ProjectResult runProject(const std::string& base, const std::string& path, bool probeStall) {
    auto config = std::make_shared<SlicingUploadConfig>();
    config->siteURl = base;
    config->checkFile_server = "checkFile";
    config->checkChunk_server = "checkChunk";
    config->upload_server = "finishChunk";
    config->complete_upload_server = "completeUpload";
    config->column_key = "bench";
    config->uploadType = "2";
    ProjectResult result;
    std::atomic<bool> reported{false};
    std::weak_ptr<OMUploadFileManager> weak;
    std::optional<StallProbe> probe;
    if (probeStall) probe.emplace();
    auto start = Clock::now();
    {
        // Started from a queue of its own, as the picking flow's run does.
        foundation::SerialQueue run("bench-run");
        auto manager = OMUploadFileManager::create();
        weak = manager;
        run.async([&, manager = std::move(manager)] {
            // As the picking flow starts a video's upload: from the exported file.
            manager->startExeUploadWithFile(path, true, "mp4", config,
                                            [&](bool success, const auto&) {
                                                result.ok = success;
                                                reported = true;
                                            });
        });
        foundation::MainLoop::shared().runUntil([&] { return reported && weak.expired(); }, 3600);
    }
    // The scratch file is removed on the global queue: that is timed too, as the anchor's is.
    foundation::GlobalQueue::shared().waitIdle();
    result.seconds = since(start);
    if (probe) result.stallMs = probe->longestMs();
    return result;
}

double idleStallMs(double seconds) {
    StallProbe probe;
    auto start = Clock::now();
    foundation::MainLoop::shared().runUntil([&] { return since(start) >= seconds; }, seconds + 5);
    return probe.longestMs();
}

// ---------------------------------------------------------------- the rounds

// Peak resident memory of this process in KiB, read once its timed work is done.
long peakKiB() { return benchsupport::statusKiB("VmHWM:"); }

// Sides: copy, plain, project (timed) and stall (the project with the main-loop probe,
// then the idle loop).
int child(const std::string& side, const std::string& base, const std::string& path) {
    auto home = std::filesystem::temp_directory_path() / ("kelvo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    if (side == "copy" || side == "plain") {
        auto start = Clock::now();
        bool ok = runAnchor(base, path, side == "copy" ? home.string() : std::string());
        double seconds = since(start);
        std::printf("ok=%d seconds=%.4f peak=%ld\n", ok, seconds, peakKiB());
        std::filesystem::remove_all(home);
        return ok ? 0 : 1;
    }
    setenv("KELVO_HOME", home.c_str(), 1);
    foundation::MainLoop::shared();
    // Two lines per slice would swamp the figures; KELVO_UPLOAD_BENCH_LOG=1 prints them on the
    // error stream with the seconds since the start, to see where a slice's time goes.
    const auto logStart = Clock::now();
    if (std::getenv("KELVO_UPLOAD_BENCH_LOG")) {
        foundation::setLogSink([logStart](const std::string& line) {
            std::fprintf(stderr, "%9.6f %s\n", since(logStart), line.c_str());
        });
    } else {
        foundation::setLogSink([](const std::string&) {});
    }
    const bool stall = side == "stall";
    auto r = runProject(base, path, stall);
    if (stall) {
        double idle = idleStallMs(std::min(r.seconds, 3.0));
        std::printf("ok=%d stall=%.2f idle=%.2f\n", r.ok, r.stallMs, idle);
    } else {
        std::printf("ok=%d seconds=%.4f peak=%ld\n", r.ok, r.seconds, peakKiB());
    }
    std::filesystem::remove_all(home);
    return r.ok ? 0 : 1;
}

std::map<std::string, double> spawn(const std::string& self, const std::string& side, const std::string& base,
                                    const std::string& path) {
    std::map<std::string, double> out;
    std::string text = benchsupport::runProgram({self, "--child", side, base, path});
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
    if (argc == 5 && std::string(argv[1]) == "--child") return child(argv[2], argv[3], argv[4]);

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
    const std::string self = benchsupport::ownPath();

    std::vector<std::size_t> sizes;
    std::string list = "64,256,1024";
    if (const char* env = std::getenv("KELVO_UPLOAD_BENCH_MIB")) list = env;
    for (char* item = std::strtok(list.data(), ","); item; item = std::strtok(nullptr, ",")) {
        if (std::size_t mib = std::strtoul(item, nullptr, 10)) sizes.push_back(mib);
    }
    const int rounds = benchsupport::rounds();

    std::printf("anchors: bare libsoup clients (one session, blocking calls) reading the file with read(2) into\n"
                "one reused buffer; \"copy\" makes the scratch copy and its MD5 in one pass and sends each slice\n"
                "read back from it, \"plain\" takes the MD5 from the file and sends each slice read from it; both\n"
                "make the same calls in the same order on the same server: check file; per slice check chunk,\n"
                "PUT with the issued headers, finish chunk; complete. The project starts the upload manager with\n"
                "the file, as the picking flow does with a video's export. Each side in a process of its own, in\n"
                "turn (copy, project, plain), %d rounds per size, nothing measured while timed (peak memory read\n"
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
            auto c = spawn(self, "copy", base, path);
            fresh();
            auto p = spawn(self, "project", base, path);
            fresh();
            auto a = spawn(self, "plain", base, path);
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
        auto st = spawn(self, "stall", base, path);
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

// Sliced upload of a large file against a bare libsoup client that makes the same protocol
// calls in the same order on the same loopback server: MD5 of the file, check file, then
// per slice check chunk, PUT of the slice with the issued headers, finish chunk; then
// complete. Each side runs in a process of its own (the anchor first in each round), so
// neither sees the other's sessions, threads or memory; the server runs in this process.
// Each side prints its time, its peak anonymous memory and, apart from that, the input
// file's mapping (file-backed pages). The project's side also measures the longest stall
// of its main loop during the upload against the same loop left idle for as long.
//
// KELVO_UPLOAD_BENCH_MIB sets the file size (default 1024); a second, quarter-size file
// shows whether the time grows linearly. KELVO_UPLOAD_BENCH_ROUNDS: rounds per size (3).
#include <fcntl.h>
#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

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

// Peak resident anonymous and file-backed memory of this process, sampled.
class MemorySampler {
public:
    MemorySampler() : thread_([this] {
        while (!stop_) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }) {}
    ~MemorySampler() { finish(); }
    void finish() {
        if (stop_.exchange(true)) return;
        thread_.join();
        sample();
    }
    long peakAnonKiB() const { return anon_; }
    long peakFileKiB() const { return file_; }

private:
    void sample() {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("RssAnon:", 0) == 0) anon_ = std::max(anon_.load(), std::strtol(line.c_str() + 8, nullptr, 10));
            if (line.rfind("RssFile:", 0) == 0) file_ = std::max(file_.load(), std::strtol(line.c_str() + 8, nullptr, 10));
        }
    }
    std::atomic<long> anon_{0}, file_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Mapped {
    explicit Mapped(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY);
        size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
        data = static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
        ::close(fd);
    }
    ~Mapped() { ::munmap(const_cast<char*>(data), size); }
    const char* data = nullptr;
    std::size_t size = 0;
};

// ---------------------------------------------------------------- the anchor

std::string md5Hex(const char* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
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

bool runAnchor(const std::string& base, const Mapped& file) {
    SoupSession* session = soup_session_new();
    const std::string hash = md5Hex(file.data, file.size);
    auto checked = postForm(session, base + "checkFile",
                            form({{"hashKey", hash}, {"ext", "mp4"}, {"column_key", "bench"}, {"uploadType", "2"}}));
    const std::string host = text(checked, "host"), id = text(checked, "uploadId"), key = text(checked, "filePath");
    const std::size_t count = (file.size + kSlice - 1) / kSlice;
    bool ok = !host.empty();
    for (std::size_t n = 1; n <= count && ok; ++n) {
        auto grant = postForm(session, base + "checkChunk",
                              form({{"hashKey", hash},
                                    {"mainKey", key},
                                    {"chunk", std::to_string(n)},
                                    {"type", "video/mp4"},
                                    {"uploadId", id}}));
        std::string url = host + "?partNumber=" + std::to_string(n) + "&uploadId=" + id;
        SoupMessage* put = soup_message_new("PUT", url.c_str());
        const std::size_t offset = (n - 1) * kSlice;
        GBytes* body = g_bytes_new_static(file.data + offset, std::min(kSlice, file.size - offset));
        soup_message_set_request_body_from_bytes(put, "video/mp4", body);
        g_bytes_unref(body);
        SoupMessageHeaders* headers = soup_message_get_request_headers(put);
        soup_message_headers_append(headers, "x-oss-date", text(grant, "date").c_str());
        soup_message_headers_append(headers, "Authorization", text(grant, "authorization").c_str());
        GBytes* answer = soup_session_send_and_read(session, put, nullptr, nullptr);
        ok = answer && soup_message_get_status(put) == 200;
        if (answer) g_bytes_unref(answer);
        g_object_unref(put);
        postForm(session, base + "finishChunk", form({{"hashKey", hash}, {"mainKey", key}, {"chunk", std::to_string(n - 1)}}));
    }
    auto done = postForm(session, base + "completeUpload",
                         form({{"hashKey", hash}, {"mainKey", key}, {"chunks", std::to_string(count)}}));
    g_object_unref(session);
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

ProjectResult runProject(const std::string& base, const Mapped& file) {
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
    StallProbe probe;
    auto start = Clock::now();
    {
        // Started from a queue of its own, as the picking flow's run does.
        foundation::SerialQueue run("bench-run");
        auto manager = OMUploadFileManager::create();
        weak = manager;
        run.async([&, manager = std::move(manager)] {
            manager->startExeUploadWithData(std::string_view(file.data, file.size), true, "mp4", config,
                                            [&](bool success, const auto&) {
                                                result.ok = success;
                                                reported = true;
                                            });
        });
        foundation::MainLoop::shared().runUntil([&] { return reported && weak.expired(); }, 3600);
    }
    result.seconds = since(start);
    result.stallMs = probe.longestMs();
    return result;
}

double idleStallMs(double seconds) {
    StallProbe probe;
    auto start = Clock::now();
    foundation::MainLoop::shared().runUntil([&] { return since(start) >= seconds; }, seconds + 5);
    return probe.longestMs();
}

// ---------------------------------------------------------------- the rounds

int child(const std::string& side, const std::string& base, const std::string& path) {
    Mapped file(path);
    if (side == "anchor") {
        MemorySampler memory;
        auto start = Clock::now();
        bool ok = runAnchor(base, file);
        double seconds = since(start);
        memory.finish();
        std::printf("ok=%d seconds=%.4f anon=%ld file=%ld\n", ok, seconds, memory.peakAnonKiB(), memory.peakFileKiB());
        return 0;
    }
    auto home = std::filesystem::temp_directory_path() / ("kelvo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("KELVO_HOME", home.c_str(), 1);
    foundation::MainLoop::shared();
    if (!std::getenv("KELVO_UPLOAD_BENCH_LOG")) foundation::setLogSink([](const std::string&) {});  // two lines per slice would swamp the figures
    MemorySampler memory;
    auto r = runProject(base, file);
    memory.finish();
    double idle = idleStallMs(r.seconds);
    std::printf("ok=%d seconds=%.4f anon=%ld file=%ld stall=%.2f idle=%.2f\n", r.ok, r.seconds, memory.peakAnonKiB(),
                memory.peakFileKiB(), r.stallMs, idle);
    std::filesystem::remove_all(home);
    return 0;
}

std::map<std::string, double> spawn(const std::string& self, const std::string& side, const std::string& base,
                                    const std::string& path) {
    std::string command = "'" + self + "' --child " + side + " '" + base + "' '" + path + "'";
    std::map<std::string, double> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[512] = {};
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        for (char* field = std::strtok(line, " \n"); field; field = std::strtok(nullptr, " \n")) {
            if (char* eq = std::strchr(field, '=')) {
                *eq = 0;
                out[field] = std::strtod(eq + 1, nullptr);
            }
        }
    }
    if (pipe) ::pclose(pipe);
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") return child(argv[2], argv[3], argv[4]);

    platformserver::PlatformServer server;
    server.start();
    server.upload().setKeepContent(false);
    const std::string base = server.baseUrl() + "/slicing/";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    std::size_t mib = 1024;
    if (const char* env = std::getenv("KELVO_UPLOAD_BENCH_MIB")) mib = std::strtoul(env, nullptr, 10);
    int rounds = 3;
    if (const char* env = std::getenv("KELVO_UPLOAD_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(env));

    std::printf("anchor: a bare libsoup client (one session, blocking calls) that takes the MD5 of the mapped file,\n"
                "then makes the same calls in the same order on the same server: check file; per slice check chunk,\n"
                "PUT of the slice straight from the mapping with the issued headers, finish chunk; complete.\n"
                "Each side runs in a process of its own, the anchor first in each round; medians of %d rounds.\n\n",
                rounds);
    std::map<std::size_t, double> projectSeconds;
    for (std::size_t size : {mib / 4, mib}) {
        if (size == 0) continue;
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("kelvo-upload-bench-" + std::to_string(::getpid()) + "-" + std::to_string(size)))
                                     .string();
        makeFile(path, size << 20);
        std::vector<double> anchor, project, ratio, stall, idle;
        std::map<std::string, double> a, p;
        for (int round = 0; round < rounds; ++round) {
            server.upload().reset();
            server.clearRequests();
            a = spawn(self, "anchor", base, path);
            server.upload().reset();
            p = spawn(self, "project", base, path);
            if (!a["ok"] || !p["ok"]) {
                std::printf("%zu MiB: an upload failed (anchor ok=%g, project ok=%g)\n", size, a["ok"], p["ok"]);
                continue;
            }
            anchor.push_back(a["seconds"]);
            project.push_back(p["seconds"]);
            ratio.push_back(a["seconds"] / p["seconds"]);
            stall.push_back(p["stall"]);
            idle.push_back(p["idle"]);
        }
        std::filesystem::remove(path);
        if (project.empty()) continue;
        projectSeconds[size] = median(project);
        const double mb = double(size);
        std::printf("%5zu MiB  anchor %7.3f s (%6.0f MiB/s)  project %7.3f s (%6.0f MiB/s)  ratio %.2f (goal >= 0.9)\n",
                    size, median(anchor), mb / median(anchor), median(project), mb / median(project), median(ratio));
        std::printf("          peak anonymous memory: anchor %.1f MiB, project %.1f MiB; input mapping resident: "
                    "anchor %.1f MiB, project %.1f MiB (last round)\n",
                    a["anon"] / 1024, p["anon"] / 1024, a["file"] / 1024, p["file"] / 1024);
        std::printf("          longest main-loop stall during the upload %.2f ms, idle loop %.2f ms (medians)\n",
                    median(stall), median(idle));
    }
    if (projectSeconds.size() == 2) {
        auto small = projectSeconds.begin(), large = std::next(small);
        std::printf("time for %zux the size: %.2fx (linear: %.2fx)\n", large->first / small->first,
                    large->second / small->second, double(large->first) / double(small->first));
    }
    return 0;
}

// Sliced upload of a 1 GiB file against a bare libsoup PUT of the same slices to the same
// loopback server; streaming MD5 against a bare OpenSSL MD5 of the same file. Each pair
// runs in the same process and prints its ratio (anchor time / our time) and peak memory.
// KELVO_UPLOAD_BENCH_MIB sets a smaller file for a quick run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "services/upload/OMFileStreamSeparation.h"
#include "services/upload/OMUploadFileManager.h"
#include "tools/platform-server/PlatformServer.h"
#include "tools/platform-server/UploadService.h"

namespace {

constexpr std::size_t kSlice = 524288;
std::string gPath;
std::size_t gSize = 0;
std::map<std::string, double> gSeconds;

platformserver::PlatformServer& server() {
    static platformserver::PlatformServer* s = [] {
        auto* p = new platformserver::PlatformServer();
        p->start();
        p->upload().setKeepContent(false);
        return p;
    }();
    return *s;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A generated file: every 4 KiB block differs, so no layer can shortcut repeats.
void makeFile(std::size_t size) {
    gPath = (std::filesystem::temp_directory_path() / ("kelvo-upload-bench-" + std::to_string(::getpid()))).string();
    FILE* f = std::fopen(gPath.c_str(), "wb");
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t done = 0; done < size;) {
        for (auto& v : block) v = (x = x * 6364136223846793005ull + 1442695040888963407ull);
        std::size_t n = std::min(size - done, block.size() * sizeof(block[0]));
        std::fwrite(block.data(), 1, n, f);
        done += n;
    }
    std::fclose(f);
    gSize = size;
}

void record(benchmark::State& state, const char* name, double seconds) {
    state.SetIterationTime(seconds);
    gSeconds[name] = seconds;
    state.counters["MiB/s"] = double(gSize) / (1 << 20) / seconds;
    state.counters["peak_MiB"] = double(peakKiB()) / 1024;
}

void BM_SlicedUpload(benchmark::State& state) {
    auto config = std::make_shared<SlicingUploadConfig>();
    config->siteURl = server().baseUrl() + "/slicing/";
    config->checkFile_server = "checkFile";
    config->checkChunk_server = "checkChunk";
    config->upload_server = "finishChunk";
    config->complete_upload_server = "completeUpload";
    for (auto _ : state) {
        server().upload().reset();
        server().clearRequests();
        // The caller's content is file-backed, as the picker hands a large video over.
        int fd = ::open(gPath.c_str(), O_RDONLY);
        void* map = ::mmap(nullptr, gSize, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        bool reported = false, ok = false;
        auto start = std::chrono::steady_clock::now();
        std::weak_ptr<OMUploadFileManager> weak;
        {
            auto manager = OMUploadFileManager::create();
            weak = manager;
            manager->startExeUploadWithData(std::string_view(static_cast<const char*>(map), gSize), true, "mp4",
                                            config, [&](bool success, const auto&) {
                                                reported = true;
                                                ok = success;
                                            });
        }
        foundation::MainLoop::shared().runUntil([&] { return reported && weak.expired(); }, 3600);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::munmap(map, gSize);
        if (!ok) state.SkipWithError("upload failed");
        record(state, "upload", seconds);
    }
}
BENCHMARK(BM_SlicedUpload)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BarePutOfTheSlices(benchmark::State& state) {
    for (auto _ : state) {
        server().clearRequests();
        SoupSession* session = soup_session_new();
        int fd = ::open(gPath.c_str(), O_RDONLY);
        std::string slice(kSlice, '\0');
        bool ok = true;
        auto start = std::chrono::steady_clock::now();
        for (std::size_t off = 0, n = 1; off < gSize && ok; off += kSlice, ++n) {
            ssize_t got = ::pread(fd, slice.data(), std::min(kSlice, gSize - off), off);
            std::string url = server().baseUrl() + "/storage/anchor?partNumber=" + std::to_string(n) + "&uploadId=x";
            SoupMessage* msg = soup_message_new("PUT", url.c_str());
            GBytes* body = g_bytes_new(slice.data(), std::size_t(got));
            soup_message_set_request_body_from_bytes(msg, "video/mp4", body);
            g_bytes_unref(body);
            GBytes* answer = soup_session_send_and_read(session, msg, nullptr, nullptr);
            ok = answer != nullptr;
            if (answer) g_bytes_unref(answer);
            g_object_unref(msg);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::close(fd);
        g_object_unref(session);
        if (!ok) state.SkipWithError("put failed");
        record(state, "put", seconds);
    }
}
BENCHMARK(BM_BarePutOfTheSlices)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// What an upload must do before its first request: write the content to its scratch
// file and hash that file. No transfer can be faster than the bare PUTs plus this.
void BM_ScratchWriteAndHash(benchmark::State& state) {
    for (auto _ : state) {
        int in = ::open(gPath.c_str(), O_RDONLY);
        void* map = ::mmap(nullptr, gSize, PROT_READ, MAP_PRIVATE, in, 0);
        ::close(in);
        const std::string scratch = gPath + ".scratch";
        auto start = std::chrono::steady_clock::now();
        int out = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bool ok = out >= 0 && ::write(out, map, gSize) == static_cast<ssize_t>(gSize);
        ok = out >= 0 && ::close(out) == 0 && ok;
        ok = ok && OMFileStreamSeparation::fileKeyMD5WithPath(scratch).has_value();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::munmap(map, gSize);
        std::filesystem::remove(scratch);
        if (!ok) state.SkipWithError("scratch write failed");
        record(state, "prepare", seconds);
    }
}
BENCHMARK(BM_ScratchWriteAndHash)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamingMD5(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto md5 = OMFileStreamSeparation::fileKeyMD5WithPath(gPath);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!md5) state.SkipWithError("md5 failed");
        benchmark::DoNotOptimize(md5);
        record(state, "md5", seconds);
    }
}
BENCHMARK(BM_StreamingMD5)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OpenSslMD5(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int fd = ::open(gPath.c_str(), O_RDONLY);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        std::vector<char> buf(1 << 20);
        for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) EVP_DigestUpdate(ctx, buf.data(), std::size_t(n));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, digest, &len);
        EVP_MD_CTX_free(ctx);
        ::close(fd);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(digest);
        record(state, "openssl", seconds);
    }
}
BENCHMARK(BM_OpenSslMD5)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto home = std::filesystem::temp_directory_path() / ("kelvo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("KELVO_HOME", home.c_str(), 1);
    foundation::MainLoop::shared();
    foundation::setLogSink([](const std::string&) {});  // two log lines per slice would swamp the table
    std::size_t mib = 1024;
    if (const char* env = std::getenv("KELVO_UPLOAD_BENCH_MIB")) mib = std::strtoul(env, nullptr, 10);
    makeFile(mib << 20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gSeconds.count("upload") && gSeconds.count("put")) {
        std::printf("sliced upload / bare PUT throughput ratio: %.2f (goal >= 0.9)\n", gSeconds["put"] / gSeconds["upload"]);
        if (gSeconds.count("prepare")) {
            std::printf("  bound set by the scratch write and hash before the first request: %.2f\n",
                        gSeconds["put"] / (gSeconds["put"] + gSeconds["prepare"]));
        }
    }
    if (gSeconds.count("md5") && gSeconds.count("openssl")) {
        std::printf("streaming MD5 / OpenSSL MD5 throughput ratio: %.2f (goal >= 0.95)\n",
                    gSeconds["openssl"] / gSeconds["md5"]);
    }
    std::printf("peak memory: %.1f MiB for a %zu MiB file\n", double(peakKiB()) / 1024, mib);
    std::filesystem::remove(gPath);
    std::filesystem::remove_all(home);
    return 0;
}

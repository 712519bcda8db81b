// The upload benchmark's anchor, a program of its own: a bare libsoup client as a plain
// client is written, with nothing of the project and nothing of the server in its process
// (see UploadBench.cpp). Usage: upload_bench_anchor copy|plain ADDRESS FILE; prints its time,
// then its peak resident memory read once the work is done.
#include <fcntl.h>
#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/Rounds.h"

namespace {

constexpr std::size_t kSlice = 524288;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

// The MD5 of a file read with read(2) into `buffer`, piece by piece; with `copyTo` >= 0 each
// piece is also written there (the scratch copy made in the same pass).
std::string md5OfFile(int fd, int copyTo, std::vector<char>& buffer) {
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
    // The one buffer of the run: the hashing pass reads into it, then every slice in turn.
    std::vector<char> buffer(kSlice);
    if (!scratchDir.empty()) {
        scratch = scratchDir + "/anchor-XXXXXX.mp4";
        int copy = ::mkostemps(scratch.data(), 4, O_CLOEXEC);
        if (copy < 0) return false;
        hash = md5OfFile(fd, copy, buffer);
        ::close(copy);
        ::close(fd);
        fd = ::open(scratch.c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        hash = md5OfFile(fd, -1, buffer);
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
        ok = ::pread(fd, buffer.data(), length, off_t(offset)) == ssize_t(length);
        // Sent before the next read: the body can borrow the buffer.
        GBytes* body = g_bytes_new_static(buffer.data(), length);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s copy|plain ADDRESS FILE\n", argv[0]);
        return 2;
    }
    const std::string side = argv[1];
    auto home = std::filesystem::temp_directory_path() / ("kelvo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    auto start = Clock::now();
    bool ok = runAnchor(argv[2], argv[3], side == "copy" ? home.string() : std::string());
    double seconds = since(start);
    std::printf("ok=%d seconds=%.4f peak=%ld\n", ok, seconds, benchsupport::statusKiB("VmHWM:"));
    std::filesystem::remove_all(home);
    return ok ? 0 : 1;
}

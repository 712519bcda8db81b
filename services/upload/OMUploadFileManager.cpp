#include "services/upload/OMUploadFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/crypto/Md5Digest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/net/Url.h"
#include "services/upload/UploadJson.h"
#include "services/upload/UploadLeftovers.h"

namespace {

constexpr double kPostTimeout = 5;
// The service's answers are small dictionaries.
constexpr std::size_t kMaxAnswerBytes = 1u << 20;

bool reachable() { return net::Reachability::shared().isReachable(); }

// The extension as it may stand in a file name.
std::string nameSafe(const std::string& ext) {
    std::string out;
    for (char c : ext) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}

bool writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the content and hashes it: the hash on this thread while the global queue writes,
// since the two share nothing but the bytes, which are in memory already. A large video then
// costs the longer of the two, not their sum. (On the main thread, which may not wait, the
// two go one after the other.)
std::optional<std::string> writeAndHash(int fd, std::string_view data) {
    constexpr std::size_t kAlone = 4u << 20;  // below this the hand-over costs more than it saves
    if (data.size() < kAlone || foundation::isMainThread()) {
        if (!writeAll(fd, data)) return std::nullopt;
        crypto::Md5Digest digest;
        digest.update(data);
        return digest.finishHex();
    }
    struct Write {
        foundation::Semaphore done{0};
        std::atomic<bool> ok{false};
    };
    auto write = std::make_shared<Write>();
    foundation::globalAsync([fd, data, write] {
        write->ok = writeAll(fd, data);
        write->done.signal();
    });
    crypto::Md5Digest digest;
    digest.update(data);
    std::string hex = digest.finishHex();
    write->done.wait();  // `data` is the caller's: it must not be read past this call
    if (!write->ok) return std::nullopt;
    return hex;
}

// A file's size and last change, to tell whether it changed while it was copied.
struct Stamp {
    off_t size = -1;
    timespec modified{}, changed{};
    bool operator==(const Stamp& o) const {
        return size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

std::optional<Stamp> stampOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return Stamp{info.st_size, info.st_mtim, info.st_ctim};
}

// Reads exactly `size` bytes at `offset`; false when a read fails or the file ends first.
bool readAll(int fd, char* into, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, into + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// The pieces of a copy, read by the hashing thread and written by another. Two buffers:
// one is written while the next is read and hashed.
class PieceWriter {
public:
    static constexpr std::size_t kPiece = 1u << 20;

    explicit PieceWriter(int to) : to_(to) {
        for (auto& b : buffers_) b.resize(kPiece);
    }
    // The buffer for the next piece, once its last write is done; null after a failed write.
    char* next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queued_ - written_ < 2 || failed_; });
        return failed_ ? nullptr : buffers_[queued_ % 2].data();
    }
    // Hands the piece just read into next() over to the writer.
    void queue(std::size_t length) {
        std::lock_guard lock(mutex_);
        lengths_[queued_ % 2] = length;
        ++queued_;
        changed_.notify_all();
    }
    // The writer's work, until end(): writes the pieces in order.
    void run() {
        for (std::size_t i = 0;; ++i) {
            std::size_t length;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return queued_ > i || ended_; });
                if (queued_ <= i) break;
                length = lengths_[i % 2];
            }
            const bool ok = writeAll(to_, std::string_view(buffers_[i % 2].data(), length));
            std::lock_guard lock(mutex_);
            ++written_;
            failed_ = failed_ || !ok;
            changed_.notify_all();
            if (failed_) break;
        }
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    // Waits for the writer to stop; true when every queued piece was written.
    bool end() {
        std::unique_lock lock(mutex_);
        ended_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return stopped_; });
        return !failed_ && written_ == queued_;
    }

private:
    const int to_;
    std::array<std::vector<char>, 2> buffers_;
    std::array<std::size_t, 2> lengths_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t queued_ = 0, written_ = 0;
    bool failed_ = false, ended_ = false, stopped_ = false;
};

// Copies a file of the caller's into the scratch file and gives the MD5 of the bytes
// written: each piece is read once into a buffer of the copy's own and both the write and
// the hash take it from there, so the hash is the copy's whatever the file's owner does
// meanwhile (a write through a shared mapping changes neither its size nor its times). A
// large file off the main thread is written by the global queue while this thread reads and
// hashes the next piece, so the copy costs about the hash alone. A file whose size or times
// changed meanwhile gives no hash: its copy may mix old and new content.
std::optional<std::string> copyAndHash(int to, const std::string& path) {
    int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return std::nullopt;
    const auto before = stampOf(from);
    if (!before) {
        ::close(from);
        return std::nullopt;
    }
    ::posix_fadvise(from, 0, 0, POSIX_FADV_SEQUENTIAL);
    const auto size = static_cast<std::size_t>(before->size);
    crypto::Md5Digest digest;
    bool ok = true;
    if (size >= (4u << 20) && !foundation::isMainThread()) {
        auto writer = std::make_shared<PieceWriter>(to);
        foundation::globalAsync([writer] { writer->run(); });
        for (std::size_t done = 0; done < size && ok;) {
            const std::size_t n = std::min(PieceWriter::kPiece, size - done);
            char* piece = writer->next();
            ok = piece && readAll(from, piece, n, off_t(done));
            if (!ok) break;
            writer->queue(n);
            digest.update(std::string_view(piece, n));
            done += n;
        }
        ok = writer->end() && ok;  // the writer uses `to` and the buffers
    } else {
        std::vector<char> buffer(std::min<std::size_t>(PieceWriter::kPiece, std::max<std::size_t>(size, 1)));
        for (std::size_t done = 0; done < size && ok;) {
            const std::size_t n = std::min(buffer.size(), size - done);
            ok = readAll(from, buffer.data(), n, off_t(done)) && writeAll(to, std::string_view(buffer.data(), n));
            if (ok) digest.update(std::string_view(buffer.data(), n));
            done += n;
        }
    }
    const auto after = stampOf(from);
    ::close(from);
    if (!ok || !after || !(*after == *before)) return std::nullopt;
    return digest.finishHex();
}

}  // namespace

std::shared_ptr<OMUploadFileManager> OMUploadFileManager::create() {
    return std::shared_ptr<OMUploadFileManager>(new OMUploadFileManager());
}

OMUploadFileManager::OMUploadFileManager() = default;

OMUploadFileManager::~OMUploadFileManager() { removeScratchFile(); }

std::string OMUploadFileManager::cahcePath() {
    foundation::logf("存储路径:%s", foundation::libraryDir().c_str());
    std::string dir = foundation::uploadScratchDir();
    foundation::makeDirs(dir);
    return dir;
}

void OMUploadFileManager::clearCahce() {
    std::error_code ec;
    std::filesystem::remove_all(foundation::uploadScratchDir(), ec);
}

std::optional<std::string> OMUploadFileManager::host() const {
    std::lock_guard lock(mutex_);
    return uploadjson::textField(checkFileAnswer_, "host");
}

std::optional<std::string> OMUploadFileManager::uploadId() const {
    std::lock_guard lock(mutex_);
    return uploadjson::textField(checkFileAnswer_, "uploadId");
}

std::optional<std::string> OMUploadFileManager::filePath() const {
    std::lock_guard lock(mutex_);
    return uploadjson::textField(checkFileAnswer_, "filePath");
}

void OMUploadFileManager::removeScratchFile() {
    if (scratchFile_.empty() || scratchRemoved_.exchange(true)) return;
    // Freeing a large video's blocks takes a while: not on the main loop.
    auto remove = [file = scratchFile_, hold = std::move(scratchHold_)] { ::unlink(file.c_str()); };
    if (foundation::isMainThread()) {
        foundation::globalAsync(std::move(remove));
    } else {
        remove();
    }
}

void OMUploadFileManager::report(bool success, std::optional<std::vector<OMUploadFileInfo>> infos) {
    if (reported_.exchange(true)) return;
    // The splitter's open handle still reads the slices that follow a failed one.
    removeScratchFile();
    if (completion_) completion_(success, infos);
}

void OMUploadFileManager::startExeUploadWithData(std::string_view data, bool isVideo, const std::string& fileExt,
                                                 std::shared_ptr<SlicingUploadConfig> config,
                                                 OMUploadCompletionBlock completion) {
    start([data](int fd) { return writeAndHash(fd, data); }, isVideo, fileExt, std::move(config),
          std::move(completion));
}

void OMUploadFileManager::startExeUploadWithFile(const std::string& path, bool isVideo, const std::string& fileExt,
                                                 std::shared_ptr<SlicingUploadConfig> config,
                                                 OMUploadCompletionBlock completion) {
    start([path](int fd) { return copyAndHash(fd, path); }, isVideo, fileExt, std::move(config),
          std::move(completion));
}

void OMUploadFileManager::start(const std::function<std::optional<std::string>(int fd)>& fill, bool isVideo,
                                const std::string& fileExt, std::shared_ptr<SlicingUploadConfig> config,
                                OMUploadCompletionBlock completion) {
    auto self = shared_from_this();
    completion_ = std::move(completion);
    config_ = config ? std::move(config) : std::make_shared<SlicingUploadConfig>();
    mineType_ = isVideo ? "video/mp4" : "image/jpeg";
    const std::string ext = !fileExt.empty() ? fileExt : (isVideo ? "mp4" : "jpeg");

    // Copies that killed uploads left behind go; the files of running uploads are held.
    UploadLeftovers::removeUnheld();
    // A file of this upload's own, so that a second upload never removes it.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.0f", std::round(foundation::MainLoop::shared().wallTime()));
    const std::string safeExt = nameSafe(ext);
    int fd = -1;
    scratchHold_ = UploadLeftovers::holdNew([&]() -> std::optional<std::string> {
        std::string name = cahcePath() + "/" + stamp + "-XXXXXX" + (safeExt.empty() ? "" : "." + safeExt);
        const int suffix = safeExt.empty() ? 0 : static_cast<int>(safeExt.size() + 1);
        fd = ::mkostemps(name.data(), suffix, O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        return name;
    });
    std::optional<std::string> md5;
    if (scratchHold_) {
        scratchFile_ = scratchHold_->path();
        md5 = fill(fd);
        if (::close(fd) != 0) md5.reset();
    }
    if (md5) fileStreamer_ = OMFileStreamSeparation::initForReadingWithMD5(scratchFile_, config_, *md5);
    if (fileStreamer_) hashKey_ = fileStreamer_->md5String();
    const bool written = md5.has_value();
    // Nothing to slice: no check-file answer could lead anywhere.
    if (!written || !fileStreamer_ || !hashKey_ || fileStreamer_->streamFragments().empty()) {
        report(false, std::nullopt);
        return;
    }
    if (!reachable()) {
        report(false, std::nullopt);
        return;
    }
    foundation::log("上传==验证文件是否上传过");
    checkFileServceWithHash(hashKey_, ext, [self](bool stored) {
        OMUploadFileInfo record;
        {
            std::lock_guard lock(self->mutex_);
            for (const char* key : {"filePath", "host"}) {
                if (auto it = self->checkFileAnswer_.find(key); it != self->checkFileAnswer_.end() && !it->is_null()) {
                    record[key] = *it;
                }
            }
            record["isError"] = false;
            record["isUploaded"] = stored;
            if (auto it = self->checkFileAnswer_.find("uploadId");
                it != self->checkFileAnswer_.end() && !it->is_null()) {
                record["uploadId"] = *it;
            }
        }
        if (stored) {
            foundation::log("上传==上传过直接回调");
            self->report(true, std::vector<OMUploadFileInfo>{record});
            return;
        }
        // A failed check-file leaves no address to send slices to.
        if (!self->uploadId() || !self->host() || !self->filePath() || !reachable()) {
            self->report(false, std::vector<OMUploadFileInfo>{record});
            return;
        }
        foundation::log("上传==上传文件");
        self->uploadWithCompletion([self, record](bool outcome) {
            foundation::log("上传==上传文件结果");
            self->report(outcome, std::vector<OMUploadFileInfo>{record});
        });
    });
}

void OMUploadFileManager::post(const std::optional<std::string>& path, nlohmann::json fields, AnswerBlock done) {
    net::HttpRequest request;
    request.method = "POST";
    // A missing base or path leaves an address that cannot be reached.
    if (config_->siteURl && path) request.url = *config_->siteURl + *path;
    request.params = std::move(fields);
    request.timeout = kPostTimeout;
    request.acceptableContentTypes = {"application/json", "text/json", "text/plain", "text/html"};
    // Three calls per half-megabyte slice: a new connection for each would cost more
    // than the slice itself (and a TLS handshake each on a real network).
    request.reuseConnection = true;
    net::HttpClient::shared().send(std::move(request), [done = std::move(done)](const net::HttpResponse& response) {
        if (response.error) {
            foundation::logf("%s", response.error->message.c_str());
            done(std::nullopt);
            return;
        }
        std::optional<nlohmann::json> decoded;
        if (response.body.size() <= kMaxAnswerBytes) decoded = uploadjson::decode(response.body);
        if (decoded) foundation::logf("%s", foundation::redactedDescription(*decoded).c_str());
        done(decoded && decoded->is_object() ? *decoded : nlohmann::json::object());
    });
}

void OMUploadFileManager::checkFileServceWithHash(const std::optional<std::string>& hash, const std::string& ext,
                                                  BoolBlock completion) {
    nlohmann::json fields = nlohmann::json::object();
    if (hash) fields["hashKey"] = *hash;
    fields["ext"] = ext;
    if (config_->column_key) fields["column_key"] = *config_->column_key;
    if (config_->uploadType) fields["uploadType"] = *config_->uploadType;
    auto self = shared_from_this();
    post(config_->checkFile_server, std::move(fields), [self, completion](const std::optional<nlohmann::json>& answer) {
        if (answer) {
            std::lock_guard lock(self->mutex_);
            self->checkFileAnswer_ = *answer;
        }
        if (completion) completion(answer && uploadjson::boolField(*answer, "isUploaded"));
    });
}

void OMUploadFileManager::checkChunkHasUploadWithIndex(long index, const std::string& mineType,
                                                       ChunkBlock completion) {
    nlohmann::json fields = nlohmann::json::object();
    if (hashKey_) fields["hashKey"] = *hashKey_;
    if (auto v = filePath()) fields["mainKey"] = *v;
    fields["chunk"] = std::to_string(index);
    fields["type"] = mineType;
    if (auto v = uploadId()) fields["uploadId"] = *v;
    post(config_->checkChunk_server, std::move(fields), [completion](const std::optional<nlohmann::json>& answer) {
        if (!completion) return;
        if (!answer) {
            completion(false, std::nullopt, std::nullopt);
            return;
        }
        completion(uploadjson::boolField(*answer, "isUploaded"), uploadjson::textField(*answer, "authorization"),
                   uploadjson::textField(*answer, "date"));
    });
}

void OMUploadFileManager::uploadData(std::string data, long index, const std::string& mineType,
                                     const std::optional<std::string>& authorization,
                                     const std::optional<std::string>& date, BoolBlock completion) {
    net::HttpRequest request;
    request.method = "PUT";
    auto base = host();
    auto id = uploadId();
    // The service's id is one query value: it cannot add keys or cut the address short.
    if (base && id) {
        request.url = *base + "?partNumber=" + std::to_string(index) + "&uploadId=" + net::percentEncode(*id);
    }
    request.body = std::move(data);
    request.contentType = mineType;
    if (date) request.headers.emplace_back("x-oss-date", *date);
    if (authorization) request.headers.emplace_back("Authorization", *authorization);
    // The phone's request time-out is an idle limit: a slow link that keeps moving
    // finishes its slice however long that takes.
    request.timeout = 0;
    request.idleTimeout = sliceIdleTimeout_;
    request.minStatus = 0;
    request.maxStatus = 999;
    net::HttpClient::shared().send(std::move(request), [completion](const net::HttpResponse& response) {
        if (response.error) foundation::logf("%s", response.error->message.c_str());
        if (completion) completion(!response.error && response.status == 200);
    });
}

void OMUploadFileManager::finishChuckWithIndex(long index, const std::string&, const std::optional<std::string>&,
                                               const std::optional<std::string>&, BoolBlock completion) {
    nlohmann::json fields = nlohmann::json::object();
    if (hashKey_) fields["hashKey"] = *hashKey_;
    if (auto v = filePath()) fields["mainKey"] = *v;
    fields["chunk"] = std::to_string(index - 1);
    post(config_->upload_server, std::move(fields), [completion](const std::optional<nlohmann::json>& answer) {
        if (completion) completion(answer && !uploadjson::boolField(*answer, "isError"));
    });
}

void OMUploadFileManager::completeUpload(BoolBlock completion) {
    nlohmann::json fields = nlohmann::json::object();
    if (hashKey_) fields["hashKey"] = *hashKey_;
    if (auto v = filePath()) fields["mainKey"] = *v;
    fields["chunks"] = fileStreamer_ ? fileStreamer_->streamFragments().size() : 0;
    post(config_->complete_upload_server, std::move(fields),
         [completion](const std::optional<nlohmann::json>& answer) {
             if (completion) completion(answer && !uploadjson::boolField(*answer, "isError"));
         });
}

void OMUploadFileManager::uploadWithCompletion(BoolBlock completion) {
    if (!fileStreamer_) return;
    auto self = shared_from_this();
    queue_ = std::make_shared<foundation::SerialQueue>("upload");
    gate_ = std::make_shared<foundation::Semaphore>(0);
    auto outcome = std::make_shared<BoolBlock>(std::move(completion));
    const std::size_t count = fileStreamer_->streamFragments().size();
    for (std::size_t i = 0; i < count; ++i) {
        foundation::logf("文件块数:%ld", static_cast<long>(count));
        queue_->async([self, i, outcome] { self->runSlice(i, outcome); });
    }
}

void OMUploadFileManager::runSlice(std::size_t index, const std::shared_ptr<BoolBlock>& outcome) {
    auto self = shared_from_this();
    auto gate = gate_;
    const auto& fragments = fileStreamer_->streamFragments();
    const long n = static_cast<long>(index + 1);
    const bool last = index + 1 == fragments.size();
    auto give = [outcome](bool ok) {
        if (*outcome) (*outcome)(ok);
    };
    std::optional<std::string> bytes;
    if (ahead_ && aheadIndex_ == index) {
        bytes = std::move(ahead_);
        ahead_.reset();
    } else {
        bytes = fileStreamer_->readDateOfFragment(&fragments[index]);
    }
    // A short read would store a wrong part under a good signature.
    if (!bytes || bytes->size() != fragments[index].fragmentSize || !reachable()) {
        give(false);
        return;
    }
    auto slice = std::make_shared<std::string>(std::move(*bytes));
    auto release = [gate] { gate->signal(); };
    foundation::log("上传==检测文件块是否上传过");
    checkChunkHasUploadWithIndex(n, mineType_, [self, n, last, slice, give, release](
                                                   bool stored, const std::optional<std::string>& authorization,
                                                   const std::optional<std::string>& date) {
        if (stored) {
            foundation::log("上传==上传过块");
            if (!last) {
                foundation::log("上传==判断块数错误+1");
                foundation::log("已经完成-> 信号+1");
                release();
                return;
            }
            foundation::log("上传==判断块数正确，完成接口");
            self->completeUpload([give, release](bool ok) {
                foundation::log("上传完成-> 信号+1");
                give(ok);
                release();
            });
            return;
        }
        if (!reachable()) {
            foundation::log("上传无网-> 信号+1");
            give(false);
            release();
            return;
        }
        foundation::log("未上传==上传块");
        self->uploadData(std::move(*slice), n, self->mineType_, authorization, date,
                         [self, n, last, give, release](bool ok) {
                             if (!reachable()) {
                                 foundation::log("上传回调无网-> 信号+1");
                                 give(false);
                                 release();
                                 return;
                             }
                             if (!ok) {
                                 give(false);
                                 release();
                                 return;
                             }
                             foundation::log("上传==上传块成功，调用完成块接口");
                             self->finishChuckWithIndex(n, self->mineType_, std::nullopt, std::nullopt,
                                                        [self, last, give, release](bool) {
                                                            if (!last) {
                                                                release();
                                                                return;
                                                            }
                                                            foundation::log("上传==判断块数正确，完成接口：有上传块");
                                                            self->completeUpload([give, release](bool ok) {
                                                                foundation::log("全部完成回调-> 信号+1");
                                                                give(ok);
                                                                release();
                                                            });
                                                        });
                         });
    });
    // While this slice is on the network, the next one is read.
    if (index + 1 < fragments.size()) {
        ahead_ = fileStreamer_->readDateOfFragment(&fragments[index + 1]);
        aheadIndex_ = index + 1;
    }
    gate->wait();
}

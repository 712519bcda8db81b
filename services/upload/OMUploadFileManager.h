#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/upload/OMFileStreamSeparation.h"
#include "services/upload/SlicingUploadConfig.h"
#include "services/upload/UploadLeftovers.h"

namespace foundation {
class SerialQueue;
class Semaphore;
}

// The per-file result record: "filePath", "host", "uploadId" as the check-file answer
// held them (left out when missing), "isError" false, "isUploaded".
using OMUploadFileInfo = nlohmann::json;
// Called once per upload: (success, records). The list holds exactly one record, except
// for a failure before the check-file call, which carries none.
using OMUploadCompletionBlock =
    std::function<void(bool success, const std::optional<std::vector<OMUploadFileInfo>>& infos)>;

// Uploads one file in slices of 524,288 bytes to object storage, guided by the upload
// service at the page's addresses: check file, then per slice check chunk, a PUT with the
// service's "x-oss-date" and "Authorization", finish chunk; after the last, complete.
//
// Threads: start runs up to the check-file call on the caller's thread (scratch write and
// MD5 included, so a caller with a large file starts it from a queue, not the main loop;
// there a large file's pieces are written by the global queue while this thread hashes).
// Answers are handled on the main thread. The slices go one at a time from the manager's own serial
// queue, each waiting on a gate that the slice's last answer releases, so the main thread
// never waits. The caller need not keep the manager: its pending calls and queued slices
// hold it until the last has run.
//
// The content is written once to a scratch file of this manager's own in the scratch
// folder, hashed while it is written, and read back one slice at a time; the file is
// deleted when the report is made. Starting removes the scratch and export files that no running
// upload holds (those of killed uploads).
// Authorization values are never logged.
class OMUploadFileManager : public std::enable_shared_from_this<OMUploadFileManager> {
public:
    using BoolBlock = std::function<void(bool)>;
    using ChunkBlock = std::function<void(bool isUploaded, const std::optional<std::string>& authorization,
                                          const std::optional<std::string>& date)>;

    static std::shared_ptr<OMUploadFileManager> create();
    ~OMUploadFileManager();

    // The slice PUT's idle limit in seconds (60 unless set): a slice fails once nothing
    // moved either way for this long, while a slow link that keeps moving finishes however
    // long it takes. Set it before start.
    void setSliceIdleTimeout(double seconds) { sliceIdleTimeout_ = seconds; }
    double sliceIdleTimeout() const { return sliceIdleTimeout_; }

    // `data` is only read during this call. An empty extension becomes "mp4" for a video,
    // "jpeg" for an image.
    void startExeUploadWithData(std::string_view data, bool isVideo, const std::string& fileExt,
                                std::shared_ptr<SlicingUploadConfig> config, OMUploadCompletionBlock completion);
    // The same upload of a file's content, read from the file during this call: the scratch
    // copy is made piece by piece and the hash taken from the very bytes written to it, so a
    // large video is never held in memory whole and the hash is that of what is sent. A file
    // that cannot be read, or whose size or times change while it is copied, fails the upload
    // before any call (one report, with no record).
    void startExeUploadWithFile(const std::string& path, bool isVideo, const std::string& fileExt,
                                std::shared_ptr<SlicingUploadConfig> config, OMUploadCompletionBlock completion);

    // The steps of an upload (start is the entry point). Each callback is optional and
    // runs on the main thread.
    void uploadWithCompletion(BoolBlock completion);
    void checkFileServceWithHash(const std::optional<std::string>& hash, const std::string& ext,
                                 BoolBlock completion);
    void checkChunkHasUploadWithIndex(long index, const std::string& mineType, ChunkBlock completion);
    void uploadData(std::string data, long index, const std::string& mineType,
                    const std::optional<std::string>& authorization, const std::optional<std::string>& date,
                    BoolBlock completion);
    void finishChuckWithIndex(long index, const std::string& mineType, const std::optional<std::string>& authorization,
                              const std::optional<std::string>& date, BoolBlock completion);
    void completeUpload(BoolBlock completion);

    // The scratch folder "uploadFile" in the application's Library folder, created when
    // missing. Logs "存储路径:%@" with the Library folder.
    static std::string cahcePath();
    // Deletes the scratch folder and everything in it; failures are ignored.
    static void clearCahce();

    const std::shared_ptr<OMFileStreamSeparation>& fileStreamer() const { return fileStreamer_; }
    const std::shared_ptr<SlicingUploadConfig>& config() const { return config_; }
    std::optional<std::string> host() const;
    std::optional<std::string> uploadId() const;
    std::optional<std::string> filePath() const;
    const std::optional<std::string>& hashKey() const { return hashKey_; }
    const std::string& mineType() const { return mineType_; }
    // This upload's scratch file (empty before start).
    const std::string& scratchFile() const { return scratchFile_; }

private:
    OMUploadFileManager();
    using AnswerBlock = std::function<void(const std::optional<nlohmann::json>& answer)>;
    // Start with `fill` writing the scratch file (given open) and giving the content's MD5.
    void start(const std::function<std::optional<std::string>(int fd)>& fill, bool isVideo,
               const std::string& fileExt, std::shared_ptr<SlicingUploadConfig> config,
               OMUploadCompletionBlock completion);
    void post(const std::optional<std::string>& path, nlohmann::json fields, AnswerBlock done);
    void runSlice(std::size_t index, const std::shared_ptr<BoolBlock>& outcome);
    void report(bool success, std::optional<std::vector<OMUploadFileInfo>> infos);
    void removeScratchFile();

    std::shared_ptr<OMFileStreamSeparation> fileStreamer_;
    std::shared_ptr<SlicingUploadConfig> config_;
    mutable std::mutex mutex_;  // host, uploadId and filePath: set on the main thread, read by the queue
    nlohmann::json checkFileAnswer_ = nlohmann::json::object();
    std::optional<std::string> hashKey_;
    std::string mineType_;
    std::string scratchFile_;
    std::shared_ptr<UploadLeftovers::Hold> scratchHold_;
    // The next slice, read while the one before it is on the network (the queue's only).
    std::optional<std::string> ahead_;
    std::size_t aheadIndex_ = 0;
    double sliceIdleTimeout_ = 60;
    std::atomic<bool> reported_{false};
    std::atomic<bool> scratchRemoved_{false};
    OMUploadCompletionBlock completion_;
    std::shared_ptr<foundation::SerialQueue> queue_;
    std::shared_ptr<foundation::Semaphore> gate_;
};

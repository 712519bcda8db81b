#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/upload/SlicingUploadConfig.h"

// One slice of a file. Keyed coding: "fragmentId", "fragmentSize", "fragementOffset",
// "fragmentStatus" (written 0 or 1).
struct OMStreamFragment {
    std::string fragmentId;             // 40 lower-case hexadecimal digits
    std::uint64_t fragmentSize = 0;     // bytes
    std::uint64_t fragementOffset = 0;  // of the first byte in the file (spelt so)
    bool fragmentStatus = false;        // stored; false when made

    nlohmann::json encodeWithCoder() const;
    // Null when `coder` is not an object.
    static std::shared_ptr<OMStreamFragment> initWithCoder(const nlohmann::json& coder);
};

// An open file descriptor that stays held once closed; a closed handle refuses use.
class OMFileHandle {
public:
    explicit OMFileHandle(int fd) : fd_(fd) {}
    ~OMFileHandle();
    OMFileHandle(const OMFileHandle&) = delete;
    OMFileHandle& operator=(const OMFileHandle&) = delete;
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void close();

private:
    int fd_;
};

// The file splitter of the sliced upload: opened on one file, it records the file's size,
// name, MD5 and a fresh bizId, cuts it into fragments of a fixed 524,288 bytes and reads
// a fragment's bytes when asked, so the whole file is never held in memory. Read mode
// holds a read handle and the fragments; write mode a write handle and no fragments.
// No locking: one upload's serial queue uses it.
class OMFileStreamSeparation {
public:
    static constexpr std::uint64_t kFragmentSize = 524288;
    // The MD5 read buffer: bounded, and large enough that reading a large video costs few
    // system calls (with 8 KiB reads they took a fifth of the hashing time).
    static constexpr std::size_t kMD5BufferSize = 1u << 20;

    // A splitter opened on the file, or null (read mode: no file; write mode: no file
    // could be made).
    static std::shared_ptr<OMFileStreamSeparation> initFileOperationAtPath(const std::string& path,
                                                                          bool forReadOperation,
                                                                          std::shared_ptr<SlicingUploadConfig> config);
    // Read mode on a file whose MD5 the caller took while writing it: the file is not
    // read again for it.
    static std::shared_ptr<OMFileStreamSeparation> initForReadingWithMD5(const std::string& path,
                                                                         std::shared_ptr<SlicingUploadConfig> config,
                                                                         std::string md5);
    OMFileStreamSeparation() = default;

    // Fills in the file's facts; false (nothing changed) when no file is at the path.
    bool getFileInfoAtPath(const std::string& path);
    void cutFileForFragments();
    // The fragment's bytes (fewer at the end of the file); none without a fragment (which
    // also closes the mode's handle) or when the handle cannot read.
    std::optional<std::string> readDateOfFragment(const OMStreamFragment* fragment);
    std::optional<std::string> readDataOfLength(std::size_t length);
    std::optional<std::string> readDataToEndOfFile();
    bool writeData(std::string_view data);
    std::optional<std::uint64_t> offsetInFile() const;
    bool seekToFileOffset(std::uint64_t offset);
    std::optional<std::uint64_t> seekToEndOfFile();
    void closeFile();
    void setFileStatus(std::uint64_t status);

    nlohmann::json encodeWithCoder() const;
    // Null when `coder` is not an object. Handles, mode and settings are not archived.
    static std::shared_ptr<OMFileStreamSeparation> initWithCoder(const nlohmann::json& coder);

    // A new random id: MD5 of a new UUID's text, then 8 hexadecimal digits of a random number.
    static std::string fileKey();
    // MD5 of a file's content, streamed; none when it cannot be read.
    static std::optional<std::string> fileKeyMD5WithPath(const std::string& path);
    // Writes the dictionary to the path atomically; logs "归档成功" on success.
    static bool archerTheDictionary(const nlohmann::json& dictionary, const std::string& path);
    // The dictionary read back, or none.
    static std::optional<nlohmann::json> unArcherThePlist(const std::string& path);

    const std::string& fileName() const { return fileName_; }
    std::uint64_t fileSize() const { return fileSize_; }
    const std::shared_ptr<OMFileHandle>& readFileHandle() const { return readFileHandle_; }
    const std::shared_ptr<OMFileHandle>& writeFileHandle() const { return writeFileHandle_; }
    bool isReadOperation() const { return isReadOperation_; }
    double progressRate() const { return progressRate_; }
    std::int64_t uploadDateSize() const { return uploadDateSize_; }
    const std::shared_ptr<SlicingUploadConfig>& config() const { return config_; }
    const std::string& filePath() const { return filePath_; }
    std::uint64_t fileStatus() const { return fileStatus_; }
    const std::optional<std::string>& md5String() const { return md5String_; }
    std::vector<OMStreamFragment>& streamFragments() { return streamFragments_; }
    const std::vector<OMStreamFragment>& streamFragments() const { return streamFragments_; }
    const std::string& bizId() const { return bizId_; }

private:
    const std::shared_ptr<OMFileHandle>& modeHandle() const {
        return isReadOperation_ ? readFileHandle_ : writeFileHandle_;
    }

    std::string fileName_;
    std::uint64_t fileSize_ = 0;
    std::shared_ptr<OMFileHandle> readFileHandle_;
    std::shared_ptr<OMFileHandle> writeFileHandle_;
    bool isReadOperation_ = true;
    double progressRate_ = 0;
    std::int64_t uploadDateSize_ = 0;
    std::shared_ptr<SlicingUploadConfig> config_;
    std::string filePath_;
    std::uint64_t fileStatus_ = 0;
    std::optional<std::string> md5String_;
    std::vector<OMStreamFragment> streamFragments_;
    std::string bizId_;
    std::optional<std::string> knownMD5_;  // taken by the next getFileInfoAtPath
};

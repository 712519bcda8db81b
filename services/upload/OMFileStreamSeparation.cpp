/*
 * Splits a file into fixed 524,288-byte fragments for a sliced upload and archives the splitter's
 * state as JSON. A factory opens the file and calls getFileInfoAtPath for its size, name, MD5 and
 * a fresh bizId. In read mode, cutFileForFragments then lists the fragment offsets and sizes, and
 * readDateOfFragment seeks and reads one fragment at a time. encodeWithCoder and initWithCoder
 * round-trip the state without handles, and archerTheDictionary and unArcherThePlist move that
 * JSON to and from disk.
 */
#include "services/upload/OMFileStreamSeparation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "services/upload/UploadJson.h"

namespace {

// Archives are small dictionaries; anything larger is not one of ours.
constexpr std::uintmax_t kMaxArchiveBytes = 16u << 20;

// Negative values become 0 instead of wrapping to a huge unsigned number, so -1 reads as 0 rather
// than 2^64-1.
std::uint64_t unsignedField(const nlohmann::json& coder, const char* key) {
    auto v = uploadjson::int64Field(coder, key);
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

std::string textOrEmpty(const nlohmann::json& coder, const char* key) {
    return uploadjson::textField(coder, key).value_or("");
}

// Reads up to `length` bytes from the handle's position; none when it cannot read.
std::optional<std::string> readUpTo(const OMFileHandle* handle, std::size_t length) {
    if (!handle || !handle->isOpen()) return std::nullopt;
    // The buffer is sized for the full request and shrunk to the bytes actually read, so a read
    // that reaches the end returns the short tail without trailing zeros.
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::read(handle->fd(), out.data() + got, length - got);
        if (n < 0) {
            // A read interrupted by a signal is retried; any other error discards what was already
            // read.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // Zero means end of file, so asking for 100 bytes with 40 left returns 40.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

}  // namespace

nlohmann::json OMStreamFragment::encodeWithCoder() const {
    return {{"fragmentId", fragmentId},
            {"fragmentSize", fragmentSize},
            {"fragementOffset", fragementOffset},
            {"fragmentStatus", fragmentStatus ? 1u : 0u}};
}

std::shared_ptr<OMStreamFragment> OMStreamFragment::initWithCoder(const nlohmann::json& coder) {
    // A missing text field becomes empty through textOrEmpty; only a coder that is not an object
    // yields null.
    if (!coder.is_object()) return nullptr;
    auto f = std::make_shared<OMStreamFragment>();
    f->fragmentId = textOrEmpty(coder, "fragmentId");
    f->fragmentSize = unsignedField(coder, "fragmentSize");
    f->fragementOffset = unsignedField(coder, "fragementOffset");
    f->fragmentStatus = uploadjson::boolField(coder, "fragmentStatus");
    return f;
}

OMFileHandle::~OMFileHandle() { close(); }

void OMFileHandle::close() {
    // Resetting fd_ to -1 makes close idempotent, so the destructor running after an explicit
    // close does not close a descriptor number that has since been reused.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::shared_ptr<OMFileStreamSeparation> OMFileStreamSeparation::initForReadingWithMD5(
    const std::string& path, std::shared_ptr<SlicingUploadConfig> config, std::string md5) {
    auto s = std::make_shared<OMFileStreamSeparation>();
    // Stored before getFileInfoAtPath, which takes it in place of hashing the file.
    s->knownMD5_ = std::move(md5);
    if (!s->getFileInfoAtPath(path)) return nullptr;
    s->config_ = std::move(config);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    s->readFileHandle_ = std::make_shared<OMFileHandle>(fd);
    s->cutFileForFragments();
    return s;
}

std::shared_ptr<OMFileStreamSeparation> OMFileStreamSeparation::initFileOperationAtPath(
    const std::string& path, bool forReadOperation, std::shared_ptr<SlicingUploadConfig> config) {
    auto s = std::make_shared<OMFileStreamSeparation>();
    s->config_ = std::move(config);
    s->isReadOperation_ = forReadOperation;
    if (forReadOperation) {
        if (!s->getFileInfoAtPath(path)) return nullptr;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        s->readFileHandle_ = std::make_shared<OMFileHandle>(fd);
        s->cutFileForFragments();
        return s;
    }
    // Write mode creates the file empty when it is absent. O_EXCL means an existing file is never
    // replaced, and mode 0600 limits access to the owner.
    if (!foundation::pathExists(path)) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    // The info is then taken from that file, so a freshly made write target has size 0, and no
    // fragments are cut in write mode.
    if (!s->getFileInfoAtPath(path)) return nullptr;
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    s->writeFileHandle_ = std::make_shared<OMFileHandle>(fd);
    return s;
}

bool OMFileStreamSeparation::getFileInfoAtPath(const std::string& path) {
    struct stat info {};
    // A directory or device at the path is treated as absent.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        foundation::logf("文件不存在：%s", path.c_str());
        return false;
    }
    filePath_ = path;
    fileSize_ = static_cast<std::uint64_t>(info.st_size);
    if (knownMD5_) {
        // A caller-supplied MD5 is used once: it is reset after the move, so a later call on
        // another path hashes that file.
        md5String_ = std::move(knownMD5_);
        knownMD5_.reset();
    } else {
        md5String_ = fileKeyMD5WithPath(path);
    }
    bizId_ = crypto::uuidV4();
    uploadDateSize_ = 0;
    progressRate_ = 0.0;
    fileName_ = std::filesystem::path(path).filename().string();
    // There are no fragments yet, so setFileStatus only stores the status and progress stays at
    // the zeros set just above.
    setFileStatus(0);
    return true;
}

void OMFileStreamSeparation::cutFileForFragments() {
    (void)(config_ ? config_->chunkSize : 0);  // the settings' size is read and ignored
    std::vector<OMStreamFragment> fragments;
    // Ceiling division: a 1,200,000-byte file gives 3 fragments at offsets 0, 524288 and 1048576,
    // the last one 151,424 bytes long. An empty file gives no fragments.
    const std::uint64_t count = (fileSize_ + kFragmentSize - 1) / kFragmentSize;
    fragments.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        OMStreamFragment f;
        // Each fragment gets its own random id, which is not derived from the file.
        f.fragmentId = fileKey();
        f.fragementOffset = k * kFragmentSize;
        f.fragmentSize = k + 1 == count ? fileSize_ - f.fragementOffset : kFragmentSize;
        fragments.push_back(std::move(f));
    }
    streamFragments_ = std::move(fragments);
}

std::optional<std::string> OMFileStreamSeparation::readDateOfFragment(const OMStreamFragment* fragment) {
    if (!readFileHandle_) {
        // A splitter restored by initWithCoder has no handle, so the first read opens one on
        // filePath_.
        int fd = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) readFileHandle_ = std::make_shared<OMFileHandle>(fd);
    }
    if (!fragment) {
        closeFile();
        return std::nullopt;
    }
    // Each read seeks first, so fragments can be read in any order or retried.
    if (!seekToFileOffset(fragment->fragementOffset)) return std::nullopt;
    return readUpTo(readFileHandle_.get(), static_cast<std::size_t>(fragment->fragmentSize));
}

std::optional<std::string> OMFileStreamSeparation::readDataOfLength(std::size_t length) {
    return readUpTo(readFileHandle_.get(), length);
}

std::optional<std::string> OMFileStreamSeparation::readDataToEndOfFile() {
    if (!readFileHandle_ || !readFileHandle_->isOpen()) return std::nullopt;
    struct stat info {};
    if (::fstat(readFileHandle_->fd(), &info) != 0) return std::nullopt;
    off_t at = ::lseek(readFileHandle_->fd(), 0, SEEK_CUR);
    if (at < 0) return std::nullopt;
    // Reads from the current position up to the size reported by fstat; a position at or past the
    // end reads nothing.
    return readUpTo(readFileHandle_.get(), info.st_size > at ? static_cast<std::size_t>(info.st_size - at) : 0);
}

bool OMFileStreamSeparation::writeData(std::string_view data) {
    if (!writeFileHandle_ || !writeFileHandle_->isOpen()) return false;
    std::size_t done = 0;
    while (done < data.size()) {
        // Loops because write may accept fewer bytes than asked; after a short write it resumes at
        // the first unwritten byte.
        ssize_t n = ::write(writeFileHandle_->fd(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::uint64_t> OMFileStreamSeparation::offsetInFile() const {
    // Uses the handle of the current mode, unlike seekToFileOffset, which only moves the read
    // handle.
    const auto& h = modeHandle();
    if (!h || !h->isOpen()) return std::nullopt;
    off_t at = ::lseek(h->fd(), 0, SEEK_CUR);
    if (at < 0) return std::nullopt;
    return static_cast<std::uint64_t>(at);
}

bool OMFileStreamSeparation::seekToFileOffset(std::uint64_t offset) {
    if (!readFileHandle_ || !readFileHandle_->isOpen()) return false;
    return ::lseek(readFileHandle_->fd(), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::uint64_t> OMFileStreamSeparation::seekToEndOfFile() {
    const auto& h = modeHandle();
    if (!h || !h->isOpen()) return std::nullopt;
    off_t at = ::lseek(h->fd(), 0, SEEK_END);
    if (at < 0) return std::nullopt;
    return static_cast<std::uint64_t>(at);
}

void OMFileStreamSeparation::closeFile() {
    if (const auto& h = modeHandle()) h->close();
}

void OMFileStreamSeparation::setFileStatus(std::uint64_t status) {
    fileStatus_ = status;
    const std::size_t count = streamFragments_.size();
    for (std::size_t k = 0; k < count; ++k) {
        // Progress comes from the first fragment whose status is false, counting that fragment in.
        // With 4 fragments and the second one unfinished, this gives 0.5 and 1,048,576 bytes.
        // Reaching the last fragment gives 1 and the full file size.
        if (k + 1 == count) {
            progressRate_ = 1;
            uploadDateSize_ = static_cast<std::int64_t>(fileSize_);
            return;
        }
        if (!streamFragments_[k].fragmentStatus) {
            progressRate_ = double(k + 1) / double(count);
            uploadDateSize_ = static_cast<std::int64_t>((k + 1) * kFragmentSize);
            return;
        }
    }
}

nlohmann::json OMFileStreamSeparation::encodeWithCoder() const {
    nlohmann::json fragments = nlohmann::json::array();
    for (const auto& f : streamFragments_) fragments.push_back(f.encodeWithCoder());
    nlohmann::json coder = nlohmann::json::object();
    coder["fileName"] = fileName_;
    coder["fileSize"] = fileSize_;
    coder["fileStatus"] = static_cast<std::int64_t>(fileStatus_);
    coder["filePath"] = filePath_;
    if (md5String_) coder["md5String"] = *md5String_;
    coder["streamFragments"] = std::move(fragments);
    coder["bizId"] = bizId_;
    coder["uploadDateSize"] = static_cast<std::uint64_t>(uploadDateSize_ < 0 ? 0 : uploadDateSize_);
    coder["progressRate"] = progressRate_;
    return coder;
}

std::shared_ptr<OMFileStreamSeparation> OMFileStreamSeparation::initWithCoder(const nlohmann::json& coder) {
    if (!coder.is_object()) return nullptr;
    auto s = std::make_shared<OMFileStreamSeparation>();
    s->fileName_ = textOrEmpty(coder, "fileName");
    // Set before the fragments exist, so the archived progress below stays as it was.
    s->setFileStatus(static_cast<std::uint64_t>(static_cast<std::int32_t>(uploadjson::int64Field(coder, "fileStatus"))));
    s->fileSize_ = unsignedField(coder, "fileSize");
    s->filePath_ = textOrEmpty(coder, "filePath");
    s->md5String_ = uploadjson::textField(coder, "md5String");
    if (auto it = coder.find("streamFragments"); it != coder.end() && it->is_array()) {
        for (const auto& item : *it) {
            // Entries that are not objects are skipped, so the restored list may be shorter than
            // the archived one.
            if (auto f = OMStreamFragment::initWithCoder(item)) s->streamFragments_.push_back(*f);
        }
    }
    s->bizId_ = textOrEmpty(coder, "bizId");
    s->progressRate_ = uploadjson::doubleField(coder, "progressRate");
    s->uploadDateSize_ = uploadjson::int64Field(coder, "uploadDateSize");
    return s;
}

std::string OMFileStreamSeparation::fileKey() {
    // One generator per thread, seeded once from random_device, so concurrent callers never share
    // engine state.
    static thread_local std::mt19937 rng{std::random_device{}()};
    char tail[9];
    // Nine bytes hold 8 hexadecimal digits plus the terminator. The 32-bit draw fills exactly 8
    // digits, which with the 32-digit MD5 makes 40 in all.
    std::snprintf(tail, sizeof tail, "%08lx", static_cast<unsigned long>(rng()));
    return crypto::md5Hex(crypto::uuidV4()) + tail;
}

std::optional<std::string> OMFileStreamSeparation::fileKeyMD5WithPath(const std::string& path) {
    return crypto::md5HexOfFile(path, kMD5BufferSize);
}

bool OMFileStreamSeparation::archerTheDictionary(const nlohmann::json& dictionary, const std::string& path) {
    // Bytes that are not UTF-8 are replaced: archiving never throws.
    if (!foundation::writeFileAtomically(path, dictionary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)))
        return false;
    foundation::log("归档成功");
    return true;
}

std::optional<nlohmann::json> OMFileStreamSeparation::unArcherThePlist(const std::string& path) {
    std::error_code ec;
    // Missing paths, non-regular files and files larger than 16 MiB are refused before reading. If
    // file_size fails, it returns its all-ones error value, which also exceeds the limit.
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaxArchiveBytes || ec) {
        return std::nullopt;
    }
    auto bytes = foundation::readFile(path);
    if (!bytes) return std::nullopt;
    return uploadjson::decode(*bytes);
}

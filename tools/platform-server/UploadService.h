#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platformserver {

struct ReceivedRequest;

// The sliced-upload service and its object storage, on the platform server:
//   POST /slicing/checkFile    hashKey, ext, column_key, uploadType
//   POST /slicing/checkChunk   hashKey, mainKey, chunk (from 1), type, uploadId
//   POST /slicing/finishChunk  hashKey, mainKey, chunk (from 0)
//   POST /slicing/completeUpload hashKey, mainKey, chunks
//   PUT  /storage/<object path>?partNumber=<n>&uploadId=<id> with the "x-oss-date" and
//        "Authorization" that check chunk issued for that part and content type.
// An unfinished upload of the same hash is taken up again, so parts already held are
// reported stored. Complete assembles the parts and checks their MD5 against the hash.
class UploadService {
public:
    struct Part {
        std::string bytes;  // empty when content is not kept
        std::size_t size = 0;
    };
    struct Upload {
        std::string hashKey;
        std::string filePath;
        std::string uploadId;
        std::string contentType;  // of the last stored part
        std::map<int, Part> parts;
        bool complete = false;
        std::string object;  // the assembled file, once complete (when content is kept)
    };

    explicit UploadService(std::string baseUrl = {});
    void setBaseUrl(std::string baseUrl);

    // Whether this is one of the service's addresses.
    static bool handles(const std::string& path);
    // Fault keys of a request, most specific first ("ossPut:3", "ossPut"), or none.
    static std::vector<std::string> faultKeys(const ReceivedRequest& r);
    // The answer: status, content type, body.
    struct Answer {
        int status = 200;
        std::string contentType = "application/json;charset=UTF-8";
        std::string body;
    };
    Answer serve(const ReceivedRequest& r);

    // Benchmarks: keep sizes only, not the bytes (complete then skips the MD5 check).
    void setKeepContent(bool keep);
    std::optional<Upload> uploadForHash(const std::string& hashKey) const;
    // The assembled object at a storage path (complete uploads only).
    std::optional<std::string> object(const std::string& filePath) const;
    // How many uploads are complete (cheap enough to poll while slices come in).
    std::size_t completeCount() const;
    void reset();

private:
    Answer checkFile(const ReceivedRequest& r);
    Answer checkChunk(const ReceivedRequest& r);
    Answer finishChunk(const ReceivedRequest& r);
    Answer completeUpload(const ReceivedRequest& r);
    Answer put(const ReceivedRequest& r);
    Upload* byHash(const std::string& hashKey, const std::string& mainKey);

    mutable std::mutex mutex_;
    std::string baseUrl_;
    bool keepContent_ = true;
    std::map<std::string, Upload> uploads_;  // by hash
    // Issued signatures: uploadId + ":" + part -> {date, authorization, content type}.
    struct Grant {
        std::string date;
        std::string authorization;
        std::string contentType;
    };
    std::map<std::string, Grant> grants_;
    std::uint64_t counter_ = 0;
};

}  // namespace platformserver

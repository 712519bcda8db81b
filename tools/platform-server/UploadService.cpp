/*
 * Serves the sliced-upload endpoints and a small in-memory object store, one request at a time
 * under a single mutex. A client checks the file by its 32-character hash, which creates or takes
 * up an upload record with a storage path and upload id. For each part it then asks check chunk
 * for a signature, PUTs the bytes to the storage path with that signature, and confirms with
 * finish chunk. Grants tie check chunk to the PUT: each is keyed by upload id and part and is used
 * up by the PUT it opens. Complete upload needs parts 1..n with no gaps and, when content is kept,
 * rebuilds the file and compares its MD5 to the hash.
 */
#include "tools/platform-server/UploadService.h"

#include <openssl/evp.h>

#include <cctype>
#include <ctime>

#include "tools/platform-server/PlatformServer.h"

namespace platformserver {

namespace {

using nlohmann::json;

const char* const kUploadPrefix = "/slicing/";
const char* const kStoragePrefix = "/storage/";

// Each digest byte becomes two lowercase hex characters, so an MD5 gives 32 characters. That is
// the length checkFile demands of hashKey.
std::string md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Letters and digits only, so a client's value never reaches outside its folder.
std::string pathSafe(const std::string& text, const std::string& fallback) {
    // Dropped characters simply vanish: "../x" becomes "x". A value with nothing left, or an empty
    // one, turns into the fallback.
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') out += c;
    }
    return out.empty() ? fallback : out;
}

std::string httpDate() {
    // Builds a date in the format HTTP headers use, always in GMT. The PUT must send it back
    // unchanged in "x-oss-date".
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

UploadService::Answer jsonAnswer(const json& body, int status = 200) {
    UploadService::Answer a;
    a.status = status;
    a.body = body.dump();
    return a;
}

UploadService::Answer refused(const std::string& msg, int status = 400) {
    return jsonAnswer({{"isError", true}, {"msg", msg}}, status);
}

// Missing, empty, signed or non-digit text gives -1, which callers treat as absent. The nine-digit
// limit keeps std::stoi below the int range, so it cannot throw.
int toInt(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 9) return -1;
    for (char c : *text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    }
    return std::stoi(*text);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

UploadService::UploadService(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {}

void UploadService::setBaseUrl(std::string baseUrl) {
    std::lock_guard lock(mutex_);
    baseUrl_ = std::move(baseUrl);
}

bool UploadService::handles(const std::string& path) {
    return startsWith(path, kUploadPrefix) || startsWith(path, kStoragePrefix);
}

// Examples: PUT /storage/...?partNumber=3 gives {"ossPut:3","ossPut"}, and finishChunk with
// chunk=2 gives {"finishChunk:3","finishChunk"}. The +1 lines the 0-based finish chunk up with the
// 1-based part numbers. checkFile and completeUpload get only their plain step name.
std::vector<std::string> UploadService::faultKeys(const ReceivedRequest& r) {
    if (!handles(r.path)) return {};
    std::string step;
    int part = -1;
    if (startsWith(r.path, kStoragePrefix)) {
        step = "ossPut";
        part = toInt(r.param("partNumber"));
    } else {
        step = r.path.substr(std::string(kUploadPrefix).size());
        int chunk = toInt(r.param("chunk"));
        if (step == "checkChunk") part = chunk;
        if (step == "finishChunk" && chunk >= 0) part = chunk + 1;
    }
    std::vector<std::string> keys;
    if (part >= 0) keys.push_back(step + ":" + std::to_string(part));
    keys.push_back(step);
    return keys;
}

UploadService::Answer UploadService::serve(const ReceivedRequest& r) {
    // The lock is held for the whole request, so uploads_, grants_ and counter_ never change
    // halfway through a step.
    std::lock_guard lock(mutex_);
    if (startsWith(r.path, kStoragePrefix)) {
        if (r.method != "PUT") return refused("method not allowed", 405);
        return put(r);
    }
    if (r.method != "POST") return refused("method not allowed", 405);
    const std::string step = r.path.substr(std::string(kUploadPrefix).size());
    if (step == "checkFile") return checkFile(r);
    if (step == "checkChunk") return checkChunk(r);
    if (step == "finishChunk") return finishChunk(r);
    if (step == "completeUpload") return completeUpload(r);
    return refused("not found", 404);
}

// The client's mainKey must equal the filePath that checkFile returned for this hash; any other
// value finds nothing.
UploadService::Upload* UploadService::byHash(const std::string& hashKey, const std::string& mainKey) {
    auto it = uploads_.find(hashKey);
    if (it == uploads_.end() || it->second.filePath != mainKey) return nullptr;
    return &it->second;
}

UploadService::Answer UploadService::checkFile(const ReceivedRequest& r) {
    const std::string hash = r.param("hashKey").value_or("");
    if (hash.size() != 32) return refused("hashKey missing");
    auto it = uploads_.find(hash);
    // An upload that already exists is reused as it is. Repeating the check gives the same
    // uploadId and path, and a later column_key or ext is ignored.
    if (it == uploads_.end()) {
        Upload u;
        u.hashKey = hash;
        u.filePath = "upload/" + pathSafe(r.param("column_key").value_or(""), "default") + "/" + hash + "." +
                     pathSafe(r.param("ext").value_or(""), "bin");
        // counter_ is never reset, so even after reset() or for the same hash each new record gets
        // a different 24-character id.
        u.uploadId = md5Hex(hash + std::to_string(++counter_)).substr(0, 24);
        it = uploads_.emplace(hash, std::move(u)).first;
    }
    const Upload& u = it->second;
    return jsonAnswer({{"isUploaded", u.complete},
                       {"host", baseUrl_ + kStoragePrefix + u.filePath},
                       {"uploadId", u.uploadId},
                       {"filePath", u.filePath}});
}

UploadService::Answer UploadService::checkChunk(const ReceivedRequest& r) {
    Upload* u = byHash(r.param("hashKey").value_or(""), r.param("mainKey").value_or(""));
    int part = toInt(r.param("chunk"));
    if (!u || u->uploadId != r.param("uploadId").value_or("") || part < 1) return refused("no such upload");
    // A part already stored gets no grant, so the client skips its PUT.
    if (u->parts.count(part)) return jsonAnswer({{"isUploaded", true}});
    Grant g;
    g.date = httpDate();
    g.contentType = r.param("type").value_or("");
    g.authorization = "OSS kelvo-test:" + md5Hex(u->uploadId + ":" + std::to_string(part) + ":" + g.date + ":" +
                                                 std::to_string(++counter_));
    // A second check of the same part replaces the earlier grant, so only the newest signature
    // opens the PUT.
    grants_[u->uploadId + ":" + std::to_string(part)] = g;
    return jsonAnswer({{"isUploaded", false}, {"authorization", g.authorization}, {"date", g.date}});
}

UploadService::Answer UploadService::put(const ReceivedRequest& r) {
    const std::string id = r.param("uploadId").value_or("");
    int part = toInt(r.param("partNumber"));
    Upload* u = nullptr;
    // The upload is found by its id together with the exact storage path, the host that checkFile
    // handed out.
    for (auto& [hash, candidate] : uploads_) {
        if (candidate.uploadId == id && r.path == std::string(kStoragePrefix) + candidate.filePath) u = &candidate;
    }
    if (!u || part < 1) return refused("NoSuchUpload", 404);
    auto grant = grants_.find(id + ":" + std::to_string(part));
    // Only the signature issued for this part, date and content type opens the storage.
    if (grant == grants_.end() || r.header("Authorization") != grant->second.authorization ||
        r.header("x-oss-date") != grant->second.date || r.header("Content-Type") != grant->second.contentType) {
        return refused("SignatureDoesNotMatch", 403);
    }
    Part p;
    p.size = r.body.size();
    if (keepContent_) p.bytes = r.body;
    u->parts[part] = std::move(p);
    u->contentType = grant->second.contentType;
    // Removing the grant means one signature opens one PUT; sending the part again needs a fresh
    // check chunk.
    grants_.erase(grant);
    Answer a;
    a.contentType = "text/plain";
    return a;
}

UploadService::Answer UploadService::finishChunk(const ReceivedRequest& r) {
    Upload* u = byHash(r.param("hashKey").value_or(""), r.param("mainKey").value_or(""));
    int chunk = toInt(r.param("chunk"));
    if (!u || chunk < 0) return refused("no such upload");
    // chunk 0 asks about part 1, and so on.
    return jsonAnswer({{"isError", u->parts.count(chunk + 1) == 0}});
}

UploadService::Answer UploadService::completeUpload(const ReceivedRequest& r) {
    Upload* u = byHash(r.param("hashKey").value_or(""), r.param("mainKey").value_or(""));
    int chunks = toInt(r.param("chunks"));
    if (!u || chunks < 1) return refused("no such upload");
    // Parts are only stored with numbers from 1, so size n with a largest key of n means exactly
    // 1..n. For chunks=3: {1,2,3} passes, {1,2,4} fails on the largest key, {1,2} fails on the
    // size.
    if (int(u->parts.size()) != chunks || u->parts.rbegin()->first != chunks) {
        return jsonAnswer({{"isError", true}, {"msg", "parts missing"}});
    }
    if (keepContent_) {
        std::string object;
        // The map keeps parts in ascending order, so the bytes join in part order.
        for (const auto& [n, p] : u->parts) object += p.bytes;
        if (md5Hex(object) != u->hashKey) return jsonAnswer({{"isError", true}, {"msg", "content does not match"}});
        u->object = std::move(object);
    }
    // With content not kept, the upload completes without the MD5 check and object stays empty.
    u->complete = true;
    return jsonAnswer({{"isError", false}, {"filePath", u->filePath}});
}

void UploadService::setKeepContent(bool keep) {
    std::lock_guard lock(mutex_);
    keepContent_ = keep;
}

std::optional<UploadService::Upload> UploadService::uploadForHash(const std::string& hashKey) const {
    std::lock_guard lock(mutex_);
    auto it = uploads_.find(hashKey);
    if (it == uploads_.end()) return std::nullopt;
    // Returns a copy, so callers see a snapshot taken under the lock.
    return it->second;
}

std::optional<std::string> UploadService::object(const std::string& filePath) const {
    std::lock_guard lock(mutex_);
    for (const auto& [hash, u] : uploads_) {
        if (u.filePath == filePath && u.complete) return u.object;
    }
    return std::nullopt;
}

std::size_t UploadService::completeCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [hash, u] : uploads_) n += u.complete ? 1 : 0;
    return n;
}

void UploadService::reset() {
    std::lock_guard lock(mutex_);
    // counter_, keepContent_ and baseUrl_ are kept.
    uploads_.clear();
    grants_.clear();
}

}  // namespace platformserver

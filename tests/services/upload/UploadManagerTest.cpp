/*
 * Runs OMUploadFileManager end to end against the local platform server of PlatformServerSuite,
 * whose upload service records every request and can be given a fault per step. An upload goes
 * through checkFile, then checkChunk, a storage PUT and finishChunk for each slice, and ends with
 * completeUpload; steps() turns the recorded requests into that sequence so tests can compare it
 * with expected lists. Each test starts an upload, drops its own reference to the manager and
 * spins the main loop until the manager is gone and has reported. Further cases cut the network
 * through the reachability override and a log sink, serve storage from a slow socket, upload files
 * that other threads keep writing, and sweep leftover scratch and export files.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"
#include "platform/foundation/Queue.h"
#include "services/upload/OMUploadFileManager.h"
#include "services/upload/UploadLeftovers.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/platform-server/ServerSuite.h"
#include "tools/platform-server/UploadService.h"

namespace {

using platformserver::Fault;
using platformserver::ReceivedRequest;
// Slice size of the upload: a file of 2 × K + 1 bytes goes up in three slices.
constexpr std::size_t K = 524288;

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

class UploadManagerTest : public PlatformServerSuite {
protected:
    // What one upload left for the test: how many times its callback ran, the last ok flag and
    // infos, and the scratch file it made.
    struct Outcome {
        int reports = 0;
        bool success = false;
        std::optional<std::vector<OMUploadFileInfo>> infos;
        std::string scratchFile;
    };

    void SetUp() override {
        PlatformServerSuite::SetUp();
        // Each test starts with an empty upload store and its own app home, so no record or
        // scratch file from an earlier test can be found; the override is cleared so the real
        // reachability applies.
        server->upload().reset();
        foundation::setAppHome(testsupport::makeTempDir("home"));
        net::Reachability::shared().setOverride(std::nullopt);
    }
    // Clearing the override again keeps a case that went offline from leaving the next test
    // without a network.
    void TearDown() override { net::Reachability::shared().setOverride(std::nullopt); }

    // Points every step at the test server under /slicing/; column_key and uploadType come back
    // among the checkFile fields.
    std::shared_ptr<SlicingUploadConfig> config() const {
        auto c = std::make_shared<SlicingUploadConfig>();
        c->siteURl = server->baseUrl() + "/slicing/";
        c->checkFile_server = "checkFile";
        c->checkChunk_server = "checkChunk";
        c->upload_server = "finishChunk";
        c->complete_upload_server = "completeUpload";
        c->column_key = "homework";
        c->uploadType = "2";
        return c;
    }

    // Runs one upload until it has reported and its last slice has finished.
    Outcome upload(const std::string& data, bool isVideo = false, const std::string& ext = "png",
                   std::shared_ptr<SlicingUploadConfig> settings = nullptr) {
        // The outcome is shared with the callback, so it outlives this function's frame however
        // late the callback runs.
        auto outcome = std::make_shared<Outcome>();
        std::weak_ptr<OMUploadFileManager> weak;
        {
            // The manager is created in an inner scope and only a weak pointer is kept, so once
            // the scope ends the test no longer keeps it alive, and its expiry shows the upload
            // has let go of it.
            auto manager = OMUploadFileManager::create();
            weak = manager;
            manager->startExeUploadWithData(data, isVideo, ext, settings ? settings : config(),
                                            [outcome](bool ok, const auto& infos) {
                                                ++outcome->reports;
                                                outcome->success = ok;
                                                outcome->infos = infos;
                                            });
            // Read right after the start, while the manager still exists, so it names this
            // upload's own scratch file.
            outcome->scratchFile = manager->scratchFile();
        }
        // Waiting on both conditions covers either order: the report coming before the manager is
        // released, or the other way round.
        EXPECT_TRUE(foundation::MainLoop::shared().runUntil([&] { return weak.expired() && outcome->reports; }, 30));
        // Runs whatever the loop still holds once the condition is met, so nothing the upload
        // queued is left over for the next case.
        foundation::MainLoop::shared().runPending();
        foundation::GlobalQueue::shared().waitIdle();  // where the scratch file is removed
        return *outcome;
    }

    using Reports = std::vector<std::pair<bool, std::optional<std::vector<OMUploadFileInfo>>>>;

    // Runs one upload of a video file, started from a queue of its own (as the picking flow
    // does) or on the main thread, until it has reported and its last slice has finished.
    Reports uploadFile(const std::string& path, bool fromQueue) {
        // Every report is kept, so a second report shows up as a size above one.
        auto reports = std::make_shared<Reports>();
        std::weak_ptr<OMUploadFileManager> weak;
        // Both paths share this start, so the call is the same whether it runs on a queue or here.
        auto start = [&, reports](std::shared_ptr<OMUploadFileManager> manager) {
            manager->startExeUploadWithFile(path, true, "", config(), [reports](bool ok, const auto& infos) {
                reports->emplace_back(ok, infos);
            });
        };
        {
            auto manager = OMUploadFileManager::create();
            weak = manager;
            if (fromQueue) {
                foundation::SerialQueue queue("file-upload");
                // The block holds its own copy of the manager, so the manager stays alive until
                // the queued start has run even after the outer scope ends.
                queue.async([start, manager] { start(manager); });
            } else {
                start(manager);
            }
        }
        // File uploads get a 60-second limit.
        EXPECT_TRUE(foundation::MainLoop::shared().runUntil([&] { return weak.expired() && !reports->empty(); }, 60));
        return *reports;
    }

    static std::vector<ReceivedRequest> uploadCalls() {
        std::vector<ReceivedRequest> out;
        for (auto& r : server->requests()) {
            // Only the calls the upload service handles are kept, so other traffic to the server
            // does not disturb the step lists.
            if (platformserver::UploadService::handles(r.path)) out.push_back(r);
        }
        return out;
    }

    // "POST checkChunk 2", "PUT 2", ... one line per call, in order.
    static std::vector<std::string> steps() {
        // checkFile carries neither chunk nor chunks, so it shows as the bare name; completeUpload
        // shows its chunks count, as in "completeUpload 3".
        std::vector<std::string> out;
        for (const auto& r : uploadCalls()) {
            if (r.method == "PUT") {
                out.push_back("PUT " + r.param("partNumber").value_or("?"));
            } else {
                // The step name is the path with the /slicing/ prefix cut off, since config() puts
                // every step under it.
                std::string step = r.path.substr(std::string("/slicing/").size());
                std::string n = r.param("chunk").value_or(r.param("chunks").value_or(""));
                out.push_back(step + (n.empty() ? "" : " " + n));
            }
        }
        return out;
    }

    // As a map, the query compares whole and regardless of order, so an extra or missing field
    // fails the check.
    static std::map<std::string, std::string> fields(const ReceivedRequest& r) { return {r.query.begin(), r.query.end()}; }
};

TEST_F(UploadManagerTest, EveryCallCarriesItsFieldsAndTheServerAssemblesTheFile) {
    // Two full slices plus one byte make three slices: checkChunk numbers them from 1, finishChunk
    // numbers them from 0, and completeUpload carries the count 3.
    const std::string data = randomBytes(2 * K + 1, 1);
    auto out = upload(data, false, "png");
    EXPECT_EQ(out.reports, 1);
    EXPECT_TRUE(out.success);
    // The scratch file the upload made is gone once the upload has finished, and its name was not
    // empty.
    EXPECT_FALSE(std::filesystem::exists(out.scratchFile));
    EXPECT_FALSE(out.scratchFile.empty());

    const std::vector<std::string> expected = {"checkFile",     "checkChunk 1", "PUT 1",         "finishChunk 0",
                                               "checkChunk 2", "PUT 2",        "finishChunk 1", "checkChunk 3",
                                               "PUT 3",        "finishChunk 2", "completeUpload 3"};
    EXPECT_EQ(steps(), expected);

    // The server keys the upload by the MD5 hex of the content, so the record is found with the
    // hash computed here.
    auto held = server->upload().uploadForHash(crypto::md5Hex(data));
    ASSERT_TRUE(held);
    const auto calls = uploadCalls();
    const std::string hash = held->hashKey;
    EXPECT_EQ(fields(calls[0]), (std::map<std::string, std::string>{
                                    {"hashKey", hash}, {"ext", "png"}, {"column_key", "homework"}, {"uploadType", "2"}}));
    // Even for a png, the type sent is image/jpeg; mainKey equals the filePath the server holds
    // for this upload.
    EXPECT_EQ(fields(calls[1]), (std::map<std::string, std::string>{{"hashKey", hash},
                                                                    {"mainKey", held->filePath},
                                                                    {"chunk", "1"},
                                                                    {"type", "image/jpeg"},
                                                                    {"uploadId", held->uploadId}}));
    // The PUT goes to the storage path of the file itself, with its part number and the upload id,
    // and it carries date and authorization headers.
    EXPECT_EQ(calls[2].rawPath, "/storage/" + held->filePath);
    EXPECT_EQ(fields(calls[2]),
              (std::map<std::string, std::string>{{"partNumber", "1"}, {"uploadId", held->uploadId}}));
    EXPECT_EQ(calls[2].header("Content-Type"), "image/jpeg");
    EXPECT_TRUE(calls[2].header("x-oss-date"));
    EXPECT_TRUE(calls[2].header("Authorization"));
    EXPECT_EQ(fields(calls[3]), (std::map<std::string, std::string>{
                                    {"hashKey", hash}, {"mainKey", held->filePath}, {"chunk", "0"}}));
    EXPECT_EQ(fields(calls.back()), (std::map<std::string, std::string>{
                                        {"hashKey", hash}, {"mainKey", held->filePath}, {"chunks", "3"}}));

    // The slices are a 524,288-byte split of the file, and the object is the file.
    ASSERT_EQ(held->parts.size(), 3u);
    // Part n holds the bytes from (n − 1) × K up to n × K, so part 3 is the single last byte.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(held->parts.at(n).bytes, data.substr((n - 1) * K, K)) << n;
    EXPECT_EQ(server->upload().object(held->filePath), data);

    ASSERT_TRUE(out.infos);
    ASSERT_EQ(out.infos->size(), 1u);
    // The report carries the storage address built from the base URL and filePath, with isUploaded
    // false because the file was not stored before.
    EXPECT_EQ(out.infos->at(0), (nlohmann::json{{"filePath", held->filePath},
                                                 {"host", server->baseUrl() + "/storage/" + held->filePath},
                                                 {"isError", false},
                                                 {"isUploaded", false},
                                                 {"uploadId", held->uploadId}}));
}

TEST_F(UploadManagerTest, ExtensionAndTypeByKind) {
    struct Case {
        bool isVideo;
        std::string ext, sentExt, type;
    };
    // With no extension, an image is sent as jpeg and a video as mp4; images go as image/jpeg
    // whatever their extension, and videos go as video/mp4.
    const Case cases[] = {{false, "png", "png", "image/jpeg"},
                          {false, "", "jpeg", "image/jpeg"},
                          {true, "", "mp4", "video/mp4"}};
    unsigned seed = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentExt);
        server->clearRequests();
        auto out = upload(randomBytes(K, ++seed), c.isVideo, c.ext);
        EXPECT_TRUE(out.success);
        auto calls = uploadCalls();
        // K bytes make one slice, so there are five calls: checkFile, checkChunk, PUT, finishChunk
        // and completeUpload.
        ASSERT_EQ(calls.size(), 5u);
        EXPECT_EQ(calls[0].param("ext"), c.sentExt);
        EXPECT_EQ(calls[1].param("type"), c.type);
        EXPECT_EQ(calls[2].header("Content-Type"), c.type);
        EXPECT_EQ(calls[4].param("chunks"), "1");
    }
}

TEST_F(UploadManagerTest, WhatTheServerHoldsIsNotSentAgain) {
    const std::string data = randomBytes(3 * K, 2);
    // The second PUT fails: the file is not stored, parts 1 and 3 are.
    server->setFault("ossPut:2", Fault::httpStatus(500));
    // A failed PUT does not stop the loop: slice 3 is still sent, and the upload reports failure
    // only once.
    auto first = upload(data);
    EXPECT_EQ(first.reports, 1);
    EXPECT_FALSE(first.success);
    server->clearFaults();
    server->clearRequests();

    // On the retry, checkChunk finds parts 1 and 3 held, so neither is PUT or finished again; only
    // slice 2 goes up before the complete call.
    auto second = upload(data);
    EXPECT_TRUE(second.success);
    EXPECT_EQ(steps(), (std::vector<std::string>{"checkFile", "checkChunk 1", "checkChunk 2", "PUT 2", "finishChunk 1",
                                                 "checkChunk 3", "completeUpload 3"}));
    auto held = server->upload().uploadForHash(crypto::md5Hex(data));
    ASSERT_TRUE(held);
    EXPECT_EQ(server->upload().object(held->filePath), data);

    // Stored whole: one report with "isUploaded" true and no slice call.
    server->clearRequests();
    // Now checkFile answers that the whole file is stored, and the upload reports at once.
    auto third = upload(data);
    EXPECT_TRUE(third.success);
    EXPECT_EQ(third.infos->at(0)["isUploaded"], true);
    EXPECT_EQ(steps(), std::vector<std::string>{"checkFile"});
}

TEST_F(UploadManagerTest, EveryPartHeldGoesStraightToComplete) {
    const std::string data = randomBytes(2 * K, 3);
    // Every part reaches the server and only the complete call fails, so the retry checks each
    // slice, sends none and goes straight to completeUpload 2.
    server->setFault("completeUpload", Fault::httpStatus(500));
    EXPECT_FALSE(upload(data).success);
    server->clearFaults();
    server->clearRequests();
    auto out = upload(data);
    EXPECT_TRUE(out.success);
    EXPECT_EQ(steps(), (std::vector<std::string>{"checkFile", "checkChunk 1", "checkChunk 2", "completeUpload 2"}));
}

TEST_F(UploadManagerTest, AFaultAtAnyStepEndsInOneReportAndNoFalseSuccess) {
    struct Case {
        const char* name;
        const char* key;
        Fault fault;
        bool success;  // the finish call is passed over: its part is held
        bool stored;   // the server holds the whole file afterwards
        bool partsHeld = false;  // every part is on the server before the upload starts
    };
    // A 200 answer whose body has isError true counts as a failed complete.
    Fault isError = Fault::raw(R"({"isError":true})");
    // A PUT answered 201 is counted as a failure, as the "put 201" case expects.
    Fault created = Fault::httpStatus(201);
    const Case cases[] = {
        {"check file status", "checkFile", Fault::httpStatus(500), false, false},
        {"check file dropped", "checkFile", Fault::dropConnection(), false, false},
        {"check file not json", "checkFile", Fault::notJson(), false, false},
        {"check chunk status", "checkChunk:2", Fault::httpStatus(502), false, false},
        {"check chunk dropped", "checkChunk:1", Fault::dropConnection(), false, false},
        {"put forbidden", "ossPut:1", Fault::httpStatus(403), false, false},
        {"put 201", "ossPut:2", created, false, false},
        {"put dropped", "ossPut:3", Fault::dropConnection(), false, false},
        {"finish status", "finishChunk:1", Fault::httpStatus(500), true, true},
        {"finish dropped", "finishChunk:3", Fault::dropConnection(), true, true},
        {"complete status", "completeUpload", Fault::httpStatus(500), false, false},
        {"complete error", "completeUpload", isError, false, false},
        {"complete dropped", "completeUpload", Fault::dropConnection(), false, false},
        // The first slice fails (no signature, so its PUT is refused), the others are held
        // and the complete call succeeds: the first outcome is the one reported.
        {"a slice fails, the later complete succeeds", "checkChunk:1", Fault::httpStatus(500), false, true, true},
    };
    unsigned seed = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on an empty store with no faults and fresh seeded bytes, so its hash
        // differs from every earlier case.
        server->upload().reset();
        server->clearFaults();
        const std::string data = randomBytes(2 * K + 9, ++seed);
        // To get the parts onto the server first, a whole upload runs with completeUpload failing,
        // and its report is ignored.
        if (c.partsHeld) {
            server->setFault("completeUpload", Fault::httpStatus(500));
            upload(data);
            server->clearFaults();
        }
        server->clearRequests();
        // The fault key names the step and, after the colon, a slice number, so only that one call
        // is hit.
        server->setFault(c.key, c.fault);
        auto out = upload(data);
        EXPECT_EQ(out.reports, 1);
        EXPECT_EQ(out.success, c.success);
        EXPECT_FALSE(std::filesystem::exists(out.scratchFile));
        ASSERT_TRUE(out.infos);
        ASSERT_EQ(out.infos->size(), 1u);
        auto filePath = out.infos->at(0).value("filePath", std::string());
        // Whether the object under the reported filePath equals the content shows whether the file
        // was assembled; a failing finish call still leaves it stored.
        EXPECT_EQ(server->upload().object(filePath) == data, c.stored);
        if (c.partsHeld) {
            // The check for slice 1 fails, so its PUT goes without authorization and is refused;
            // slices 2 and 3 are found held, and completeUpload still runs.
            EXPECT_EQ(steps(), (std::vector<std::string>{"checkFile", "checkChunk 1", "PUT 1", "checkChunk 2",
                                                         "checkChunk 3", "completeUpload 3"}));
        }
    }
}

// The network goes while the chunk loop runs: the slice in flight fails, the slices after
// it fail at their start without a call, and the upload reports once.
TEST_F(UploadManagerTest, TheNetworkCutInsideTheChunkLoopEndsItWithOneFailure) {
    struct Case {
        const char* name;
        std::string line;  // the network goes when this line is logged
        int occurrence;    // ... for this time
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"while a check chunk is awaited", "上传==检测文件块是否上传过", 2,
         {"checkFile", "checkChunk 1", "PUT 1", "finishChunk 0", "checkChunk 2"}},
        {"while a PUT is in flight", "未上传==上传块", 1, {"checkFile", "checkChunk 1", "PUT 1"}},
        {"while the second PUT is in flight", "未上传==上传块", 2,
         {"checkFile", "checkChunk 1", "PUT 1", "finishChunk 0", "checkChunk 2", "PUT 2"}},
    };
    unsigned seed = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->upload().reset();
        server->clearRequests();
        // The counter is shared by every copy of the sink, so the Nth matching line is counted
        // once across all copies.
        auto seen = std::make_shared<std::atomic<int>>(0);
        foundation::setLogSink([c, seen](const std::string& line) {
            // Only the exact line, at its given occurrence, takes the network down; earlier
            // occurrences pass through.
            if (line == c.line && ++*seen == c.occurrence) {
                net::Reachability::shared().setOverride(net::Reachability::Status::NotReachable);
            }
        });
        auto out = upload(randomBytes(3 * K, ++seed));
        // The sink and the override are removed before any check, so a failing case does not leave
        // the next one offline or logging into this case.
        foundation::setLogSink({});
        net::Reachability::shared().setOverride(std::nullopt);
        EXPECT_EQ(out.reports, 1);
        EXPECT_FALSE(out.success);
        EXPECT_FALSE(std::filesystem::exists(out.scratchFile));
        // Each list ends at the call in flight when the network went: nothing follows it, not even
        // finishChunk for a slice already sent.
        EXPECT_EQ(steps(), c.steps);
    }
}

TEST_F(UploadManagerTest, NothingToSendIsReportedAtOnce) {
    struct Case {
        const char* name;
        std::string data;
        bool offline;
        std::string siteURl;
    };
    const Case cases[] = {
        {"empty content", "", false, "base"},
        {"no network", "abc", true, "base"},
        {"no service address", "abc", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        if (c.offline) net::Reachability::shared().setOverride(net::Reachability::Status::NotReachable);
        auto settings = config();
        // siteURl is optional, and reset leaves no service address at all, which is not the same
        // as an empty string.
        if (c.siteURl.empty()) settings->siteURl.reset();
        auto out = upload(c.data, false, "jpeg", settings);
        net::Reachability::shared().setOverride(std::nullopt);
        EXPECT_EQ(out.reports, 1);
        EXPECT_FALSE(out.success);
        EXPECT_FALSE(std::filesystem::exists(out.scratchFile));
        // None of these cases reaches the upload service, yet each still reports failure once and
        // removes its scratch file.
        EXPECT_TRUE(uploadCalls().empty());
    }
}

TEST_F(UploadManagerTest, AuthorizationNeverReachesTheLog) {
    std::vector<std::string> lines;
    foundation::setLogSink([&lines](const std::string& line) { lines.push_back(line); });
    auto out = upload(randomBytes(K + 1, 5));
    foundation::setLogSink({});
    EXPECT_TRUE(out.success);
    bool sawChunkAnswer = false;
    for (const auto& line : lines) {
        // The searched string must never appear in any line, while some line must mention
        // authorization, so the chunk answer was logged rather than left out.
        EXPECT_EQ(line.find("OSS kelvo-test:"), std::string::npos) << line;
        if (line.find("authorization") != std::string::npos) sawChunkAnswer = true;
    }
    EXPECT_TRUE(sawChunkAnswer);
}

// Object storage on a slow link: takes a PUT's body, then answers 200 a byte at a time,
// or never answers.
class SlowStorage {
public:
    // Trickle answers 200 in one-byte chunks spaced by the pause; Silent takes the body and never
    // answers.
    enum class Mode { Trickle, Silent };
    // Binding to port 0 on loopback lets the system pick a free port, which getsockname reads
    // back, so runs never collide on a port.
    SlowStorage(Mode mode, int bytes, double pause) : mode_(mode), bytes_(bytes), pause_(pause) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The serving thread starts last, once the listener is ready.
        thread_ = std::thread([this] { serve(); });
    }
    ~SlowStorage() {
        // Setting the flag and shutting the listener down makes a blocked accept fail, so serve
        // returns and the join finishes; a Silent wait also sees the flag and stops.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    // The object URL handed to the upload as its storage host.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/object"; }

private:
    void serve() {
        for (;;) {
            // Connections are served one at a time; a failing accept, as after shutdown, ends the
            // thread.
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string head;
            char buffer[65536];
            std::size_t body = 0, length = 0;
            while (!stopping_) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                // Until the blank line that ends the head is seen, reads go into head; body bytes
                // that arrived in the same read are counted as head.size() − end − 4.
                if (length == 0 && head.find("\r\n\r\n") == std::string::npos) {
                    head.append(buffer, std::size_t(n));
                    auto end = head.find("\r\n\r\n");
                    if (end == std::string::npos) continue;
                    auto at = head.find("Content-Length: ");
                    // 16 is the length of "Content-Length: "; with no such header, the body is
                    // taken as empty.
                    length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
                    body = head.size() - end - 4;
                } else {
                    body += std::size_t(n);
                }
                // The request counts as done once the whole body has arrived, so the answer never
                // starts before the PUT is fully taken in.
                if (body >= length) break;
            }
            if (mode_ == Mode::Trickle) {
                // sizeof − 1 leaves out the string's closing NUL.
                static const char kHead[] =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                    "Connection: close\r\n\r\n";
                ::send(client, kHead, sizeof kHead - 1, MSG_NOSIGNAL);
                // Each chunk is one byte, "1\r\nx\r\n", and the zero-length chunk after the loop
                // ends the body; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
                for (int i = 0; i < bytes_ && !stopping_; ++i) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(pause_));
                    ::send(client, "1\r\nx\r\n", 6, MSG_NOSIGNAL);
                }
                ::send(client, "0\r\n\r\n", 5, MSG_NOSIGNAL);
            }
            while (mode_ == Mode::Silent && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::close(client);
        }
    }

    Mode mode_;
    // Number of one-byte chunks in a Trickle answer.
    int bytes_;
    // Seconds between chunks.
    double pause_;
    int listener_ = -1;
    int port_ = 0;
    // Set by the destructor and read by the serving thread.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A slice on a slow link finishes as long as bytes keep moving, however long it takes in
// all; a link that stops moving fails the slice once the idle limit has passed.
TEST_F(UploadManagerTest, TheSlicePutFailsOnlyWhenItsLinkStopsMoving) {
    // Idle limit, in seconds, for a slice's link.
    constexpr double kLimit = 0.6;
    struct Case {
        const char* name;
        SlowStorage::Mode mode;
        bool success;
    };
    const Case cases[] = {
        // The answer takes three times the limit, a byte every 40 ms.
        {"an answer that trickles in", SlowStorage::Mode::Trickle, true},
        {"no answer after the body", SlowStorage::Mode::Silent, false},
    };
    unsigned seed = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 3 × 0.6 / 0.04 comes to about 45 chunks, truncated by int, sent 40 ms apart: around 1.8
        // s in all, while no single gap comes near 0.6 s.
        SlowStorage storage(c.mode, int(3 * kLimit / 0.04), 0.04);
        server->clearFaults();
        // The checkFile answer points host at SlowStorage, so the PUT goes there and the suite
        // server never sees it, which is why the step lists hold no PUT.
        server->setFault("checkFile", Fault::raw(nlohmann::json{{"isUploaded", false},
                                                                {"host", storage.url()},
                                                                {"uploadId", "slow-1"},
                                                                {"filePath", "upload/slow.png"}}
                                                     .dump()));
        // checkChunk is answered as not held and with an authorization, so the slice is sent.
        server->setFault("checkChunk",
                         Fault::raw(R"({"isUploaded":false,"authorization":"OSS slow:sig","date":"today"})"));
        server->setFault("completeUpload", Fault::raw(R"({"isError":false})"));
        server->clearRequests();
        auto reports = std::make_shared<std::vector<bool>>();
        std::weak_ptr<OMUploadFileManager> weak;
        {
            auto manager = OMUploadFileManager::create();
            weak = manager;
            // The limit is set before the start, so it applies to this upload's slice.
            manager->setSliceIdleTimeout(kLimit);
            manager->startExeUploadWithData(randomBytes(K, ++seed), false, "png", config(),
                                            [reports](bool ok, const auto&) { reports->push_back(ok); });
        }
        ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return weak.expired() && !reports->empty(); }, 30));
        EXPECT_EQ(*reports, std::vector<bool>{c.success});
        // On success the slice is finished and completed; on a silent link the upload ends after
        // checkChunk 1, with neither finishChunk nor the complete call.
        EXPECT_EQ(steps(), (c.success ? std::vector<std::string>{"checkFile", "checkChunk 1", "finishChunk 0",
                                                                 "completeUpload 1"}
                                      : std::vector<std::string>{"checkFile", "checkChunk 1"}));
        server->clearFaults();
        server->clearRequests();
    }
}

// A video export goes from its file: the server assembles the same bytes under the same hash
// as from memory, whether the copy is made beside the hash (a large file started from a
// queue) or before it (on the main thread).
TEST_F(UploadManagerTest, AFileUploadsAsItsContentWould) {
    struct Case {
        const char* name;
        std::size_t size;
        bool fromQueue;
        bool exists;
    };
    // A missing file reports failure with no infos and makes no call.
    const Case cases[] = {
        {"a small file on the main thread", 2 * K + 1, false, true},
        {"a large file from a queue", 9 * K + 7, true, true},
        {"a large file on the main thread", 9 * K + 7, false, true},
        {"no file", 0, true, false},
    };
    unsigned seed = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->upload().reset();
        server->clearRequests();
        const std::string data = randomBytes(c.size, ++seed);
        const std::string path = testsupport::makeTempDir("export") + "/output.mp4";
        if (c.exists) writeFile(path, data);
        const auto reports = uploadFile(path, c.fromQueue);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports.front().first, c.exists);
        if (!c.exists) {
            EXPECT_FALSE(reports.front().second);
            EXPECT_TRUE(uploadCalls().empty());
            continue;
        }
        const auto& infos = reports.front().second;
        ASSERT_TRUE(infos && infos->size() == 1u);
        EXPECT_EQ(server->upload().object(infos->front().value("filePath", std::string())), data);
        const auto checked = uploadCalls().front();
        // The hash sent is the MD5 of the file's bytes, and ext is mp4 even though an empty
        // extension was passed, as for a video uploaded from memory.
        EXPECT_EQ(checked.param("hashKey"), crypto::md5Hex(data));
        EXPECT_EQ(checked.param("ext"), "mp4");
    }
}

// Another program keeps writing the exported file through a shared mapping while the upload
// copies it; such writes change neither the file's size nor its times. What is sent must be
// what was hashed: the server stores an object whose MD5 is the upload's hash key (and
// refuses to complete one that is not).
TEST_F(UploadManagerTest, AFileWrittenThroughAMappingWhileItIsCopiedGoesAsItWasHashed) {
    struct Case {
        const char* name;
        std::size_t size;
        bool fromQueue;
    };
    const Case cases[] = {
        {"a large file from a queue", 12 * K + 5, true},
        {"a file on the main thread", 7 * K + 5, false},
    };
    unsigned seed = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->upload().reset();
        server->clearRequests();
        const std::string path = testsupport::makeTempDir("export") + "/output.mp4";
        writeFile(path, randomBytes(c.size, ++seed));
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // A shared mapping of the whole file, through which the writer thread changes the file in
        // place.
        auto* mapped = static_cast<unsigned char*>(::mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ASSERT_NE(mapped, MAP_FAILED);
        // Every page is written once before the upload opens the file, so the writes that
        // follow take no fault that could stamp the file's times.
        for (std::size_t at = 0; at < c.size; at += 4096) mapped[at] ^= 0xff;
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> passes{0};
        std::thread writer([&] {
            for (std::uint64_t pass = 1; !stop; ++pass) {
                // The writer stamps its pass number into the first 8 bytes of each 4096-byte page;
                // the at + 8 <= size bound keeps the last write inside the mapping.
                for (std::size_t at = 0; at + 8 <= c.size; at += 4096) std::memcpy(mapped + at, &pass, 8);
                passes = pass;
            }
        });
        while (passes < 2) std::this_thread::yield();
        // The test waits for two finished passes before this point, so the writer is surely
        // running when the upload opens the file.
        const auto before = passes.load();
        const auto reports = uploadFile(path, c.fromQueue);
        EXPECT_GT(passes.load(), before);  // the file kept changing while it went
        stop = true;
        writer.join();
        ::munmap(mapped, c.size);
        ::close(fd);

        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports.front().first);
        const auto calls = uploadCalls();
        ASSERT_FALSE(calls.empty());
        const auto hash = calls.front().param("hashKey");
        ASSERT_TRUE(hash);
        const auto held = server->upload().uploadForHash(*hash);
        ASSERT_TRUE(held);
        const auto object = server->upload().object(held->filePath);
        ASSERT_TRUE(object);
        // The content is not compared with any snapshot, only the size, and the stored object's
        // MD5 must equal the hashKey sent, so what was sent is what was hashed.
        EXPECT_EQ(object->size(), c.size);
        EXPECT_EQ(crypto::md5Hex(*object), *hash);
    }
}

// A file that another program rewrites while the upload copies it may be copied half old,
// half new: the upload fails before any call, with one report and no record.
TEST_F(UploadManagerTest, AFileRewrittenWhileItIsCopiedFailsBeforeAnyCall) {
    struct Case {
        const char* name;
        bool fromQueue;
    };
    const Case cases[] = {{"from a queue", true}, {"on the main thread", false}};
    // 48 × 524288 bytes, which is 24 MiB.
    constexpr std::size_t kSize = 48 * K;  // copying it takes many writes' time
    unsigned seed = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        const std::string path = testsupport::makeTempDir("export") + "/output.mp4";
        writeFile(path, randomBytes(kSize, ++seed));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> writes{0};
        std::thread writer([&] {
            std::string block(4096, '\0');
            for (std::uint64_t n = 1; !stop; ++n) {
                std::memcpy(block.data(), &n, 8);
                // Offsets step by 97 pages modulo the 6,144 pages of the file, and since 97 and
                // 6,144 share no factor the writes visit every page; n = 1 writes at 397,312.
                // Unlike the mapped test, these writes go through pwrite.
                if (::pwrite(fd, block.data(), block.size(), off_t((n * 97 * 4096) % kSize)) > 0) writes = n;
            }
        });
        while (writes < 1) std::this_thread::yield();
        // The writer has made at least one write before the upload starts.
        const auto before = writes.load();
        const auto reports = uploadFile(path, c.fromQueue);
        EXPECT_GT(writes.load(), before);
        stop = true;
        writer.join();
        ::close(fd);

        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports.front().first);
        EXPECT_FALSE(reports.front().second);
        // There are no infos and no call to the server: the failure comes before checkFile.
        EXPECT_TRUE(uploadCalls().empty());
    }
}

TEST_F(UploadManagerTest, ScratchFilesOfTwoUploadsAreTheirOwn) {
    auto a = OMUploadFileManager::create();
    auto b = OMUploadFileManager::create();
    int reports = 0;
    a->startExeUploadWithData(randomBytes(K, 8), false, "jpeg", config(), [&](bool ok, const auto&) { reports += ok; });
    b->startExeUploadWithData(randomBytes(K, 9), false, "jpeg", config(), [&](bool ok, const auto&) { reports += ok; });
    // Two uploads started together each get their own scratch file.
    EXPECT_NE(a->scratchFile(), b->scratchFile());
    // reports counts successes, so both uploads must succeed.
    EXPECT_TRUE(foundation::MainLoop::shared().runUntil([&] { return reports == 2; }, 30));
}

}  // namespace

namespace {

// Copies that uploads killed mid-slice left behind: in the scratch folder and among the
// picker's video exports.
TEST_F(UploadManagerTest, LeftoversOfKilledUploadsGoAndARunningUploadsFileStays) {
    struct Case {
        const char* name;
        bool atLaunch;  // else when an upload starts
    };
    const Case cases[] = {{"when an upload starts", false}, {"at launch", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A running upload: started, its answers not yet taken in.
        auto running = OMUploadFileManager::create();
        int reports = 0;
        running->startExeUploadWithData(randomBytes(K, 4), false, "jpeg", config(),
                                        [&](bool ok, const auto&) { reports += ok; });
        ASSERT_TRUE(std::filesystem::exists(running->scratchFile()));

        foundation::makeDirs(UploadLeftovers::videoExportDir());
        // Two files in the scratch folder and one in the export folder, none of them belonging to
        // a running upload.
        const std::vector<std::string> leftovers = {foundation::uploadScratchDir() + "/1765000000-a1b2c3.jpeg",
                                                    foundation::uploadScratchDir() + "/1765000001.mp4",
                                                    UploadLeftovers::videoExportDir() + "/output-x1y2z3.mp4"};
        for (const auto& file : leftovers) writeFile(file, randomBytes(1000, 3));
        // An export still waiting for its upload is held by the flow that made it.
        const std::string waiting = UploadLeftovers::videoExportDir() + "/output-held.mp4";
        writeFile(waiting, "video");
        // The handle keeps the export held for as long as it lives; the reset at the end of the
        // case releases it.
        auto hold = UploadLeftovers::hold(waiting);

        std::shared_ptr<OMUploadFileManager> second;
        if (c.atLaunch) {
            // At launch the sweep runs on the global queue, so the test waits for the queue to go
            // idle.
            UploadLeftovers::removeUnheldInBackground();
            foundation::GlobalQueue::shared().waitIdle();
        } else {
            second = OMUploadFileManager::create();
            // Starting another upload also sweeps; the checks follow with no wait, so the sweep
            // must be done by the time the start returns.
            second->startExeUploadWithData(randomBytes(K, 5), false, "jpeg", config(),
                                           [&](bool ok, const auto&) { reports += ok; });
        }
        // Every leftover is gone, while the running uploads' scratch files and the held export
        // stay.
        for (const auto& file : leftovers) EXPECT_FALSE(std::filesystem::exists(file)) << file;
        EXPECT_TRUE(std::filesystem::exists(running->scratchFile()));
        EXPECT_TRUE(std::filesystem::exists(waiting));
        if (second) {
            EXPECT_TRUE(std::filesystem::exists(second->scratchFile()));
        }
        // Each started upload must still succeed after the sweep.
        EXPECT_TRUE(foundation::MainLoop::shared().runUntil([&] { return reports == (c.atLaunch ? 1 : 2); }, 30));
        hold.reset();
    }
}

}  // namespace

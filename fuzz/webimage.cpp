// The web-image kit's downloads and cache: a local server answers each address with a body,
// status and coding taken from the input (a gzip body declared or not, chunked or with its
// length), the kit downloads it, keeps it by address and hands it to an image view. A body
// over the kit's bound never comes back, a failed download is not cached, and a cached
// address answers at once with the same bytes.

#include <mutex>

#include "fuzz/FuzzSupport.h"
#include "fuzz/LocalServer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/ui/ImageView.h"

namespace {

struct Answer {
    int status = 200;
    bool gzip = false;
    bool chunked = false;
    std::string body;
};

std::mutex answerMutex;
Answer current;

fuzz::LocalServer& server() {
    static auto* s = new fuzz::LocalServer([](const httplib::Request&, httplib::Response& res) {
        Answer a;
        {
            std::lock_guard lock(answerMutex);
            a = current;
        }
        res.status = a.status;
        if (a.gzip) res.set_header("Content-Encoding", "gzip");
        if (!a.chunked) {
            res.set_content(a.body, "image/png");
            return;
        }
        res.set_chunked_content_provider("image/png", [body = a.body](std::size_t, httplib::DataSink& sink) {
            // In pieces, so the reading side sees several.
            for (std::size_t at = 0; at < body.size(); at += 997)
                sink.write(body.data() + at, std::min<std::size_t>(997, body.size() - at));
            sink.done();
            return true;
        });
    });
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzz::home();
        foundation::MainLoop::shared().useRealClock();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    static const int statuses[] = {200, 200, 200, 203, 204, 206, 301, 304, 404, 500};
    Answer answer;
    answer.status = statuses[(data[0] & 15) % 10];
    answer.gzip = data[0] & 16;
    answer.chunked = data[0] & 32;
    // Bit 6 makes the body larger than the bound: the input repeated past it.
    answer.body = fuzz::text(data + 1, size - 1);
    if ((data[0] & 64) && !answer.body.empty()) {
        std::string big;
        big.reserve(webimage::kMaxBytes + answer.body.size());
        while (big.size() <= webimage::kMaxBytes) big += answer.body;
        answer.body = std::move(big);
    }
    server();
    {
        std::lock_guard lock(answerMutex);
        current = answer;
    }
    // A new address each run, so each run downloads; the cache holds the last few.
    static unsigned long run = 0;
    const std::string url = server().address("/p/" + std::to_string(++run) + ".png");

    auto view = std::make_shared<ui::ImageView>();
    webimage::setImageWithURL(view, url, nullptr);
    std::optional<std::string> first, second;
    int answers = 0;
    webimage::loadImageData(url, [&](const webimage::ImageBytes& bytes) {
        if (bytes) first = *bytes;
        ++answers;
    });
    foundation::MainLoop::shared().runUntil([&] { return answers == 1; }, 30);
    if (answers != 1) __builtin_trap();
    if (first && first->size() > webimage::kMaxBytes) __builtin_trap();
    // Cached: the same bytes, at once; not cached: asked again.
    webimage::loadImageData(url, [&](const webimage::ImageBytes& bytes) {
        if (bytes) second = *bytes;
        ++answers;
    });
    if (first && (answers != 2 || second != first)) __builtin_trap();
    foundation::MainLoop::shared().runUntil([&] { return answers == 2; }, 30);
    if (run % 64 == 0) webimage::clearCache();
    return 0;
}

#include "platform/kits/picker/OutsidePictures.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/picker/ImagePicker.h"

namespace picker {

namespace {

using Clock = std::chrono::steady_clock;

// A second lane opens once the first has been on one picture this long: far past what a
// picture takes, well short of the time budget a failing one may use up.
constexpr auto kBusyBeforeSecondLane = std::chrono::milliseconds(500);
constexpr std::size_t kLanes = 2;

// One request to a helper, run on a lane; what it gives back (the answer to its caller)
// runs once the lane is free again.
struct Job {
    std::function<std::function<void()>(MediaHelper&)> work;
    std::shared_ptr<const MediaHelper::Limits> limits;
};

// A thread with a helper of its own. The first lane takes every picture; the second only
// when the first has been busy past kBusyBeforeSecondLane, and it ends its helper when the
// line is empty again.
struct Lane {
    bool busy = false;           // under the decoder's mutex
    Clock::time_point since;     // under the decoder's mutex
    std::atomic<int> helperPid{0};
};

struct Decoder {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> line;
    std::array<Lane, kLanes> lanes;
    std::array<std::thread, kLanes> threads;  // started with the first picture
    std::shared_ptr<const MediaHelper::Limits> limits = std::make_shared<const MediaHelper::Limits>();

    // Whether lane `i` may take the first picture in line now; else when to look again.
    bool mayTake(std::size_t i, Clock::time_point now, Clock::time_point& lookAgain) const {
        if (line.empty() || lanes[i].busy) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (!lanes[j].busy) return false;
            if (now - lanes[j].since < kBusyBeforeSecondLane) {
                lookAgain = std::min(lookAgain, lanes[j].since + kBusyBeforeSecondLane);
                return false;
            }
        }
        return true;
    }

    void run(std::size_t i) {
        std::unique_ptr<MediaHelper> helper;
        std::shared_ptr<const MediaHelper::Limits> helperLimits;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                for (;;) {
                    const auto now = Clock::now();
                    auto lookAgain = Clock::time_point::max();
                    if (mayTake(i, now, lookAgain)) break;
                    if (i > 0 && line.empty() && helper) {
                        // Not needed while the first lane keeps up.
                        lock.unlock();
                        helper.reset();
                        lanes[i].helperPid = 0;
                        lock.lock();
                        continue;
                    }
                    if (lookAgain == Clock::time_point::max())
                        wake.wait(lock);
                    else
                        wake.wait_until(lock, lookAgain);
                }
                job = std::move(line.front());
                line.pop_front();
                lanes[i].busy = true;
                lanes[i].since = Clock::now();
            }
            // The next lane times its start from now.
            wake.notify_all();
            if (!helper || helperLimits != job.limits) {
                helperLimits = job.limits;
                MediaHelper::Limits limits = *job.limits;
                // Every lane's helper counts against one memory budget. When the lanes
                // together run past it, the picture begun last is the one refused: what a
                // lane holds for a picture begun after this lane's counts against that one.
                limits.residentElsewhere = [this, i] {
                    std::uint64_t held = 0;
                    std::lock_guard lock(mutex);
                    for (std::size_t j = 0; j < kLanes; ++j) {
                        if (j == i || (lanes[j].busy && lanes[j].since > lanes[i].since)) continue;
                        held += MediaHelper::residentOf(lanes[j].helperPid.load());
                    }
                    return held;
                };
                limits.started = [this, i](int pid) { lanes[i].helperPid = pid; };
                helper = std::make_unique<MediaHelper>(limits);
            }
            auto answer = job.work(*helper);
            lanes[i].helperPid = helper->processId();
            {
                std::lock_guard lock(mutex);
                lanes[i].busy = false;
            }
            wake.notify_all();
            if (answer) answer();
        }
    }
};

// Lives as long as the process: answers may still be on their way at exit.
Decoder& decoder() {
    static auto* d = new Decoder;
    return *d;
}

// Puts a request in line for the lanes, under the limits installed last.
void submit(std::function<std::function<void()>(MediaHelper&)> work) {
    auto& d = decoder();
    {
        std::lock_guard lock(d.mutex);
        d.line.push_back({std::move(work), d.limits});
        for (std::size_t i = 0; i < kLanes; ++i) {
            if (!d.threads[i].joinable()) d.threads[i] = std::thread([&d, i] { d.run(i); });
        }
    }
    d.wake.notify_all();
}

}  // namespace

void installOutsidePictureDecoder(MediaHelper::Limits limits) {
    {
        auto& d = decoder();
        std::lock_guard lock(d.mutex);
        d.limits = std::make_shared<const MediaHelper::Limits>(std::move(limits));
    }
    graphics::setOutsidePictureDecoder([](std::shared_ptr<const std::string> bytes,
                                          const graphics::OutsidePictureRequest& request,
                                          graphics::OutsidePictureDone done) {
        submit([bytes = std::move(bytes), request, done = std::move(done)](MediaHelper& helper) mutable {
            auto picture = helper.decodePicture(*bytes, request);
            if (picture.frames.empty()) foundation::log("outside picture refused: " + picture.error);
            return std::function<void()>([done = std::move(done), frames = std::move(picture.frames)]() mutable {
                done(std::move(frames));
            });
        });
    });
}

void decodeOutsidePhotoFile(std::string path, int pixelSide, std::function<void(std::shared_ptr<graphics::Image>)> done) {
    submit([path = std::move(path), pixelSide, done = std::move(done)](MediaHelper& helper) mutable {
        auto image = helper.decodePhotoFile(path, pixelSide);
        if (!image) foundation::log("outside photo refused");
        return std::function<void()>([done = std::move(done), image = std::move(image)]() mutable {
            foundation::post([done = std::move(done), image = std::move(image)] {
                if (done) done(image);
            });
        });
    });
}

void jpegFromOutsideHeif(std::shared_ptr<const FileContent> photo,
                         std::function<void(std::string jpeg, std::string error)> done) {
    submit([photo = std::move(photo), done = std::move(done)](MediaHelper& helper) mutable {
        auto converted = photo ? helper.jpegFromHeif(photo->view()) : MediaHelper::Jpeg{{}, "no photo"};
        return std::function<void()>([done = std::move(done), converted = std::move(converted)]() mutable {
            if (done) done(std::move(converted.jpeg), std::move(converted.error));
        });
    });
}

}  // namespace picker

#include "platform/kits/picker/MediaHelper.h"

#include <cairo.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/graphics/ImageImpl.h"
#include "platform/foundation/Hex.h"
#include "platform/foundation/Module.h"
#include "platform/kits/picker/MediaHelperWire.h"
#include "platform/kits/picker/Mp4Check.h"
#include "platform/kits/picker/PhotoDecode.h"

#if defined(__SANITIZE_ADDRESS__)
#define KELVO_HELPER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_HELPER_SANITIZED 1
#endif
#endif

namespace picker {

namespace {

using nlohmann::json;

constexpr const char* kHelperName = "kelvo-media-helper";
// Beyond the helper's own stall guard: the time it gets to say so.
constexpr double kGraceSeconds = 5;
constexpr std::size_t kMaxErrorBytes = 300;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// An error text from the helper, fit for one log line.
std::string cleanText(const std::string& text) {
    std::string out = text.substr(0, kMaxErrorBytes);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return out;
}

std::string readFailure(wire::Read r, const std::string& why) {
    switch (r) {
    case wire::Read::Closed: return "the media helper ended";
    case wire::Read::TooLarge: return "the media helper's answer is over its bound";
    case wire::Read::Stopped: return why.empty() ? "stopped" : why;
    default: return "the media helper's channel failed";
    }
}

// CPU seconds the process has used, from the kernel's own record of it.
double cpuSecondsOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 0; fields >> field; ++i) {
        if (i == 11) utime = std::atoll(field.c_str());
        if (i == 12) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// A figure of the process's status in bytes ("VmHWM:", its highest resident memory since
// its peak was last set back; "VmRSS:", what it holds now); 0 when it cannot be read.
std::uint64_t statusBytes(int pid, const char* field) {
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) return std::uint64_t(std::atoll(line.c_str() + n)) * 1024;
    }
    return 0;
}

std::uint64_t residentPeakOf(int pid) { return statusBytes(pid, "VmHWM:"); }

// Whether a frame's sides are no larger than the request lets the helper answer.
bool withinRequest(long long w, long long h, const graphics::OutsidePictureRequest& request, int side) {
    if (w < 1 || h < 1 || w > graphics::Image::kMaxDecodedSide || h > graphics::Image::kMaxDecodedSide ||
        w * h > request.maxPixels)
        return false;
    // One pixel over the box for the decoder's rounding.
    if (side > 0) return std::min(w, h) <= side + 1;
    const double bw = request.box.width, bh = request.box.height;
    if (bw <= 0 || bh <= 0) return true;
    if (request.cover) return double(std::min(w, h)) <= std::max(bw, bh) + 1;
    return (w <= bw + 1 && h <= bh + 1) || (w <= bh + 1 && h <= bw + 1);
}

// Whether a frame shrunk by `shrink` stands for a picture no larger than a decoder takes, so
// its point size stays within those bounds. Twice the side, for a side that the decoder's
// rounding left at a pixel or two.
bool shrinkFits(long long w, long long h, double shrink) {
    const double most = shrink * 2 * graphics::Image::kMaxDecodedSide;
    return double(w) <= most && double(h) <= most;
}

}  // namespace

struct MediaHelper::Process {
    int channel = -1;
    int pid = 0;
    int pidfd = -1;  // names this very process, whatever its number becomes; -1: none
    // Writing "5" here sets the helper's peak back to what it holds now, so each picture is
    // judged on its own peak; -1 when the helper gave none (its lifetime's peak is read).
    int peakReset = -1;
    bool peakAsked = false;
};

namespace {

extern "C" char** environ;

// Every helper still running, so that a client on its way out ends them first: its own
// teardown may take a while, and the helpers would only go with its last thread.
struct Running {
    std::mutex mutex;
    std::vector<std::pair<int, int>> helpers;  // pid, pidfd
};
Running& running() {
    static auto* r = new Running;  // never destroyed: the exit handler may run after static destructors
    return *r;
}

void signalHelper(int pid, int pidfd) {
    if (pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    else
        ::kill(pid, SIGKILL);
}

void endRunningHelpers() {
    auto& r = running();
    std::lock_guard lock(r.mutex);
    for (const auto& [pid, pidfd] : r.helpers) signalHelper(pid, pidfd);
}

// Starts `exe` with the channel as descriptor 3 and nothing else of the client's open:
// limited in address space and CPU time, no core file, killed when the thread that
// started it ends. Between fork and exec only system calls: the client has threads.
// The child is this object's to reap; nothing else waits for it.
pid_t spawnHelper(const std::string& exe, int channel, const MediaHelper::Limits& limits) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "MALLOC_ARENA_MAX=", 17) != 0) env.emplace_back(*e);
    }
    // Few malloc arenas keep the address space a decode needs close to what it uses.
    env.emplace_back("MALLOC_ARENA_MAX=2");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    const rlimit as{rlim_t(limits.addressSpaceBytes), rlim_t(limits.addressSpaceBytes)};
    const rlim_t seconds = rlim_t(std::max(1u, limits.cpuSeconds));
    const rlimit cpu{seconds, seconds + 5};
    const rlimit core{0, 0};
    const pid_t parent = ::getpid();
    sigset_t none;
    sigemptyset(&none);
    // vfork: the client's pages are not copied or marked copy-on-write for a child that only
    // makes system calls before exec (a fork of the whole client cost its start milliseconds).
    const pid_t pid = ::vfork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // An AddressSanitizer build maps terabytes of shadow memory up front: its helper is
    // bounded in time only.
#ifndef KELVO_HELPER_SANITIZED
    ::setrlimit(RLIMIT_AS, &as);
#else
    (void)as;
#endif
    ::setrlimit(RLIMIT_CPU, &cpu);
    // A crash leaves no core file holding the user's pictures.
    ::setrlimit(RLIMIT_CORE, &core);
    if (channel == 3) {
        ::fcntl(3, F_SETFD, 0);
    } else if (::dup2(channel, 3) != 3) {
        ::_exit(127);
    }
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
}

}  // namespace

MediaHelper::MediaHelper() : MediaHelper(Limits{}) {}

MediaHelper::MediaHelper(Limits limits) : limits_(limits) {}

MediaHelper::~MediaHelper() { end(); }

int MediaHelper::processId() const { return process_ ? process_->pid : 0; }

std::uint64_t MediaHelper::residentPeak() const { return process_ ? residentPeakOf(process_->pid) : 0; }

std::uint64_t MediaHelper::residentOf(int pid) { return statusBytes(pid, "VmRSS:"); }

namespace {

std::string helperPath(std::string* error) {
#ifdef KELVO_MEDIA_HELPER_BUILD_PATH
    const char* buildPath = KELVO_MEDIA_HELPER_BUILD_PATH;
#else
    const char* buildPath = nullptr;
#endif
    return foundation::trustedProgramPath(kHelperName, buildPath, error);
}

}  // namespace

std::string MediaHelper::executablePath() { return helperPath(nullptr); }

bool MediaHelper::start(std::string& why) {
    if (process_) {
        // A helper that has something to say between requests, or has hung up, is not
        // in the state the next request needs.
        // So is one that ended, whoever else still holds its end of the channel.
        pollfd p[2] = {{process_->channel, POLLIN, 0}, {process_->pidfd, POLLIN, 0}};
        if (::poll(p, process_->pidfd >= 0 ? 2 : 1, 0) == 0) return true;
        end();
    }
    std::string missing;
    const std::string exe = limits_.program.empty() ? helperPath(&missing) : limits_.program;
    if (exe.empty()) {
        why = "the media helper is not installed: " + missing;
        return false;
    }
    // The helper runs as the user and sees the user's pictures: only a program no one else
    // could have put or changed there is started.
    if (const std::string problem = foundation::moduleTrustProblem(exe); !problem.empty()) {
        why = "the media helper " + exe + " was not started: " + problem;
        return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        why = "no channel to the media helper";
        return false;
    }
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] { std::atexit(endRunningHelpers); });
    auto& r = running();
    // Held from fork to registration, so the exit handler misses no helper.
    std::unique_lock lock(r.mutex);
    const pid_t pid = spawnHelper(exe, pair[1], limits_);
    ::close(pair[1]);
    if (pid < 0) {
        why = std::string("the media helper did not start: ") + std::strerror(errno);
        ::close(pair[0]);
        return false;
    }
    process_ = std::make_unique<Process>();
    process_->channel = pair[0];
    process_->pid = pid;
    // Not reaped before end(), so the number is still this helper's.
    process_->pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    r.helpers.emplace_back(pid, process_->pidfd);
    lock.unlock();
    if (limits_.started) limits_.started(pid);
    return true;
}

void MediaHelper::end() {
    if (!process_) return;
    ::close(process_->channel);
    if (process_->peakReset >= 0) ::close(process_->peakReset);
    {
        auto& r = running();
        std::lock_guard lock(r.mutex);
        std::erase(r.helpers, std::pair{process_->pid, process_->pidfd});
    }
    // Killed and reaped here: the helper is this object's child and no one else's.
    signalHelper(process_->pid, process_->pidfd);
    siginfo_t info{};
    if (process_->pidfd >= 0) {
        while (::waitid(P_PIDFD, id_t(process_->pidfd), &info, WEXITED) != 0 && errno == EINTR) {
        }
        ::close(process_->pidfd);
    } else {
        while (::waitid(P_PID, id_t(process_->pid), &info, WEXITED) != 0 && errno == EINTR) {
        }
    }
    process_.reset();
}

VideoExporter::Result MediaHelper::exportFile(const std::string& input, const std::string& output, int maxWidth,
                                              int maxHeight, const std::atomic<bool>* stop) {
    VideoExporter::Result result;
    auto fail = [&](const std::string& why) {
        result = {};
        result.error = why;
        std::error_code ec;
        std::filesystem::remove(output, ec);
        return result;
    };
    std::string why;
    if (!start(why)) return fail(why);
    const json request{{"op", "export"},         {"input", foundation::toHex(input)},   {"output", foundation::toHex(output)},
                       {"maxWidth", maxWidth},   {"maxHeight", maxHeight}, {"stall", limits_.stallSeconds}};
    if (!wire::send(process_->channel, request.dump())) {
        end();
        return fail("the media helper ended");
    }
    const double started = now();
    double lastMove = started;
    double lastTime = -1;
    std::string ended;
    auto keepWaiting = [&] {
        const double t = now();
        if (stop && stop->load())
            ended = "stopped";
        else if (t - started > limits_.exportSeconds)
            ended = "the export ran past its deadline";
        else if (t - lastMove > limits_.stallSeconds + kGraceSeconds)
            ended = "the media helper stopped answering";
        return ended.empty();
    };
    bool ok = false;
    std::string error;
    for (;;) {
        std::string message;
        const wire::Read got = wire::receive(process_->channel, message, wire::kMaxAnswerBytes, keepWaiting);
        if (got != wire::Read::Ok) {
            end();
            return fail(readFailure(got, ended));
        }
        bool wellFormed = false, done = false;
        try {
            const json answer = json::parse(message);
            if (answer.is_object() && answer.contains("progress") && answer["progress"].is_number()) {
                const double t = answer["progress"].get<double>();
                if (std::isfinite(t) && t > lastTime) {
                    lastTime = t;
                    lastMove = now();
                }
                wellFormed = true;
            } else if (answer.is_object() && answer.contains("done") && answer["done"] == true &&
                       answer.contains("ok") && answer["ok"].is_boolean()) {
                ok = answer["ok"].get<bool>();
                if (answer.contains("error") && answer["error"].is_string())
                    error = cleanText(answer["error"].get<std::string>());
                wellFormed = done = true;
            }
        } catch (const json::exception&) {
        }
        if (!wellFormed) {
            end();
            return fail("the media helper answered out of turn");
        }
        if (done) break;
    }
    // A helper that used up half its CPU time makes way for a fresh one.
    if (cpuSecondsOf(process_->pid) > limits_.cpuSeconds / 2.0) end();
    if (!ok) return fail(error.empty() ? "export failed" : error);
    const auto track = readMp4VideoTrack(output);
    auto fits = [&](int w, int h) {
        return (w <= maxWidth && h <= maxHeight) || (w <= maxHeight && h <= maxWidth);
    };
    if (!track || track->codec != "avc1" || !fits(track->width, track->height))
        return fail("the written file is not an MP4 with an H.264 video track within the box");
    result.ok = true;
    result.width = track->width;
    result.height = track->height;
    return result;
}

MediaHelper::CodeSearch MediaHelper::searchCodes(std::string_view luminance, int width, int height,
                                                   unsigned formats, std::size_t maxText,
                                                   const std::function<bool()>& stopped) {
    CodeSearch out;
    if (width < 1 || height < 1 || width > wire::kMaxPictureSide || height > wire::kMaxPictureSide ||
        std::size_t(width) * std::size_t(height) > wire::kMaxPicturePixels ||
        luminance.size() != std::size_t(width) * std::size_t(height)) {
        out.error = "the picture is over the bounds";
        return out;
    }
    if (!start(out.error)) return out;
    const double deadline = now() + limits_.searchSeconds;
    auto keepWaiting = [&] { return !(stopped && stopped()) && now() < deadline; };
    const json request{{"op", "codes"}, {"width", width}, {"height", height}, {"formats", formats}};
    if (!wire::send(process_->channel, request.dump(), keepWaiting) ||
        !wire::send(process_->channel, luminance, keepWaiting)) {
        end();
        out.error = "the code search ended";
        return out;
    }
    readCodes(out, formats, maxText, keepWaiting);
    return out;
}

MediaHelper::CodeSearch MediaHelper::searchCodesInFile(const std::string& path, unsigned formats, std::size_t maxText,
                                                         std::size_t maxBytes, const std::function<bool()>& stopped) {
    CodeSearch out;
    // Measured before anything is read: a file past the bound costs nothing here.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.error = "the picture is no readable file";
        return out;
    }
    if (std::uint64_t(st.st_size) > maxBytes) {
        out.error = "the picture file is over its bound";
        return out;
    }
    if (!start(out.error)) return out;
    const double deadline = now() + limits_.searchSeconds;
    auto keepWaiting = [&] { return !(stopped && stopped()) && now() < deadline; };
    const json request{
        {"op", "codesInFile"}, {"path", foundation::toHex(path)}, {"formats", formats}, {"maxBytes", maxBytes}};
    if (!wire::send(process_->channel, request.dump(), keepWaiting)) {
        end();
        out.error = "the code search ended";
        return out;
    }
    readCodes(out, formats, maxText, keepWaiting);
    return out;
}

// The answer to a code search: the codes, or why the helper refused the picture.
void MediaHelper::readCodes(CodeSearch& out, unsigned formats, std::size_t maxText,
                            const std::function<bool()>& keepWaiting) {
    std::string message;
    const wire::Read got = wire::receive(process_->channel, message, wire::kMaxCodesAnswerBytes, keepWaiting);
    if (got != wire::Read::Ok) {
        end();
        out.error = got == wire::Read::Stopped ? "the code search was stopped or ran past its deadline"
                                               : readFailure(got, {});
        return;
    }
    bool wellFormed = false;
    std::string refused;
    try {
        const json answer = json::parse(message);
        if (answer.is_object() && answer.value("done", false) == true && answer.contains("refused") &&
            answer["refused"].is_string()) {
            wellFormed = true;
            refused = "the media helper refused the picture: " + cleanText(answer["refused"].get<std::string>());
        } else if (answer.is_object() && answer.value("done", false) == true && answer.contains("codes") &&
                   answer["codes"].is_array()) {
            wellFormed = true;
            for (const auto& code : answer["codes"]) {
                const auto& format = code.is_object() ? code.value("format", json()) : json();
                const auto& text = code.is_object() ? code.value("text", json()) : json();
                // One format bit of those asked for, and a text in hexadecimal.
                std::optional<std::string> bytes;
                if (format.is_number_unsigned() && text.is_string()) bytes = foundation::fromHex(text.get<std::string>());
                const auto bit = format.is_number_unsigned() ? format.get<std::uint64_t>() : 0;
                if (!bytes || bit == 0 || (bit & (bit - 1)) != 0 || (bit & formats) != bit) {
                    wellFormed = false;
                    break;
                }
                if (bytes->size() <= maxText) out.codes.push_back({unsigned(bit), std::move(*bytes)});
            }
        }
    } catch (const json::exception&) {
        wellFormed = false;
    }
    if (!wellFormed) {
        end();
        out.codes.clear();
        out.error = "the media helper answered out of turn";
        return;
    }
    if (cpuSecondsOf(process_->pid) > limits_.cpuSeconds / 2.0) end();
    if (!refused.empty()) {
        out.error = refused;
        return;
    }
    out.ok = true;
}

MediaHelper::Picture MediaHelper::decodePicture(std::string_view bytes, const graphics::OutsidePictureRequest& request,
                                                const std::atomic<bool>* stop) {
    Picture out;
    if (bytes.empty() || bytes.size() > wire::kMaxPictureBytes || request.maxPixels < 1 ||
        !(request.scale > 0) || !std::isfinite(request.scale)) {
        out.error = "the picture is over the bounds";
        return out;
    }
    if (!start(out.error)) return out;
    const double deadline = now() + limits_.pictureSeconds;
    const auto clamp = [](double v) { return std::isfinite(v) && v > 0 ? std::lround(std::min(v, 32767.0)) : 0L; };
    const json ask{{"op", "picture"},
                   {"box", {clamp(request.box.width), clamp(request.box.height)}},
                   {"cover", request.cover},
                   {"animated", request.animated},
                   {"maxPixels", std::min(request.maxPixels, graphics::Image::kMaxDecodedPixels)}};
    auto keepWaiting = [&] { return !(stop && stop->load()) && now() < deadline; };
    if (!resetPeak(keepWaiting) || !wire::send(process_->channel, ask.dump(), keepWaiting) ||
        !wire::send(process_->channel, bytes, keepWaiting)) {
        end();
        out.error = "the picture did not reach the media helper";
        return out;
    }
    return receivePicture(request, deadline, 0, stop);
}

std::shared_ptr<graphics::Image> MediaHelper::decodePhotoFile(const std::string& path, int pixelSide,
                                                                const std::atomic<bool>* stop) {
    std::string why;
    if (pixelSide < 1 || path.empty() || !start(why)) return nullptr;
    const double deadline = now() + limits_.pictureSeconds;
    const json ask{{"op", "picture"}, {"path", foundation::toHex(path)}, {"side", std::min(pixelSide, 32767)},
                   {"maxPixels", graphics::Image::kMaxDecodedPixels}};
    auto keepWaiting = [&] { return !(stop && stop->load()) && now() < deadline; };
    if (!resetPeak(keepWaiting) || !wire::send(process_->channel, ask.dump())) {
        end();
        return nullptr;
    }
    graphics::OutsidePictureRequest request;
    auto picture = receivePicture(request, deadline, pixelSide, stop);
    return picture.frames.empty() ? nullptr : picture.frames.front().image;
}

bool MediaHelper::resetPeak(const std::function<bool()>& keepWaiting) {
    if (!process_->peakAsked) {
        process_->peakAsked = true;
        if (!wire::send(process_->channel, json{{"op", "peak"}}.dump(), keepWaiting)) return false;
        std::string message;
        int descriptor = -1;
        if (wire::receive(process_->channel, message, wire::kMaxAnswerBytes, keepWaiting, &descriptor) != wire::Read::Ok)
            return false;
        const json answer = json::parse(message, nullptr, false);
        // Only the helper's own record of its memory is written to, nothing else it might hand over.
        struct statfs fs {};
        const bool usable = descriptor >= 0 && ::fstatfs(descriptor, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC &&
                            (::fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_WRONLY;
        if (usable) {
            process_->peakReset = descriptor;
        } else if (descriptor >= 0) {
            ::close(descriptor);
        }
        if (!answer.is_object() || answer.value("done", false) != true) return false;
    }
    if (process_->peakReset >= 0 && ::write(process_->peakReset, "5", 1) != 1) {
        ::close(process_->peakReset);
        process_->peakReset = -1;
    }
    return true;
}

namespace {

// The pixels of a frame, taken straight from the channel: nothing is filled first, and
// the surface is made on them. Freed with the surface.
const cairo_user_data_key_t kOwnPixels{};

cairo_surface_t* surfaceOn(unsigned char* pixels, int width, int height, bool opaque) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(pixels, opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                             width, height, width * 4);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &kOwnPixels, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        std::free(pixels);
        return nullptr;
    }
    return s;
}

// Premultiplied: no colour above its alpha, whatever the helper sent. Read a block at a
// time (a fixed length, which the compiler turns into vector code) and written only where
// a block holds a pixel that breaks the rule (and in the short last block).
constexpr std::size_t kBlock = 1024;

bool colourOverAlpha(const std::uint32_t* p) {
    std::uint32_t over = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const std::uint32_t v = p[i], a = v >> 24;
        over |= std::uint32_t(((v >> 16) & 255) > a) | std::uint32_t(((v >> 8) & 255) > a) |
                std::uint32_t((v & 255) > a);
    }
    return over != 0;
}

void holdColoursToAlpha(std::uint32_t* pixels, std::size_t count) {
    for (std::size_t at = 0; at < count; at += kBlock) {
        const std::size_t n = std::min(kBlock, count - at);
        std::uint32_t* p = pixels + at;
        if (n == kBlock && !colourOverAlpha(p)) continue;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t v = p[i], a = v >> 24;
            p[i] = (a << 24) | (std::min((v >> 16) & 255, a) << 16) | (std::min((v >> 8) & 255, a) << 8) |
                   std::min(v & 255, a);
        }
    }
}

// What one picture's request runs past, if anything: its stop, its time budget, or the
// memory budget by the helper's peak since it began (or, with no reset, its lifetime's)
// with what the helpers sharing the budget hold, looked at every 50 ms and when asked.
struct BudgetWatch {
    int pid;
    const MediaHelper::Limits& limits;
    double deadline;
    const std::atomic<bool>* stop;
    const char* what;  // "picture", "photo"
    std::string over;
    double lastLook = 0;

    bool overMemory() {
        const std::uint64_t elsewhere = limits.residentElsewhere ? limits.residentElsewhere() : 0;
        if (over.empty() && residentPeakOf(pid) + elsewhere > limits.pictureResidentBytes)
            over = std::string("the ") + what + " ran past its memory budget";
        return !over.empty();
    }
    bool keepWaiting() {
        const double t = now();
        if (stop && stop->load()) {
            over = "stopped";
        } else if (t >= deadline) {
            over = std::string("the ") + what + " ran past its time budget";
        } else if (t - lastLook >= 0.05) {
            lastLook = t;
            overMemory();
        }
        return over.empty();
    }
};

}  // namespace

MediaHelper::Picture MediaHelper::receivePicture(const graphics::OutsidePictureRequest& request, double deadline,
                                                 int side, const std::atomic<bool>* stop) {
    Picture out;
    BudgetWatch watch{process_->pid, limits_, deadline, stop, "picture"};
    const std::string& over = watch.over;
    auto overMemory = [&] { return watch.overMemory(); };
    auto keepWaiting = [&] { return watch.keepWaiting(); };
    auto refuse = [&](const std::string& why) {
        // Killing the helper is what stops the work; the next picture starts a new one.
        end();
        out.frames.clear();
        out.error = over.empty() ? why : over;
        return out;
    };
    std::string message;
    const wire::Read got = wire::receive(process_->channel, message, wire::kMaxPictureAnswerBytes, keepWaiting);
    if (got != wire::Read::Ok) return refuse(readFailure(got, over));

    struct Shape {
        int width, height;
        bool opaque;
        double delay;
    };
    std::vector<Shape> shapes;
    bool ok = false, wellFormed = false;
    double shrink = 1;
    try {
        const json answer = json::parse(message);
        if (answer.is_object() && answer.value("done", false) == true && answer.contains("ok") &&
            answer["ok"].is_boolean() && answer.contains("frames") && answer["frames"].is_array() &&
            answer.contains("shrink") && answer["shrink"].is_number()) {
            ok = answer["ok"].get<bool>();
            shrink = answer["shrink"].get<double>();
            const auto& frames = answer["frames"];
            wellFormed = std::isfinite(shrink) && shrink > 0 && shrink <= 1 &&
                         frames.size() <= std::size_t(request.animated ? graphics::Image::kMaxGifFrames : 1) &&
                         ok == !frames.empty();
            long long total = 0;
            for (const auto& f : frames) {
                if (!wellFormed) break;
                const auto& w = f.is_object() ? f.value("width", json()) : json();
                const auto& h = f.is_object() ? f.value("height", json()) : json();
                const auto& delay = f.is_object() ? f.value("delay", json()) : json();
                const auto& opaque = f.is_object() ? f.value("opaque", json()) : json();
                wellFormed = w.is_number_integer() && h.is_number_integer() && delay.is_number() && opaque.is_boolean() &&
                             withinRequest(w.get<long long>(), h.get<long long>(), request, side) &&
                             shrinkFits(w.get<long long>(), h.get<long long>(), shrink);
                if (!wellFormed) break;
                const double d = delay.get<double>();
                wellFormed = std::isfinite(d) && d >= 0 && d <= 3600;
                total += w.get<long long>() * h.get<long long>();
                // The frames stop once past the animation's bound: one frame may cross it.
                wellFormed = wellFormed && total <= graphics::Image::kMaxAnimationPixels + request.maxPixels;
                shapes.push_back({int(w.get<long long>()), int(h.get<long long>()), opaque.get<bool>(), d});
            }
        }
    } catch (const json::exception&) {
        wellFormed = false;
    }
    if (!wellFormed) return refuse("the media helper answered out of turn");
    // A peak between two looks, or in the last moment of the decode, still counts.
    if (overMemory()) return refuse(over);
    if (!ok) {
        if (cpuSecondsOf(process_->pid) > limits_.cpuSeconds / 2.0) end();
        out.error = "the picture does not decode";
        return out;
    }
    for (const auto& shape : shapes) {
        const std::size_t size = std::size_t(shape.width) * std::size_t(shape.height) * 4;
        auto* pixels = static_cast<unsigned char*>(std::malloc(size));
        if (!pixels) return refuse("no memory for the picture");
        const wire::Read read = wire::receiveInto(process_->channel, reinterpret_cast<char*>(pixels), size, keepWaiting);
        if (read != wire::Read::Ok) {
            std::free(pixels);
            return refuse(readFailure(read, over));
        }
        if (!shape.opaque) holdColoursToAlpha(reinterpret_cast<std::uint32_t*>(pixels), size / 4);
        cairo_surface_t* s = surfaceOn(pixels, shape.width, shape.height, shape.opaque);
        if (!s) return refuse("no memory for the picture");
        out.frames.push_back({graphics::imageFromSurface(s, request.scale * shrink, shape.opaque), shape.delay});
    }
    if (overMemory()) return refuse(over);
    if (cpuSecondsOf(process_->pid) > limits_.cpuSeconds / 2.0) end();
    return out;
}

MediaHelper::Jpeg MediaHelper::jpegFromHeif(std::string_view bytes, const std::atomic<bool>* stop) {
    Jpeg out;
    if (bytes.empty() || bytes.size() > kMaxPhotoFileBytes) {
        out.error = "the photo is over the bounds";
        return out;
    }
    if (!start(out.error)) return out;
    BudgetWatch watch{process_->pid, limits_, now() + limits_.pictureSeconds, stop, "photo"};
    const std::string& over = watch.over;
    auto overMemory = [&] { return watch.overMemory(); };
    auto keepWaiting = [&] { return watch.keepWaiting(); };
    auto refuse = [&](const std::string& why) {
        end();
        out.jpeg.clear();
        out.error = over.empty() ? why : over;
        return out;
    };
    if (!resetPeak(keepWaiting) || !wire::send(process_->channel, json{{"op", "jpeg"}}.dump(), keepWaiting) ||
        !wire::send(process_->channel, bytes, keepWaiting))
        return refuse("the photo did not reach the media helper");
    std::string message;
    if (const wire::Read got = wire::receive(process_->channel, message, wire::kMaxAnswerBytes, keepWaiting);
        got != wire::Read::Ok)
        return refuse(readFailure(got, over));
    std::optional<bool> ok;
    try {
        const json answer = json::parse(message);
        if (answer.is_object() && answer.value("done", false) == true && answer.contains("ok") && answer["ok"].is_boolean())
            ok = answer["ok"].get<bool>();
    } catch (const json::exception&) {
    }
    if (!ok) return refuse("the media helper answered out of turn");
    if (*ok) {
        const wire::Read got = wire::receive(process_->channel, out.jpeg, kMaxPhotoFileBytes, keepWaiting);
        if (got != wire::Read::Ok) return refuse(readFailure(got, over));
        // From its start mark to its end mark: a whole JPEG, whatever else it holds.
        if (out.jpeg.size() < 4 || out.jpeg.compare(0, 3, "\xFF\xD8\xFF") != 0 ||
            out.jpeg.compare(out.jpeg.size() - 2, 2, "\xFF\xD9") != 0)
            return refuse("the media helper's answer is no JPEG");
    } else {
        out.error = "the photo does not decode";
    }
    // A peak between two looks, or in the last moment of the conversion, still counts.
    if (overMemory()) return refuse(over);
    if (cpuSecondsOf(process_->pid) > limits_.cpuSeconds / 2.0) end();
    return out;
}

VideoProbe MediaHelper::probe(const std::string& path, int pixelSide, const std::atomic<bool>* stop) {
    VideoProbe out;
    std::string why;
    if (pixelSide < 1 || !start(why)) return out;
    // The helper's own deadline comes first, so it can still answer.
    const json request{
        {"op", "probe"}, {"path", foundation::toHex(path)}, {"side", pixelSide}, {"seconds", limits_.probeSeconds * 2 / 3}};
    if (!wire::send(process_->channel, request.dump())) {
        end();
        return out;
    }
    const double deadline = now() + limits_.probeSeconds;
    auto keepWaiting = [&] { return !(stop && stop->load()) && now() < deadline; };
    std::string message;
    if (wire::receive(process_->channel, message, wire::kMaxAnswerBytes, keepWaiting) != wire::Read::Ok) {
        end();
        return out;
    }
    int width = 0, height = 0;
    bool wellFormed = false;
    try {
        const json answer = json::parse(message);
        if (answer.is_object() && answer.contains("done") && answer["done"] == true) {
            wellFormed = true;
            if (answer.contains("duration")) {
                const auto& d = answer["duration"];
                const double seconds = d.is_number() ? d.get<double>() : -1;
                if (std::isfinite(seconds) && seconds >= 0 && seconds < 1e7)
                    out.duration = seconds;
                else
                    wellFormed = false;
            }
            if (answer.contains("width") || answer.contains("height")) {
                const auto& w = answer.value("width", json());
                const auto& h = answer.value("height", json());
                wellFormed = wellFormed && w.is_number_integer() && h.is_number_integer();
                if (wellFormed) {
                    const long long lw = w.get<long long>(), lh = h.get<long long>();
                    wellFormed = lw >= 1 && lh >= 1 && lw <= VideoExporter::kMaxSide &&
                                 lh <= VideoExporter::kMaxSide && std::min(lw, lh) <= pixelSide;
                    width = int(lw);
                    height = int(lh);
                }
            }
        }
    } catch (const json::exception&) {
        wellFormed = false;
    }
    if (!wellFormed) {
        end();
        return {};
    }
    if (width == 0) return out;
    std::string pixels;
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (wire::receive(process_->channel, pixels, bytes, keepWaiting) != wire::Read::Ok || pixels.size() != bytes) {
        end();
        return out;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return out;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.data() + std::size_t(y) * width * 4, std::size_t(width) * 4, dst + std::ptrdiff_t(y) * stride);
    cairo_surface_mark_dirty(s);
    out.frame = graphics::imageFromSurface(s, 1, true);
    return out;
}

}  // namespace picker

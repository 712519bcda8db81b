#include "platform/kits/picker/Mp4Check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace picker {

namespace {

std::uint32_t be32(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint16_t be16(std::string_view b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) << 8 | std::uint8_t(b[at + 1]));
}

struct Box {
    std::string_view type;
    std::string_view body;
};

// Calls `each` for the boxes laid end to end in `bytes`; false when one is malformed.
bool forEachBox(std::string_view bytes, const std::function<bool(const Box&)>& each) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) return false;
        std::uint64_t size = be32(bytes, at);
        std::size_t header = 8;
        if (size == 1) {
            if (bytes.size() - at < 16) return false;
            size = std::uint64_t(be32(bytes, at + 8)) << 32 | be32(bytes, at + 12);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        if (size < header || size > bytes.size() - at) return false;
        const Box box{bytes.substr(at + 4, 4), bytes.substr(at + header, std::size_t(size) - header)};
        if (!each(box)) return true;
        at += std::size_t(size);
    }
    return true;
}

std::optional<std::string_view> child(std::string_view bytes, std::string_view type) {
    std::optional<std::string_view> found;
    if (!forEachBox(bytes, [&](const Box& b) {
            if (b.type != type) return true;
            found = b.body;
            return false;
        }))
        return std::nullopt;
    return found;
}

std::optional<std::string_view> path(std::string_view bytes, std::initializer_list<std::string_view> types) {
    std::optional<std::string_view> at = bytes;
    for (auto t : types) {
        if (!at) return std::nullopt;
        at = child(*at, t);
    }
    return at;
}

std::optional<Mp4VideoTrack> videoTrack(std::string_view trak) {
    auto hdlr = path(trak, {"mdia", "hdlr"});
    // Version and flags, a predefined word, then the handler type.
    if (!hdlr || hdlr->size() < 12 || hdlr->substr(8, 4) != "vide") return std::nullopt;
    auto stbl = path(trak, {"mdia", "minf", "stbl"});
    if (!stbl) return std::nullopt;
    auto stsd = child(*stbl, "stsd");
    auto stsz = child(*stbl, "stsz");
    if (!stsd || !stsz || stsd->size() < 8 || stsz->size() < 12) return std::nullopt;
    if (be32(*stsd, 4) == 0) return std::nullopt;
    // The first sample entry: a box whose visual fields put the width at 24 and the height
    // at 26 bytes into its body.
    Mp4VideoTrack track;
    bool entry = false;
    if (!forEachBox(stsd->substr(8), [&](const Box& b) {
            if (b.body.size() >= 28) {
                track.codec = std::string(b.type);
                track.width = be16(b.body, 24);
                track.height = be16(b.body, 26);
                entry = true;
            }
            return false;
        }) ||
        !entry)
        return std::nullopt;
    track.samples = be32(*stsz, 8);
    if (track.samples == 0 || track.width <= 0 || track.height <= 0) return std::nullopt;
    return track;
}

std::optional<Mp4VideoTrack> fromMovie(std::string_view moov) {
    std::optional<Mp4VideoTrack> found;
    if (!forEachBox(moov, [&](const Box& b) {
            if (b.type == "trak") found = videoTrack(b.body);
            return !found;
        }))
        return std::nullopt;
    return found;
}

}  // namespace

std::optional<Mp4VideoTrack> readMp4VideoTrackFromBytes(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.substr(4, 4) != "ftyp") return std::nullopt;
    auto moov = child(bytes, "moov");
    if (!moov || moov->size() > kMaxMovieBytes) return std::nullopt;
    return fromMovie(*moov);
}

std::optional<Mp4VideoTrack> readMp4VideoTrack(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::optional<Mp4VideoTrack> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const std::uint64_t size = std::uint64_t(st.st_size);
        auto readAt = [fd](std::uint64_t at, std::size_t n, std::string& into) {
            into.assign(n, '\0');
            std::size_t got = 0;
            while (got < n) {
                const ssize_t r = ::pread(fd, into.data() + got, n - got, off_t(at + got));
                if (r <= 0) return false;
                got += std::size_t(r);
            }
            return true;
        };
        // Only the box headers at the top level are read, then the movie box whole.
        std::uint64_t at = 0;
        bool first = true;
        std::string head;
        while (at + 8 <= size) {
            if (!readAt(at, std::size_t(std::min<std::uint64_t>(16, size - at)), head)) break;
            std::uint64_t boxSize = be32(head, 0);
            std::uint64_t header = 8;
            if (boxSize == 1) {
                if (head.size() < 16) break;
                boxSize = std::uint64_t(be32(head, 8)) << 32 | be32(head, 12);
                header = 16;
            } else if (boxSize == 0) {
                boxSize = size - at;
            }
            if (boxSize < header || boxSize > size - at) break;
            const std::string_view type = std::string_view(head).substr(4, 4);
            if (first && type != "ftyp") break;
            first = false;
            if (type == "moov") {
                if (boxSize - header > kMaxMovieBytes) break;
                std::string moov;
                if (readAt(at + header, std::size_t(boxSize - header), moov)) out = fromMovie(moov);
                break;
            }
            at += boxSize;
        }
    }
    ::close(fd);
    return out;
}

}  // namespace picker

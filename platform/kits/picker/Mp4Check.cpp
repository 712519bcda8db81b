/*
 * Decides whether an MP4, given as bytes or as a path, carries a usable video track, and returns
 * that track's description. The top-level boxes are walked first, noting each media data box's
 * range and the movie box. The movie's first video track then gives its sample entry and sample
 * tables, and every sample they list must lie inside some media data range. For H.264 entries, the
 * decoder configuration and first sample are also checked: each sequence parameter set in them
 * must give the entry's width and height. Both entry points share check and differ only in how
 * sample bytes are fetched.
 */
#include "platform/kits/picker/Mp4Check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace picker {

namespace {

// Media data boxes a file may have, and top-level boxes looked at in all: a written export
// has one and a handful.
constexpr std::size_t kMaxMediaBoxes = 16;
// A file with kMaxTopBoxes or more top-level boxes, or more than kMaxMediaBoxes media data boxes,
// is refused by both entry points.
constexpr std::size_t kMaxTopBoxes = 4096;

// The caller must ensure four bytes lie at `at`; no bound is checked here.
std::uint32_t be32(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint16_t be16(std::string_view b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) << 8 | std::uint8_t(b[at + 1]));
}
std::uint64_t be64(std::string_view b, std::size_t at) { return std::uint64_t(be32(b, at)) << 32 | be32(b, at + 4); }

// Type and body are views into the bytes walked, valid only while those bytes are.
struct Box {
    std::string_view type;
    std::string_view body;
};

// Calls `each` for the boxes laid end to end in `bytes`; false when one is malformed.
bool forEachBox(std::string_view bytes, const std::function<bool(const Box&)>& each) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Each box needs at least its 8-byte header of size and type.
        if (bytes.size() - at < 8) return false;
        std::uint64_t size = be32(bytes, at);
        std::size_t header = 8;
        // A size of 1 means a 64-bit size follows the type, making the header 16 bytes.
        if (size == 1) {
            if (bytes.size() - at < 16) return false;
            size = be64(bytes, at + 8);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        // A size smaller than its own header, or past the end, is malformed: e.g. size 8 gives an
        // empty body, while size 7 is refused.
        if (size < header || size > bytes.size() - at) return false;
        const Box box{bytes.substr(at + 4, 4), bytes.substr(at + header, std::size_t(size) - header)};
        // A false from `each` stops the walk and still counts as well formed, so only the boxes up
        // to that point have been checked.
        if (!each(box)) return true;
        at += std::size_t(size);
    }
    return true;
}

// Gives the body of the first box of `type`; none when it is absent or when a box before it is
// malformed.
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

// Descends one type per level: e.g. {"mdia", "hdlr"} finds the handler box inside the media box.
// Gives none as soon as a level is missing.
std::optional<std::string_view> path(std::string_view bytes, std::initializer_list<std::string_view> types) {
    std::optional<std::string_view> at = bytes;
    for (auto t : types) {
        if (!at) return std::nullopt;
        at = child(*at, t);
    }
    return at;
}

// Where the media data lies in the file: [begin, end) of each media data box's body.
struct Range {
    // Offsets from the start of the file or byte view; end is one past the last byte.
    std::uint64_t begin, end;
};

// What the movie says of its video track.
struct Described {
    Mp4VideoTrack track;
    std::string_view sizes;   // stsz body
    std::string_view chunks;  // stsc body
    std::string_view offsets; // stco or co64 body
    // True when offsets come from co64, whose entries are 8 bytes instead of stco's 4.
    bool wideOffsets = false;
    // Set only when the first sample entry holds an avcC box.
    std::optional<std::string_view> avcC;
};

// ---- H.264 parameter sets

// The bits of a unit's payload, emulation prevention bytes taken out.
class Bits {
public:
    // Drops each 3 that follows two zeros, so 00 00 03 01 becomes 00 00 01; the zero count
    // restarts after a dropped byte.
    explicit Bits(std::string_view payload) {
        int zeros = 0;
        for (char ch : payload) {
            const auto c = std::uint8_t(ch);
            if (zeros >= 2 && c == 3) {
                zeros = 0;
                continue;
            }
            data_.push_back(char(c));
            zeros = c == 0 ? zeros + 1 : 0;
        }
    }
    // Reads `n` bits, most significant first. Reading past the end marks the reader bad and yields
    // 0, so callers can test bad() once at the end.
    std::uint32_t u(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= data_.size() * 8) {
                bad_ = true;
                return 0;
            }
            v = v << 1 | ((std::uint8_t(data_[pos_ / 8]) >> (7 - pos_ % 8)) & 1u);
            ++pos_;
        }
        return v;
    }
    // Exp-Golomb decoding: count the leading zeros, then read that many more bits. E.g. 00111
    // gives 2 zeros, then 11 = 3, so (4 - 1) + 3 = 6. More than 31 zeros is marked bad.
    std::uint32_t ue() {
        int zeros = 0;
        while (u(1) == 0) {
            if (bad_ || ++zeros > 31) {
                bad_ = true;
                return 0;
            }
        }
        return zeros == 0 ? 0 : ((1u << zeros) - 1) + u(zeros);
    }
    // Maps codes 1, 2, 3, 4 to 1, -1, 2, -2; 0 stays 0.
    std::int64_t se() {
        const std::uint32_t k = ue();
        return k & 1 ? std::int64_t(k / 2) + 1 : -std::int64_t(k / 2);
    }
    bool bad() const { return bad_; }

private:
    std::string data_;
    std::size_t pos_ = 0;
    bool bad_ = false;
};

// The picture size a sequence parameter set unit gives, cropping applied.
std::optional<std::pair<int, int>> pictureSize(std::string_view unit) {
    // The first byte must be a sequence parameter set (type 7) with the forbidden bit clear; the
    // 0x9f mask ignores the two reference bits.
    if (unit.size() < 4 || (std::uint8_t(unit[0]) & 0x9f) != 7) return std::nullopt;
    Bits b(unit.substr(1));
    const std::uint32_t profile = b.u(8);
    b.u(16);  // constraints, level
    b.ue();   // its id
    std::uint32_t chroma = 1, separate = 0;
    // These profiles carry chroma format, bit depths and optional scaling lists before the fields
    // common to all profiles.
    constexpr std::uint32_t kHigh[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHigh), std::end(kHigh), profile) != std::end(kHigh)) {
        chroma = b.ue();
        if (chroma > 3) return std::nullopt;
        if (chroma == 3) separate = b.u(1);
        b.ue();  // bit depths
        b.ue();
        b.u(1);
        if (b.u(1)) {  // scaling lists
            // Lists are walked only to keep the bit position right: 16 deltas for the first six,
            // 64 for the rest. No delta is read once the next scale is 0.
            for (int i = 0; i < (chroma != 3 ? 8 : 12) && !b.bad(); ++i) {
                if (!b.u(1)) continue;
                std::int64_t last = 8, next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64) && !b.bad(); ++j) {
                    if (next != 0) next = ((last + b.se()) % 256 + 256) % 256;
                    if (next != 0) last = next;
                }
            }
        }
    }
    b.ue();  // frame number bits
    const std::uint32_t order = b.ue();
    // The picture order count type decides which fields follow; types above 2 are refused.
    if (order == 0) {
        b.ue();
    } else if (order == 1) {
        b.u(1);
        b.se();
        b.se();
        const std::uint32_t cycle = b.ue();
        // A cycle over 255 is refused, which also bounds the loop below.
        if (cycle > 255) return std::nullopt;
        for (std::uint32_t i = 0; i < cycle && !b.bad(); ++i) b.se();
    } else if (order > 2) {
        return std::nullopt;
    }
    b.ue();  // reference frames
    b.u(1);
    // Width counts 16-pixel macroblocks. Height counts map units, which are macroblock pairs when
    // frames_mbs_only is 0; hence the factor 2 - framesOnly below.
    const std::int64_t widthMbs = std::int64_t(b.ue()) + 1, heightUnits = std::int64_t(b.ue()) + 1;
    const std::uint32_t framesOnly = b.u(1);
    if (!framesOnly) b.u(1);
    b.u(1);
    std::int64_t left = 0, right = 0, top = 0, bottom = 0;
    if (b.u(1)) {
        left = b.ue();
        right = b.ue();
        top = b.ue();
        bottom = b.ue();
    }
    // Capping both counts at 1024 keeps width at most 16384 and height at most 32768 before
    // cropping; any read past the unit's end refuses it.
    if (b.bad() || widthMbs > 1024 || heightUnits > 1024) return std::nullopt;
    const std::uint32_t arrayType = separate ? 0 : chroma;
    // Crop steps follow chroma subsampling: 2 across for 4:2:0 and 4:2:2, 2 down for 4:2:0, and
    // doubled down again for field coding.
    const std::int64_t cropX = arrayType == 0 || arrayType == 3 ? 1 : 2;
    const std::int64_t cropY = (arrayType == 1 ? 2 : 1) * (2 - std::int64_t(framesOnly));
    const std::int64_t width = widthMbs * 16 - cropX * (left + right);
    // E.g. 1920x1080: 120 macroblocks give 1920. 68 map units with frames only give 1088, and a
    // bottom crop of 4 at 4:2:0 removes 2 x 4 = 8 rows, leaving 1080.
    const std::int64_t height = (2 - std::int64_t(framesOnly)) * heightUnits * 16 - cropY * (top + bottom);
    if (width <= 0 || height <= 0) return std::nullopt;
    return std::pair<int, int>{int(width), int(height)};
}

// The decoder configuration: every sequence parameter set gives the entry's size; at least
// one picture parameter set. The unit length size, or 0 when it does not hold.
int checkConfiguration(std::string_view avcC, const Mp4VideoTrack& track) {
    // The configuration version must be 1, with room for the fixed header and the set count.
    if (avcC.size() < 7 || avcC[0] != 1) return 0;
    // The low two bits hold the unit length size less one; a size of 3 is refused, which leaves 1,
    // 2 or 4.
    const int lengthSize = (std::uint8_t(avcC[4]) & 3) + 1;
    if (lengthSize == 3) return 0;
    // The low five bits give the number of sequence parameter sets, each stored as a 16-bit length
    // followed by the unit.
    const int sets = std::uint8_t(avcC[5]) & 0x1f;
    if (sets == 0) return 0;
    std::size_t at = 6;
    for (int i = 0; i < sets; ++i) {
        if (avcC.size() - at < 2) return 0;
        const std::size_t n = be16(avcC, at);
        if (avcC.size() - at - 2 < n) return 0;
        const auto size = pictureSize(avcC.substr(at + 2, n));
        if (!size || size->first != track.width || size->second != track.height) return 0;
        at += 2 + n;
    }
    // The picture parameter set count follows the sequence sets and must be present and nonzero.
    if (at >= avcC.size() || std::uint8_t(avcC[at]) == 0) return 0;
    return lengthSize;
}

// The first sample is a key picture: length-prefixed units filling it exactly, one an IDR
// slice, any sequence parameter set among them of the entry's size.
bool checkFirstSample(std::string_view sample, int lengthSize, const Mp4VideoTrack& track) {
    bool key = false;
    std::size_t at = 0;
    while (at < sample.size()) {
        // Each unit has a big-endian length prefix. Zero, or a length past the sample, refuses the
        // sample, so units must fill it exactly.
        if (sample.size() - at < std::size_t(lengthSize)) return false;
        std::uint64_t n = 0;
        for (int i = 0; i < lengthSize; ++i) n = n << 8 | std::uint8_t(sample[at + std::size_t(i)]);
        at += std::size_t(lengthSize);
        if (n == 0 || n > sample.size() - at) return false;
        const std::string_view unit = sample.substr(at, std::size_t(n));
        if (std::uint8_t(unit[0]) & 0x80) return false;
        const int type = std::uint8_t(unit[0]) & 0x1f;
        // Type 5 is an IDR slice, type 7 a sequence parameter set.
        if (type == 5) key = true;
        if (type == 7) {
            const auto size = pictureSize(unit);
            if (!size || size->first != track.width || size->second != track.height) return false;
        }
        at += std::size_t(n);
    }
    return key;
}

// ---- Boxes

std::optional<Described> videoTrack(std::string_view trak) {
    // A track whose handler is not video gives none, and fromMovie moves on to the next track.
    auto hdlr = path(trak, {"mdia", "hdlr"});
    // Version and flags, a predefined word, then the handler type.
    if (!hdlr || hdlr->size() < 12 || hdlr->substr(8, 4) != "vide") return std::nullopt;
    auto stbl = path(trak, {"mdia", "minf", "stbl"});
    if (!stbl) return std::nullopt;
    auto stsd = child(*stbl, "stsd");
    auto stsz = child(*stbl, "stsz");
    auto stsc = child(*stbl, "stsc");
    auto stco = child(*stbl, "stco");
    // co64 is looked for only without stco, so stco wins when both are present.
    auto co64 = stco ? std::nullopt : child(*stbl, "co64");
    // These minimum sizes cover the fixed fields read below: stsd's entry count, stsz's uniform
    // size and count, and stsc's run count.
    if (!stsd || !stsz || !stsc || !(stco || co64) || stsd->size() < 8 || stsz->size() < 12 || stsc->size() < 8)
        return std::nullopt;
    if (be32(*stsd, 4) == 0) return std::nullopt;
    // The first sample entry: a box whose visual fields put the width at 24 and the height
    // at 26 bytes into its body, and its own boxes after 78.
    Described d;
    bool entry = false;
    if (!forEachBox(stsd->substr(8), [&](const Box& b) {
            // Only the first entry is looked at, since the callback always returns false. One
            // shorter than 78 bytes leaves `entry` unset and the track refused.
            if (b.body.size() >= 78) {
                d.track.codec = std::string(b.type);
                d.track.width = be16(b.body, 24);
                d.track.height = be16(b.body, 26);
                d.avcC = child(b.body.substr(78), "avcC");
                entry = true;
            }
            return false;
        }) ||
        !entry)
        return std::nullopt;
    // The sample count is read from stsz; a track with no samples is refused.
    d.track.samples = be32(*stsz, 8);
    if (d.track.samples == 0 || d.track.width <= 0 || d.track.height <= 0) return std::nullopt;
    d.sizes = *stsz;
    d.chunks = *stsc;
    d.offsets = stco ? *stco : *co64;
    d.wideOffsets = !stco;
    // The offset table must hold at least its version, flags and count.
    if (d.offsets.size() < 8) return std::nullopt;
    return d;
}

std::optional<Described> fromMovie(std::string_view moov) {
    std::optional<Described> found;
    if (!forEachBox(moov, [&](const Box& b) {
            if (b.type == "trak") found = videoTrack(b.body);
            // Stops at the first trak that videoTrack accepts; a malformed box in the movie before
            // that refuses the whole movie.
            return !found;
        }))
        return std::nullopt;
    return found;
}

// Walks the sample tables: every sample lies inside the media data. The first sample's
// offset and size, or none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> placeSamples(const Described& d,
                                                                    const std::vector<Range>& media) {
    // A uniform size of 0 means sizes are listed from byte 12, and the list must hold at least
    // `count` entries.
    const std::uint32_t uniform = be32(d.sizes, 4), count = d.track.samples;
    if (uniform == 0 && (d.sizes.size() - 12) / 4 < count) return std::nullopt;
    const std::size_t offsetSize = d.wideOffsets ? 8 : 4;
    const std::uint32_t chunkCount = be32(d.offsets, 4);
    if ((d.offsets.size() - 8) / offsetSize < chunkCount) return std::nullopt;
    const std::uint32_t runs = be32(d.chunks, 4);
    // Each stsc run is 12 bytes (first chunk, samples per chunk, description index); the first run
    // must start at chunk 1.
    if (runs == 0 || (d.chunks.size() - 8) / 12 < runs || be32(d.chunks, 8) != 1) return std::nullopt;
    // Written so that `at + size` is never formed and cannot wrap: the sample must start inside a
    // range and its size must fit before the range's end.
    auto inside = [&](std::uint64_t at, std::uint64_t size) {
        return std::any_of(media.begin(), media.end(), [&](const Range& r) {
            return at >= r.begin && at <= r.end && size <= r.end - at;
        });
    };
    std::optional<std::pair<std::uint64_t, std::uint64_t>> first;
    std::uint32_t sample = 0;
    std::size_t run = 0;
    // A run applies from its first chunk until the next run's first chunk. E.g. runs (1, 2) and
    // (3, 1) over four chunks place 2, 2, 1 and 1 samples.
    for (std::uint32_t chunk = 1; chunk <= chunkCount && sample < count; ++chunk) {
        while (run + 1 < runs && be32(d.chunks, 8 + 12 * (run + 1)) <= chunk) ++run;
        const std::uint32_t perChunk = be32(d.chunks, 8 + 12 * run + 4);
        // A chunk's samples lie back to back from its offset.
        std::uint64_t at = d.wideOffsets ? be64(d.offsets, 8 + 8 * std::size_t(chunk - 1))
                                         : be32(d.offsets, 8 + 4 * std::size_t(chunk - 1));
        for (std::uint32_t k = 0; k < perChunk && sample < count; ++k, ++sample) {
            const std::uint64_t size = uniform ? uniform : be32(d.sizes, 12 + 4 * std::size_t(sample));
            if (size == 0 || !inside(at, size)) return std::nullopt;
            if (!first) first = std::pair{at, size};
            at += size;
        }
    }
    // Running out of chunks before every sample is placed also refuses the track.
    if (sample < count) return std::nullopt;
    return first;
}

// The checks after the movie box: samples in the media data, and for H.264 the parameter
// sets and the first picture. `readSample` gives bytes of the file.
std::optional<Mp4VideoTrack> check(const Described& d, const std::vector<Range>& media,
                                   const std::function<bool(std::uint64_t, std::size_t, std::string&)>& readSample) {
    const auto first = placeSamples(d, media);
    if (!first) return std::nullopt;
    // Codecs other than avc1 pass on the placement check alone.
    if (d.track.codec != "avc1") return d.track;
    // The first sample is read whole, so its size is bounded before the read.
    if (!d.avcC || first->second > kMaxFirstSampleBytes) return std::nullopt;
    const int lengthSize = checkConfiguration(*d.avcC, d.track);
    std::string sample;
    if (!lengthSize || !readSample(first->first, std::size_t(first->second), sample) ||
        !checkFirstSample(sample, lengthSize, d.track))
        return std::nullopt;
    return d.track;
}

}  // namespace

std::optional<Mp4VideoTrack> readMp4VideoTrackFromBytes(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.substr(4, 4) != "ftyp") return std::nullopt;
    std::vector<Range> media;
    std::optional<std::string_view> moov;
    std::size_t boxes = 0;
    if (!forEachBox(bytes,
                    [&](const Box& b) {
                        if (b.type == "mdat") {
                            // Offsets are taken relative to `bytes`, so they compare directly with
                            // the chunk offsets in the tables.
                            const auto begin = std::uint64_t(b.body.data() - bytes.data());
                            media.push_back({begin, begin + b.body.size()});
                        }
                        if (b.type == "moov" && !moov) moov = b.body;
                        // The walk stops at the kMaxTopBoxes-th box, and the test below then
                        // refuses the file.
                        return ++boxes < kMaxTopBoxes;
                    }) ||
        boxes >= kMaxTopBoxes || media.size() > kMaxMediaBoxes || !moov || moov->size() > kMaxMovieBytes)
        return std::nullopt;
    const auto d = fromMovie(*moov);
    if (!d) return std::nullopt;
    return check(*d, media, [&](std::uint64_t at, std::size_t n, std::string& into) {
        // Bounds are checked without forming `at + n`, so neither can wrap.
        if (at > bytes.size() || n > bytes.size() - at) return false;
        into.assign(bytes.substr(std::size_t(at), n));
        return true;
    });
}

std::optional<Mp4VideoTrack> readMp4VideoTrack(const std::string& file) {
    // O_NOFOLLOW refuses a path whose last component is a symbolic link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::optional<Mp4VideoTrack> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const std::uint64_t size = std::uint64_t(st.st_size);
        // Reads exactly `n` bytes at `at`. A range past the size measured at open, or a short or
        // failed read, gives false.
        auto readAt = [fd, size](std::uint64_t at, std::size_t n, std::string& into) {
            if (at > size || n > size - at) return false;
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
        std::size_t boxes = 0;
        bool whole = false;
        std::vector<Range> media;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> moovAt;  // body offset and size
        std::string head;
        // Reads at most 16 header bytes per box and skips the bodies. `whole` is set only when the
        // boxes end exactly at the file's end, so a bad tail or too many boxes leaves the file
        // refused.
        while (boxes++ < kMaxTopBoxes) {
            if (at == size) {
                whole = true;
                break;
            }
            // Near the end fewer than 16 bytes are read, which is why a 64-bit size first checks
            // head.size().
            if (size - at < 8 || !readAt(at, std::size_t(std::min<std::uint64_t>(16, size - at)), head)) break;
            std::uint64_t boxSize = be32(head, 0);
            std::uint64_t header = 8;
            if (boxSize == 1) {
                if (head.size() < 16) break;
                boxSize = be64(head, 8);
                header = 16;
            } else if (boxSize == 0) {
                boxSize = size - at;
            }
            if (boxSize < header || boxSize > size - at) break;
            const std::string_view type = std::string_view(head).substr(4, 4);
            if (at == 0 && type != "ftyp") break;
            // Media ranges are absolute file offsets of each body: [at + header, at + boxSize).
            if (type == "mdat") media.push_back({at + header, at + boxSize});
            if (type == "moov" && !moovAt) moovAt = std::pair{at + header, boxSize - header};
            at += boxSize;
        }
        std::string moov;
        // The movie box must also fit within kMaxMovieBytes before it is read into memory.
        if (whole && moovAt && media.size() <= kMaxMediaBoxes && moovAt->second <= kMaxMovieBytes &&
            readAt(moovAt->first, std::size_t(moovAt->second), moov)) {
            if (const auto d = fromMovie(moov)) out = check(*d, media, readAt);
        }
    }
    ::close(fd);
    return out;
}

}  // namespace picker

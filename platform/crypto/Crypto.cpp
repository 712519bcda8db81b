/*
 * Hex digests of bytes and of a file, random UUIDs and base64 decoding. Each digest is one GLib
 * checksum owned by a unique_ptr that frees it. It is fed through feedChecksum in parts of at most
 * 1 GiB and read back as lower-case hex. That text is copied into the returned std::string before
 * the checksum is freed.
 */
#include "platform/crypto/Crypto.h"

#include <glib.h>
#include <uuid/uuid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/crypto/ChecksumFeed.h"

namespace crypto {
namespace {

struct ChecksumDeleter {
    void operator()(GChecksum* sum) const { g_checksum_free(sum); }
};
using Checksum = std::unique_ptr<GChecksum, ChecksumDeleter>;

// GLib's digests rather than libcrypto's: the client needs only MD5 and SHA-1, and
// libcrypto, loaded and relocated at every start for them, is the largest library it loads.
Checksum startDigest(GChecksumType type) {
    Checksum sum(g_checksum_new(type));
    if (!sum) throw std::runtime_error("digest init failed");
    return sum;
}

std::string digestHex(GChecksumType type, std::string_view bytes) {
    auto sum = startDigest(type);
    feedChecksum(sum.get(), bytes);
    return g_checksum_get_string(sum.get());
}

}  // namespace

std::string md5Hex(std::string_view bytes) { return digestHex(G_CHECKSUM_MD5, bytes); }

std::string sha1Hex(std::string_view bytes) { return digestHex(G_CHECKSUM_SHA1, bytes); }

std::optional<std::string> md5HexOfFile(const std::string& path, std::size_t chunkSize) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        // Closes the descriptor on every return below, the early ones included.
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // A folder or a device is not a file whose content can be digested.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // A zero chunk size would make read return 0 at once and digest nothing, so it falls back to 1
    // MiB.
    if (chunkSize == 0) chunkSize = 1 << 20;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto sum = startDigest(G_CHECKSUM_MD5);
    std::vector<char> buffer(chunkSize);
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // Only an interrupted read is retried; any other error gives none rather than the
            // digest of part of the file.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        feedChecksum(sum.get(), {buffer.data(), static_cast<std::size_t>(got)});
    }
    return g_checksum_get_string(sum.get());
}

std::string uuidV4() {
    uuid_t id;
    uuid_generate_random(id);
    // Room for the 36 characters and the closing NUL.
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

std::optional<std::string> base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') { padding = true; continue; }
        else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        else return std::nullopt;
        // After an "=", only more "=" or white space may follow.
        if (padding) return std::nullopt;
        buffer = (buffer << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bytes leave the top of the bit buffer once 8 bits are in. "TWE=" gives 19, 22 and 4,
            // so "M" (0x4D) comes out after 12 bits and "a" (0x61) after 18, and the last 2 bits
            // are dropped.
            out.push_back(char((buffer >> bits) & 0xff));
        }
    }
    return out;
}

}  // namespace crypto

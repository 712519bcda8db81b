#include "platform/crypto/Md5Digest.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

namespace crypto {

struct Md5Digest::Impl {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_MD5);
    ~Impl() {
        if (sum) g_checksum_free(sum);
    }
};

// A failure here means GLib itself is broken, which no caller can handle.
Md5Digest::Md5Digest() : impl_(std::make_unique<Impl>()) {
    if (!impl_->sum) throw std::runtime_error("digest init failed");
}

Md5Digest::~Md5Digest() = default;

void Md5Digest::update(std::string_view bytes) {
    // GLib takes a signed length per call; a negative one would mean a C string.
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const std::size_t part = std::min<std::size_t>(size, std::size_t(1) << 30);
        g_checksum_update(impl_->sum, reinterpret_cast<const guchar*>(data), static_cast<gssize>(part));
        data += part;
        size -= part;
    }
}

std::string Md5Digest::finishHex() { return g_checksum_get_string(impl_->sum); }

}  // namespace crypto

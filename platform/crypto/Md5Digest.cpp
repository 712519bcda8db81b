#include "platform/crypto/Md5Digest.h"

#include <glib.h>

#include <stdexcept>

#include "platform/crypto/ChecksumFeed.h"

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

void Md5Digest::update(std::string_view bytes) { feedChecksum(impl_->sum, bytes); }

std::string Md5Digest::finishHex() { return g_checksum_get_string(impl_->sum); }

}  // namespace crypto

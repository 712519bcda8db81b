#include "platform/crypto/Md5Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace crypto {

struct Md5Digest::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

// Failures here mean libcrypto itself is broken, which no caller can handle.
Md5Digest::Md5Digest() : impl_(std::make_unique<Impl>()) {
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("digest init failed");
    }
}

Md5Digest::~Md5Digest() = default;

void Md5Digest::update(std::string_view bytes) {
    if (EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) != 1) throw std::runtime_error("digest update failed");
}

std::string Md5Digest::finishHex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, out, &length) != 1) throw std::runtime_error("digest final failed");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex.push_back(digits[out[i] >> 4]);
        hex.push_back(digits[out[i] & 0x0f]);
    }
    return hex;
}

}  // namespace crypto

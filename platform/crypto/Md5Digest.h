#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace crypto {

// MD5 fed piece by piece, for content that is hashed while it is written elsewhere, so
// it is read once.
class Md5Digest {
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    void update(std::string_view bytes);
    // 32 lower-case hexadecimal digits; the digest takes no more input after this.
    std::string finishHex();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace crypto

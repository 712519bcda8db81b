#pragma once

// Inside the crypto library only: feeding bytes to one of GLib's checksums.

#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace crypto {

inline void feedChecksum(GChecksum* sum, std::string_view bytes) {
    // GLib takes a signed length per call; a negative one would mean a C string.
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const std::size_t part = std::min<std::size_t>(size, std::size_t(1) << 30);
        g_checksum_update(sum, reinterpret_cast<const guchar*>(data), static_cast<gssize>(part));
        data += part;
        size -= part;
    }
}

}  // namespace crypto

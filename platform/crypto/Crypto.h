#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace crypto {

// Digests of bytes as lower-case hexadecimal text, two digits per byte.
std::string md5Hex(std::string_view bytes);
std::string sha1Hex(std::string_view bytes);

// MD5 of a file's content, read in chunks so large videos never sit in memory whole.
// None when the file cannot be opened or read.
std::optional<std::string> md5HexOfFile(const std::string& path, std::size_t chunkSize = 1 << 20);

// A random (version 4) UUID in the upper-case 36-character form, e.g.
// "1B4E28BA-2FA1-41D2-883F-0016D3CCA427".
std::string uuidV4();

// Standard base64 (padding optional, white space skipped); none for any other character.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace crypto

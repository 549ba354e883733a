/*
 * Hashes a byte string with Nettle's SHA-256 in a single update and spells the 32-byte digest as
 * 64 lowercase hexadecimal characters.
 */
#include "io/Digest.h"

#include <nettle/sha2.h>

#include <cstdint>

std::string sha256Hex(const std::string& bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        // High nibble first: byte 0xa7 gives "a7".
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// CRC-32 of a byte range.
std::uint32_t crc32Of(const char* data, std::size_t size);

// Writes `bytes` to `path` under a temporary name in the same directory, syncs
// it and renames it into place, so the file is either the old one or the new
// one, never a part. A failure raises ConfigError naming the file (status 1).
void writeFileDurably(const std::string& path, const std::vector<char>& bytes);

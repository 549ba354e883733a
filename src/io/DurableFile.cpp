/*
 * Writes a file so that its path holds either the old content or the complete new one. The bytes
 * go to a freshly created temporary beside the file, are synced, and are renamed into place. A
 * failure after the temporary exists removes it and raises ConfigError with status 1. A CRC-32
 * helper over Boost serves callers that check byte ranges.
 */
#include "io/DurableFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <boost/crc.hpp>

#include "numerics/ConfigError.h"

namespace {
[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
    throw ConfigError(path, "Error, cannot " + what + " " + path + ": " + std::strerror(error), 1);
}
}  // namespace

std::uint32_t crc32Of(const char* data, std::size_t size) {
    boost::crc_32_type crc;
    crc.process_bytes(data, size);
    return crc.checksum();
}

void writeFileDurably(const std::string& path, const std::vector<char>& bytes) {
    const std::string temporary = path + ".tmp";
    // Made new, never opened through whatever a killed run or anyone else
    // left under the temporary name.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        fail(temporary, "remove", errno);
    }
    // O_EXCL with O_NOFOLLOW fails on anything that reappeared under the name since the unlink, a
    // link included, so the bytes never go through it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail(temporary, "create", errno);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            fail(temporary, "write", error);
        }
        written += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so a crash cannot leave the final name on unwritten data.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(temporary, "write", error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(temporary, "close", error);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(path, "rename " + temporary + " to", error);
    }
}

/*
 * Reads files from directories others may write into, and takes nothing but a regular file reached
 * without a link. Every open goes through openOrMissing, which opens without blocking, checks the
 * type with fstat on the opened descriptor, and reports a missing file apart from other failures.
 * The public readers differ only in whether absence raises or returns false. Errors raise
 * ConfigError with status 1. The lstat predicates test a path without following a final link.
 */
#include "io/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "numerics/ConfigError.h"

namespace {
int openOrMissing(const std::string& path, bool& missing) {
    missing = false;
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            missing = true;
            return -1;
        }
        // O_NOFOLLOW makes a link in the last part fail with ELOOP, which is reported in words
        // rather than as a loop.
        const std::string reason = errno == ELOOP ? "a link, which is not followed" : std::strerror(errno);
        throw ConfigError(path, "Error reading " + path + ": " + reason, 1);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ConfigError(path, "Error reading " + path + ": not a regular file", 1);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
}  // namespace

int openRegularFile(const std::string& path) {
    bool missing = false;
    const int fd = openOrMissing(path, missing);
    if (missing) {
        throw ConfigError(path, "Error reading " + path + ": no such file", 1);
    }
    return fd;
}

bool readRegularFileIfPresent(const std::string& path, std::string& content) {
    bool missing = false;
    const int fd = openOrMissing(path, missing);
    content.clear();
    if (missing) {
        return false;
    }
    char buffer[65536];
    for (;;) {
        // Reads 64 KiB at a time until end of file. An interrupted read is retried; any other
        // error closes the descriptor and raises.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int reason = errno;
            ::close(fd);
            throw ConfigError(path, "Error reading " + path + ": " + std::strerror(reason), 1);
        }
    }
    ::close(fd);
    return true;
}

std::string readRegularFile(const std::string& path) {
    std::string content;
    if (!readRegularFileIfPresent(path, content)) {
        throw ConfigError(path, "Error reading " + path + ": no such file", 1);
    }
    return content;
}

bool isPlainDirectory(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isPlainFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

#include "io/CheckedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "numerics/ConfigError.h"

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

void throwFileError(const std::string& path, int errorNumber) {
    throw ConfigError(path, path + ": " + std::strerror(errorNumber), 1);
}

CheckedFileBuffer::CheckedFileBuffer(const std::string& path, bool append, const std::string& reported)
    : path_(reported.empty() ? path : reported), buffer_(kBufferSize) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    do {
        fd_ = ::open(path.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        throwFileError(path_, errno);
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

CheckedFileBuffer::~CheckedFileBuffer() {
    // Reached with data only when an error is already on its way; a second
    // report would hide the first.
    if (fd_ >= 0) {
        try {
            flushChecked();
        } catch (...) {
        }
        ::close(fd_);
    }
}

void CheckedFileBuffer::writeAll(const char* data, std::size_t size) {
    if (fd_ < 0) {
        throwFileError(path_, EBADF);
    }
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError(path_, errno);
        }
        if (written == 0) {
            throwFileError(path_, EIO);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void CheckedFileBuffer::flushChecked() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    if (pending > 0) {
        // Reset first: after a failure the bytes are not offered again.
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        writeAll(buffer_.data(), pending);
    }
}

void CheckedFileBuffer::closeChecked() {
    if (fd_ < 0) {
        return;
    }
    flushChecked();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        throwFileError(path_, errno);
    }
}

CheckedFileBuffer::int_type CheckedFileBuffer::overflow(int_type ch) {
    flushChecked();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

std::streamsize CheckedFileBuffer::xsputn(const char* s, std::streamsize n) {
    const std::streamsize room = epptr() - pptr();
    if (n <= room) {
        std::memcpy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    flushChecked();
    if (static_cast<std::size_t>(n) >= buffer_.size()) {
        writeAll(s, static_cast<std::size_t>(n));
    } else {
        std::memcpy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
    }
    return n;
}

int CheckedFileBuffer::sync() {
    flushChecked();
    return 0;
}

CheckedOutputFile::CheckedOutputFile(const std::string& path, bool append)
    : std::ostream(nullptr), buffer_(new CheckedFileBuffer(path, append)) {
    rdbuf(buffer_.get());
    exceptions(std::ios::badbit);
}

// The base stream never touches its buffer when destroyed, so the buffer
// may go first.
CheckedOutputFile::~CheckedOutputFile() = default;

AtomicOutputFile::AtomicOutputFile(const std::string& path)
    : std::ostream(nullptr), path_(path), temporary_(path + ".tmp"), buffer_(new CheckedFileBuffer(temporary_, false, path)) {
    rdbuf(buffer_.get());
    exceptions(std::ios::badbit);
}

AtomicOutputFile::~AtomicOutputFile() {
    if (!committed_) {
        buffer_.reset();
        std::remove(temporary_.c_str());
    }
}

void AtomicOutputFile::commit() {
    buffer_->closeChecked();
    renameChecked(temporary_, path_);
    committed_ = true;
}

void writeFileAtomically(const std::string& path, const std::string& bytes) {
    AtomicOutputFile out(path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.commit();
}

std::string readWholeFile(const std::string& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throwFileError(path, errno != 0 ? errno : ENOENT);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        throwFileError(path, errno != 0 ? errno : EIO);
    }
    return bytes.str();
}

void renameChecked(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        std::remove(from.c_str());
        throwFileError(to, error);
    }
}

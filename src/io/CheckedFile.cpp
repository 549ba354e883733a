/*
 * Opens, writes and reads files so that every failure is raised as a ConfigError naming the file,
 * never left as a quiet stream state. CheckedFileBuffer buffers output for a raw descriptor in 64
 * KiB and writes through write(2), retrying interrupted calls. CheckedOutputFile and
 * AtomicOutputFile put such a buffer under an ostream whose badbit exceptions let the buffer's
 * errors reach the caller. Files inside an output directory are reached from a base descriptor by
 * walking a plain relative name one directory at a time without following links. AtomicOutputFile
 * writes to leaf.tmp beside the target and, on commit, closes and renames it into place. Reading
 * takes only regular files up to a size limit.
 */
#include "io/CheckedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "numerics/ConfigError.h"

namespace {
// 65536 bytes per output buffer; a write of at least this size bypasses the buffer in xsputn.
constexpr std::size_t kBufferSize = 1 << 16;
}

// Write errors end with status 1; readRegularFile's refusals use 255 instead.
void throwFileError(const std::string& path, int errorNumber) {
    throw ConfigError(path, path + ": " + std::strerror(errorNumber), 1);
}

namespace {
// The mode 0666 matters only when flags hold O_CREAT, and the process umask still applies to it.
int openAt(int parent, const std::string& name, int flags) {
    int fd;
    do {
        fd = ::openat(parent, name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The directory `path` is in and the name in it, for files given by path.
int openParentOf(const std::string& path, const std::string& reported, std::string& leaf) {
    // For "out/a.nc" the parent is "out" and leaf "a.nc"; for "a.nc" the parent is "."; for
    // "/a.nc" it is "/".
    const std::size_t slash = path.find_last_of('/');
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = openAt(AT_FDCWD, parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throwFileError(reported, errno);
    }
    return fd;
}

// Opens `leaf` in `parent` for writing without following a link there. A
// link or special file in the way of a file written from the start is
// replaced; one in the way of a file appended to is refused.
int openLeafForWriting(int parent, const std::string& leaf, bool append, const std::string& reported) {
    // O_NOFOLLOW makes a link at the leaf fail with ELOOP, and O_NONBLOCK makes a FIFO without a
    // reader fail with ENXIO instead of blocking the run.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    for (int attempt = 0;; ++attempt) {
        int fd = openAt(parent, leaf, flags);
        int error = errno;
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) != 0) {
                error = errno;
                ::close(fd);
                throwFileError(reported, error);
            }
            if (S_ISREG(st.st_mode)) {
                ::fcntl(fd, F_SETFL, append ? O_APPEND : 0);
                return fd;
            }
            ::close(fd);
            // EINVAL marks any other non-regular file as in the way, so it is treated like a link.
            error = EINVAL;
        }
        // ELOOP: a symbolic link; ENXIO: a FIFO nobody reads; EINVAL: another special file.
        const bool inTheWay = error == ELOOP || error == ENXIO || error == EINVAL;
        if (!inTheWay) {
            throwFileError(reported, error);
        }
        // Only one unlink-and-retry is allowed; something back in the way on the second attempt is
        // refused.
        if (append || attempt > 0) {
            throw ConfigError(reported, reported + ": a symbolic link or special file stands in its place; a "
                                                   "run writes only its own regular files",
                              1);
        }
        // Flags 0 remove the entry itself, never a link's target; ENOENT means it is already gone
        // and the loop retries.
        if (::unlinkat(parent, leaf.c_str(), 0) != 0 && errno != ENOENT) {
            throwFileError(reported, errno);
        }
    }
}
}  // namespace

// "a/b.nc" passes; "/a", "./a", "a/../b", "a//b" and "a/" (its last part is empty) all fail.
bool isPlainRelativeName(const std::string& relative) {
    if (relative.empty() || relative[0] == '/') {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// Returns a new descriptor for the directory holding the last part, which the caller must close,
// and sets leaf to that part; base itself is left open.
int walkBelow(int base, const std::string& relative, std::string& leaf) {
    if (!isPlainRelativeName(relative)) {
        errno = EINVAL;
        return -1;
    }
    // Duplicated so the loop can close `current` at each step without ever closing the caller's
    // base.
    int current = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        return -1;
    }
    std::size_t start = 0;
    for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
        const int next = openAt(current, relative.substr(start, slash - start),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(current);
        if (next < 0) {
            errno = error;
            return -1;
        }
        current = next;
    }
    leaf = relative.substr(start);
    return current;
}

int openParentBelow(int base, const std::string& relative, const std::string& reported, std::string& leaf) {
    const int fd = walkBelow(base, relative, leaf);
    if (fd < 0) {
        // EINVAL here comes from the name check in walkBelow.
        if (errno == EINVAL) {
            throw ConfigError(reported, reported + ": not a plain name inside the output directory", 1);
        }
        if (errno == ELOOP || errno == ENOTDIR) {
            throw ConfigError(reported, reported + ": a part of its path is a symbolic link or not a directory; "
                                                   "a run writes nothing through one",
                              1);
        }
        throwFileError(reported, errno);
    }
    return fd;
}

// This opens `path` directly, following links, unlike the base-relative route; path_ is the name
// used in errors, `reported` when it is given.
CheckedFileBuffer::CheckedFileBuffer(const std::string& path, bool append, const std::string& reported)
    : path_(reported.empty() ? path : reported), buffer_(kBufferSize) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    do {
        fd_ = ::open(path.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        throwFileError(path_, errno);
    }
    // The put area is the whole buffer; overflow and xsputn empty it when it fills.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

CheckedFileBuffer::CheckedFileBuffer(int fd, const std::string& reported)
    : path_(reported), fd_(fd), buffer_(kBufferSize) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

CheckedFileBuffer::~CheckedFileBuffer() {
    // Reached with data only when an error is already on its way; a second
    // report would hide the first.
    if (fd_ >= 0) {
        // Errors during this flush are swallowed, because a destructor must not throw.
        try {
            flushChecked();
        } catch (...) {
        }
        ::close(fd_);
    }
}

// Loops because write may take only part of the data; a zero return is treated as EIO so the loop
// cannot spin forever.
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

// fd_ becomes -1 before close, so neither a second call nor the destructor closes it again; EINTR
// from close is not taken for a failure.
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

// Called when the put area is full: it flushes, then stores ch, and returns not_eof because any
// failure has already thrown.
CheckedFileBuffer::int_type CheckedFileBuffer::overflow(int_type ch) {
    flushChecked();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

// With 100 bytes pending, a 70000-byte write flushes those 100 and goes straight to the file,
// while a 1000-byte write that does not fit is flushed for and then copied into the buffer.
std::streamsize CheckedFileBuffer::xsputn(const char* s, std::streamsize n) {
    const std::streamsize room = epptr() - pptr();
    if (n <= room) {
        std::memcpy(pptr(), s, static_cast<std::size_t>(n));
        // n is at most the room left, at most 65536, so it fits pbump's int.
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

// Always 0, because a failed flush throws rather than returning -1.
int CheckedFileBuffer::sync() {
    flushChecked();
    return 0;
}

CheckedOutputFile::CheckedOutputFile(const std::string& path, bool append)
    : std::ostream(nullptr), buffer_(new CheckedFileBuffer(path, append)) {
    rdbuf(buffer_.get());
    // An exception thrown by the buffer sets badbit, and with badbit in the mask the stream
    // rethrows it, so the ConfigError reaches the caller.
    exceptions(std::ios::badbit);
}

namespace {
// The parent descriptor is closed on both paths; the leaf's descriptor passes to the new buffer.
CheckedFileBuffer* bufferBelow(int base, const std::string& relative, bool append, const std::string& reported) {
    std::string leaf;
    const int parent = openParentBelow(base, relative, reported, leaf);
    int fd;
    try {
        fd = openLeafForWriting(parent, leaf, append, reported);
    } catch (...) {
        ::close(parent);
        throw;
    }
    ::close(parent);
    return new CheckedFileBuffer(fd, reported);
}
}  // namespace

CheckedOutputFile::CheckedOutputFile(int base, const std::string& relative, bool append, const std::string& reported)
    : std::ostream(nullptr), buffer_(bufferBelow(base, relative, append, reported)) {
    rdbuf(buffer_.get());
    exceptions(std::ios::badbit);
}

// The base stream never touches its buffer when destroyed, so the buffer
// may go first.
CheckedOutputFile::~CheckedOutputFile() = default;

// parent_ stays open until destruction, so creating, renaming and removing the temporary all act
// in the same directory.
AtomicOutputFile::AtomicOutputFile(const std::string& path) : std::ostream(nullptr), path_(path) {
    parent_ = openParentOf(path, path, leaf_);
    create();
}

AtomicOutputFile::AtomicOutputFile(int base, const std::string& relative, const std::string& reported)
    : std::ostream(nullptr), path_(reported) {
    parent_ = openParentBelow(base, relative, reported, leaf_);
    create();
}

void AtomicOutputFile::create() {
    // "snapshots.nc" becomes "snapshots.nc.tmp" in the same directory, so the rename stays within
    // one file system.
    temporary_ = leaf_ + ".tmp";
    try {
        // Whatever a killed run or anyone else left under the temporary name
        // goes; the file is made new, never opened through a link.
        if (::unlinkat(parent_, temporary_.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) {
            throwFileError(path_, errno);
        }
        const int fd = openAt(parent_, temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            throwFileError(path_, errno);
        }
        buffer_.reset(new CheckedFileBuffer(fd, path_));
    } catch (...) {
        ::close(parent_);
        parent_ = -1;
        throw;
    }
    rdbuf(buffer_.get());
    exceptions(std::ios::badbit);
}

// Uncommitted: the buffer is destroyed first, flushing and closing while ignoring errors, then the
// temporary is removed and the old file stays as it was.
AtomicOutputFile::~AtomicOutputFile() {
    if (!committed_ && buffer_) {
        buffer_.reset();
        ::unlinkat(parent_, temporary_.c_str(), 0);
    }
    if (parent_ >= 0) {
        ::close(parent_);
    }
}

void AtomicOutputFile::commit() {
    // Flushes and closes with errors reported before the rename, so a temporary that failed to
    // write completely never replaces the file.
    buffer_->closeChecked();
    // A link in the file's place is replaced, never followed.
    if (::renameat(parent_, temporary_.c_str(), parent_, leaf_.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(parent_, temporary_.c_str(), 0);
        // Set even on failure, so the destructor does not try to remove the temporary a second
        // time.
        committed_ = true;
        throwFileError(path_, error);
    }
    committed_ = true;
}

void writeFileAtomically(const std::string& path, const std::string& bytes) {
    AtomicOutputFile out(path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.commit();
}

std::string readWholeFile(const std::string& path) {
    // Cleared so that no stale errno is reported; when the stream leaves errno at 0, ENOENT or EIO
    // is used instead.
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

std::string readRegularFile(const std::string& path, std::size_t limit) {
    const auto refuse = [&path](const std::string& reason) { throw ConfigError(path, path + reason, 255); };
    // Opened without blocking, so a FIFO with no writer cannot hold us up.
    int fd;
    do {
        // O_NOCTTY keeps a terminal device from becoming the controlling terminal when it is
        // opened.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        refuse(std::string(": ") + std::strerror(errno));
    }
    // Closes the descriptor on every way out, including the throws from refuse.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        refuse(std::string(": ") + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        refuse(" is a directory, not a file");
    }
    if (!S_ISREG(st.st_mode)) {
        refuse(" is not a regular file (a FIFO, device or socket is never read)");
    }
    const auto tooLarge = [&] {
        refuse(" is larger than " + std::to_string(limit) + " bytes, more than a file of its kind may hold");
    };
    // Checked both before and during the read, as the file may grow: with a limit of 1000, a file
    // of 900 bytes that grows to 1200 is refused once the bytes read pass 1000.
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        tooLarge();
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            refuse(std::string(": ") + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > limit) {
            tooLarge();
        }
    }
    return bytes;
}

// On failure the source is removed and the error is reported under the destination's name.
void renameChecked(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        std::remove(from.c_str());
        throwFileError(to, error);
    }
}

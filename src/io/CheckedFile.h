#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

// Output files whose every operation is checked. A failure raises
// ConfigError(path, "<path>: <system reason>", 1), so the run ends with
// status 1 and a message naming the file instead of going on with a file
// that silently lost data.

[[noreturn]] void throwFileError(const std::string& path, int errorNumber);

// A stream buffer over a file descriptor that raises on the first failed
// write; the owning stream rethrows it (its exception mask holds badbit).
class CheckedFileBuffer : public std::streambuf {
public:
    // Errors name `reported` (the final name of a file written under a
    // temporary one), or `path` when it is empty.
    CheckedFileBuffer(const std::string& path, bool append, const std::string& reported = "");
    // Takes an open descriptor; errors name `reported`.
    CheckedFileBuffer(int fd, const std::string& reported);
    ~CheckedFileBuffer() override;
    CheckedFileBuffer(const CheckedFileBuffer&) = delete;
    CheckedFileBuffer& operator=(const CheckedFileBuffer&) = delete;

    // Hands the buffered bytes to the system; raises on failure.
    void flushChecked();
    // Flushes and closes; raises on failure. Idempotent.
    void closeChecked();
    const std::string& path() const { return path_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void writeAll(const char* data, std::size_t size);

    std::string path_;
    int fd_ = -1;
    std::vector<char> buffer_;
};

// An output stream on a checked file. Writes through it raise ConfigError
// on failure.
class CheckedOutputFile : public std::ostream {
public:
    // Truncates the file, or appends to it when `append`.
    explicit CheckedOutputFile(const std::string& path, bool append = false);
    // The file `relative` below the directory `base`, reached without
    // following a symbolic link (see openBelow); errors name `reported`.
    CheckedOutputFile(int base, const std::string& relative, bool append, const std::string& reported);
    ~CheckedOutputFile() override;

    void flushChecked() { buffer_->flushChecked(); }
    void closeChecked() { buffer_->closeChecked(); }
    const std::string& path() const { return buffer_->path(); }

private:
    std::unique_ptr<CheckedFileBuffer> buffer_;
};

// A file that appears whole or not at all: written under `path` + ".tmp",
// renamed onto `path` by commit(). Dropped without commit, the temporary
// file is removed.
class AtomicOutputFile : public std::ostream {
public:
    explicit AtomicOutputFile(const std::string& path);
    // The file `relative` below the directory `base`, as CheckedOutputFile.
    AtomicOutputFile(int base, const std::string& relative, const std::string& reported);
    ~AtomicOutputFile() override;

    void commit();
    const std::string& path() const { return path_; }

private:
    void create();

    std::string path_;
    int parent_ = -1;  // the directory holding the file
    std::string leaf_;
    std::string temporary_;  // in parent_
    std::unique_ptr<CheckedFileBuffer> buffer_;
    bool committed_ = false;
};

// Opens the directory that holds `relative` below the directory `base`, one
// part at a time, following no symbolic link and entering no special file;
// sets `leaf` to the last part. A name that is not plain (absolute, empty
// parts, "." or "..") is refused. Raises naming `reported`; the caller
// closes the descriptor.
int openParentBelow(int base, const std::string& relative, const std::string& reported, std::string& leaf);
// The same without raising: -1 with errno set (ELOOP or ENOTDIR for a link
// or special file on the way, EINVAL for a name that is not plain).
int walkBelow(int base, const std::string& relative, std::string& leaf);
// Whether `relative` is a plain name inside a directory: not absolute, no
// empty part, no "." or "..".
bool isPlainRelativeName(const std::string& relative);

// Writes `bytes` to `path` atomically.
void writeFileAtomically(const std::string& path, const std::string& bytes);
// Reads a whole file; raises ConfigError(path, ..., 1) when it cannot.
std::string readWholeFile(const std::string& path);
// Reads a file the user gives (a configuration, a checkpoint): it must be a
// regular file of at most `limit` bytes; anything else (a FIFO, a device, a
// directory) is refused at once with ConfigError(path, ..., 255), without
// waiting on it.
std::string readRegularFile(const std::string& path, std::size_t limit);
// Renames, raising on failure.
void renameChecked(const std::string& from, const std::string& to);

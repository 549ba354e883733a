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
    ~AtomicOutputFile() override;

    void commit();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string temporary_;
    std::unique_ptr<CheckedFileBuffer> buffer_;
    bool committed_ = false;
};

// Writes `bytes` to `path` atomically.
void writeFileAtomically(const std::string& path, const std::string& bytes);
// Reads a whole file; raises ConfigError(path, ..., 1) when it cannot.
std::string readWholeFile(const std::string& path);
// Renames, raising on failure.
void renameChecked(const std::string& from, const std::string& to);

#pragma once

#include <string>

#include "numerics/ConfigError.h"

// The refusal of a directory another process holds (status 1): nothing of
// the directory is touched, not even its manifest.
class DirectoryInUse : public ConfigError {
public:
    using ConfigError::ConfigError;
};

// The environment variable by which a sweep hands a run its folder already
// locked: the number of an inherited descriptor of the folder that holds the
// lock. The run takes that descriptor over instead of locking anew, so that
// nothing can come between the sweep's check of the folder and the run.
constexpr const char* kInheritedLockVariable = "EDAPHON_LOCKED_DIRECTORY_FD";

// An exclusive kernel lock (flock) on a directory, held for the life of the
// object: one run in an output directory, one sweep in a folder. A process
// that dies loses its lock with it, so a killed run never blocks the next.
// The directory's descriptor doubles as the base that the run's files are
// opened relative to.
class DirectoryLock {
public:
    // Creates the directory (with its parents) when missing and locks it.
    // Raises ConfigError(directory, ..., 1) naming the process and host that
    // hold it. Where the file system has no locks, warns and goes on unlocked.
    explicit DirectoryLock(const std::string& directory);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    const std::string& directory() const { return directory_; }
    int fd() const { return fd_; }

private:
    std::string directory_;
    int fd_ = -1;
};

// Who holds the flock on the directory `fd` refers to, as "process P on host
// H", from the kernel's table of locks; a plainer phrase when it is not there.
std::string lockHolderOf(int fd);
// The process id in that table, -1 when it is not there.
long lockHolderPid(int fd);
// Whether some process holds the lock of `directory` now (a run or a sweep
// in it), asked without taking the lock. False for a directory that cannot
// be opened; true where the file system has no locks (nothing can be told).
bool directoryLockHeld(const std::string& directory);

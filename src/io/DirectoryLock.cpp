#include "io/DirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "io/CheckedFile.h"
#include "numerics/ConfigError.h"

namespace {
std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "this host";
    }
    return name;
}

// The descriptor a sweep handed on for `directory` (see the header), once:
// -1 when there is none or it is not that directory's.
int inheritedDescriptor(const std::string& directory) {
    const char* text = std::getenv(kInheritedLockVariable);
    if (text == nullptr) {
        return -1;
    }
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    struct stat handed, named;
    if (end == text || *end != '\0' || fd < 0 || fd > 65535 || ::fstat(static_cast<int>(fd), &handed) != 0 ||
        ::stat(directory.c_str(), &named) != 0 || !S_ISDIR(handed.st_mode) || handed.st_dev != named.st_dev ||
        handed.st_ino != named.st_ino) {
        return -1;
    }
    ::unsetenv(kInheritedLockVariable);
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
}
}  // namespace

DirectoryLock::DirectoryLock(const std::string& directory) : directory_(directory) {
    // Made as the output directory always was, with the same error when it
    // cannot be ("Error preparing the output directory: ...").
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(directory, error)) {
        boost::filesystem::create_directories(directory);
    }
    // The directory itself is locked, not a file in it: nothing is added to
    // the outputs, and there is nothing to clean up after a kill.
    fd_ = inheritedDescriptor(directory);
    while (fd_ < 0) {
        fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0 || errno != EINTR) {
            break;
        }
    }
    if (fd_ < 0) {
        throwFileError(directory, errno);
    }
    int locked;
    do {
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        return;
    }
    const int reason = errno;
    if (reason == EWOULDBLOCK) {
        // Held by this very process (a resumed run locks before it reads the
        // checkpoint, then builds its world there): the first lock stands.
        const long pid = lockHolderPid(fd_);
        if (pid == ::getpid()) {
            return;
        }
        // Not listed: the holder has just let go; one more try.
        if (pid < 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            return;
        }
        const std::string holder = lockHolderOf(fd_);
        ::close(fd_);
        fd_ = -1;
        throw DirectoryInUse(directory, "Error, " + directory + " is in use by " + holder +
                                         "; one run or sweep at a time may use a directory ... EXITING",
                          1);
    }
    // Some network file systems lock only files opened for writing.
    std::cerr << "Warning: cannot lock " << directory << " (" << std::strerror(reason)
              << "); another run started into it would not be noticed" << std::endl;
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

long lockHolderPid(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        return -1;
    }
    // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1835017 0 EOF".
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, where;
        long pid = -1;
        if (!(fields >> number >> kind >> advisory >> mode >> pid >> where) || kind != "FLOCK" || number == "->") {
            continue;
        }
        unsigned int major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 && inode == st.st_ino &&
            major == major(st.st_dev) && minor == minor(st.st_dev)) {
            return pid;
        }
    }
    return -1;
}

std::string lockHolderOf(int fd) {
    const long pid = lockHolderPid(fd);
    if (pid <= 0) {
        return "another process (not listed on " + hostName() + ")";
    }
    return "process " + std::to_string(pid) + " on " + hostName();
}

bool directoryLockHeld(const std::string& directory) {
    int fd;
    do {
        fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    // The kernel's table names a local holder without taking anything; a
    // holder it does not list (another host) shows in a refused shared lock,
    // which, unlike an exclusive one, cannot keep a starting run out.
    bool held = lockHolderPid(fd) >= 0;
    if (!held) {
        int shared;
        do {
            shared = ::flock(fd, LOCK_SH | LOCK_NB);
        } while (shared != 0 && errno == EINTR);
        // A file system without locks cannot tell: taken as held.
        held = shared != 0;
    }
    ::close(fd);
    return held;
}

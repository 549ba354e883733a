/*
 * Keeps the output files of one run in a directory. Streams stay open by relative name until they
 * are flushed or closed, and whole files are written atomically. While a directory is set, the
 * DirectoryLock's descriptor is the base every file is opened below; with an empty directory,
 * files are opened at the path that path() builds. files_ records each distinct name written, in
 * first-write order, and openOrder_ fixes the order in which streams are flushed and closed.
 */
#include "io/RunFiles.h"

#include <algorithm>

void RunFiles::reset(std::string directory) {
    open_.clear();
    openOrder_.clear();
    files_.clear();
    // Let go of the old directory first: the same directory locked twice by
    // one process would refuse itself.
    lock_.reset();
    directory_ = std::move(directory);
    if (!directory_.empty()) {
        lock_.reset(new DirectoryLock(directory_));
    }
}

std::ostream& RunFiles::stream(const std::string& relative, bool append) {
    // A second request for the same name returns the stream already open, and `append` then has no
    // effect.
    auto found = open_.find(relative);
    if (found != open_.end()) {
        return *found->second;
    }
    std::unique_ptr<CheckedOutputFile> file(lock_ ? new CheckedOutputFile(lock_->fd(), relative, append, path(relative))
                                                  : new CheckedOutputFile(path(relative), append));
    std::ostream& out = *file;
    open_[relative] = std::move(file);
    openOrder_.push_back(relative);
    note(relative);
    return out;
}

void RunFiles::writeWhole(const std::string& relative, const std::function<void(std::ostream&)>& write) {
    std::unique_ptr<AtomicOutputFile> out(lock_ ? new AtomicOutputFile(lock_->fd(), relative, path(relative))
                                                : new AtomicOutputFile(path(relative)));
    write(*out);
    out->commit();
    note(relative);
}

void RunFiles::writeWhole(const std::string& relative, const std::string& bytes) {
    writeWhole(relative, [&bytes](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); });
}

void RunFiles::writeWholeAt(const std::string& fullPath, const std::function<void(std::ostream&)>& write) {
    // With directory "out", "out/a.csv" becomes "a.csv" and is written below the locked directory,
    // while a path outside it comes back unchanged and is written as given.
    const std::string relative = relativeTo(directory_, fullPath);
    if (relative != fullPath) {
        writeWhole(relative, write);
        return;
    }
    AtomicOutputFile out(fullPath);
    write(out);
    out.commit();
}

void RunFiles::note(const std::string& relative) {
    if (std::find(files_.begin(), files_.end(), relative) == files_.end()) {
        files_.push_back(relative);
    }
}

void RunFiles::flushAll() {
    for (const std::string& name : openOrder_) {
        open_[name]->flushChecked();
    }
}

void RunFiles::closeAll() {
    for (const std::string& name : openOrder_) {
        open_[name]->closeChecked();
    }
    // Cleared only after every close succeeded. If a close raises, the map and order still hold
    // all the streams.
    open_.clear();
    openOrder_.clear();
}

std::string relativeTo(const std::string& directory, const std::string& path) {
    const std::string prefix = directory + "/";
    if (path.compare(0, prefix.size(), prefix) == 0) {
        return path.substr(prefix.size());
    }
    return path;
}

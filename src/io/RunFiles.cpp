#include "io/RunFiles.h"

#include <algorithm>

void RunFiles::reset(std::string directory) {
    directory_ = std::move(directory);
    open_.clear();
    openOrder_.clear();
    files_.clear();
}

std::ostream& RunFiles::stream(const std::string& relative, bool append) {
    auto found = open_.find(relative);
    if (found != open_.end()) {
        return *found->second;
    }
    std::unique_ptr<CheckedOutputFile> file(new CheckedOutputFile(path(relative), append));
    std::ostream& out = *file;
    open_[relative] = std::move(file);
    openOrder_.push_back(relative);
    note(relative);
    return out;
}

void RunFiles::writeWhole(const std::string& relative, const std::function<void(std::ostream&)>& write) {
    AtomicOutputFile out(path(relative));
    write(out);
    out.commit();
    note(relative);
}

void RunFiles::writeWhole(const std::string& relative, const std::string& bytes) {
    writeFileAtomically(path(relative), bytes);
    note(relative);
}

void RunFiles::writeWholeAt(const std::string& fullPath, const std::function<void(std::ostream&)>& write) {
    AtomicOutputFile out(fullPath);
    write(out);
    out.commit();
    const std::string relative = relativeTo(directory_, fullPath);
    if (relative != fullPath) {
        note(relative);
    }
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

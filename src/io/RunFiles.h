#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "io/CheckedFile.h"
#include "io/DirectoryLock.h"

// Every file a run writes into its output directory goes through here: the
// writes are checked, the files kept open are flushed together at the end of
// each day, and the list of files written (for the run manifest) is kept.
// The directory is locked for as long as the files are kept here, and every
// file is opened relative to it without following a symbolic link.
class RunFiles {
public:
    RunFiles() = default;
    explicit RunFiles(std::string directory) { reset(std::move(directory)); }
    // Starts over in another directory, created when missing and locked
    // (see DirectoryLock); open files are dropped unflushed.
    void reset(std::string directory);
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    const std::string& directory() const { return directory_; }
    // The full path of a name relative to the output directory, formed the
    // way the rest of the outputs form theirs.
    std::string path(const std::string& relative) const { return directory_ + "/" + relative; }

    // A file kept open for the whole run (summaries, tidy tables, logs),
    // truncated or appended to. Asking again for the same name gives the
    // same stream.
    std::ostream& stream(const std::string& relative, bool append = false);
    // A file written whole: under a temporary name, then renamed.
    void writeWhole(const std::string& relative, const std::function<void(std::ostream&)>& write);
    void writeWhole(const std::string& relative, const std::string& bytes);
    // The same for a full path; listed when it lies in the output directory.
    void writeWholeAt(const std::string& fullPath, const std::function<void(std::ostream&)>& write);
    // Whether `relative` is one of the files kept open for the whole run.
    bool isOpen(const std::string& relative) const { return open_.count(relative) != 0; }
    // Records a file written by other means.
    void note(const std::string& relative);

    // End of a day: every open file handed to the system, checked.
    void flushAll();
    // End of the run: every open file flushed and closed, checked.
    void closeAll();

    // The files written so far, relative to the output directory, in the
    // order they were first written.
    const std::vector<std::string>& files() const { return files_; }

private:
    std::string directory_;
    std::unique_ptr<DirectoryLock> lock_;
    std::map<std::string, std::unique_ptr<CheckedOutputFile>> open_;
    std::vector<std::string> openOrder_;
    std::vector<std::string> files_;
};

// The part of `path` below `directory` + "/", or `path` itself when it does
// not lie there.
std::string relativeTo(const std::string& directory, const std::string& path);

#pragma once

#include <string>
#include <sys/types.h>

// `edaphon run --view`: the pages are served by edaphon-web, started beside
// the run, so that the run itself loads no web server. It serves until the
// run ends (this object goes), then until the final state has been shown.
class LiveViewProcess {
public:
    // Starts edaphon-web on the directory and waits for the address it
    // serves on; raises ConfigError (status 1) with its message when it
    // cannot serve.
    LiveViewProcess(const std::string& directory, const std::string& port);
    // Tells it the run is over and waits for it to end.
    ~LiveViewProcess();
    LiveViewProcess(const LiveViewProcess&) = delete;
    LiveViewProcess& operator=(const LiveViewProcess&) = delete;

    const std::string& url() const { return url_; }

private:
    pid_t pid_ = -1;
    int runOver_ = -1;  // the server's standard input: closed when the run ends
    int output_ = -1;   // the server's standard output and error
    std::string url_;
};
